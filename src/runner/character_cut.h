// Where a read of the tool's output ends on a whole character of a multi-byte code page, so
// that a character whose bytes fall into two reads is decoded whole with the next read.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

// Whether a byte starts a two-byte character of a double-byte code page.
using LeadBytePredicate = std::function<bool(unsigned char)>;

// How many bytes of `bytes`, which start on a character, end on a whole character of a
// double-byte code page: all of them, or one fewer when the last is a lead byte still waiting
// for its trail byte. A trail byte may have a lead byte's value, so the walk starts at the
// first byte.
std::size_t WholeDoubleByteLength(std::string_view bytes, const LeadBytePredicate& isLeadByte);

// How many bytes of `bytes` end on a whole UTF-8 character: all of them, or fewer when they
// end in the start of a sequence that the next bytes may still complete. An invalid sequence
// is never held back: it decodes as it stands.
std::size_t WholeUtf8Length(std::string_view bytes);
