// What zlib at level 9 makes of an image: the real tool prints that size in its
// "Compressed N bytes to M..." line, and the simulated tool paces its progress by it.
#pragma once

#include <cstdint>
#include <string_view>

namespace sim {

// The size of the zlib stream (header, deflate blocks, checksum) that zlib's compress2 makes of
// `data` at level 9, as Python's zlib.compress(data, 9) does in the real tool.
std::uint64_t CompressedSize(std::string_view data);

}  // namespace sim
