// The cut between whole characters of a read, for double-byte code pages and for UTF-8.
#include "runner/character_cut.h"

namespace {

constexpr bool IsContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// The length of the sequence that a UTF-8 lead byte announces, 0 for a byte that starts none.
constexpr std::size_t SequenceLength(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) {
    return 2;
  }
  if (lead >= 0xE0 && lead <= 0xEF) {
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    return 4;
  }
  return 0;
}

// Whether `second` may follow `lead`: the narrower ranges keep out overlong forms, surrogates
// and code points beyond U+10FFFF.
constexpr bool MayFollow(unsigned char lead, unsigned char second) {
  switch (lead) {
    case 0xE0:
      return second >= 0xA0 && second <= 0xBF;
    case 0xED:
      return second >= 0x80 && second <= 0x9F;
    case 0xF0:
      return second >= 0x90 && second <= 0xBF;
    case 0xF4:
      return second >= 0x80 && second <= 0x8F;
    default:
      return IsContinuation(second);
  }
}

}  // namespace

std::size_t WholeDoubleByteLength(std::string_view bytes, const LeadBytePredicate& isLeadByte) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (!isLeadByte(static_cast<unsigned char>(bytes[at]))) {
      ++at;
    } else if (at + 1 < bytes.size()) {
      at += 2;  // the lead byte and its trail byte, whatever value that has
    } else {
      return at;  // a lead byte at the end: its trail byte comes with the next read
    }
  }
  return bytes.size();
}

std::size_t WholeUtf8Length(std::string_view bytes) {
  // An unfinished sequence is at most three bytes: a lead byte and up to two of its followers.
  const std::size_t size = bytes.size();
  for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
    const std::size_t start = size - back;
    const auto lead = static_cast<unsigned char>(bytes[start]);
    if (IsContinuation(lead)) {
      continue;
    }
    const std::size_t length = SequenceLength(lead);
    if (length <= back) {
      return size;  // whole, or no sequence at all
    }
    if (back >= 2 && !MayFollow(lead, static_cast<unsigned char>(bytes[start + 1]))) {
      return size;
    }
    return start;
  }
  return size;
}
