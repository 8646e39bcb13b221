#include "simulator/compressed_size.h"

#include <zlib.h>

#include <limits>
#include <new>
#include <stdexcept>
#include <vector>

namespace sim {

std::uint64_t CompressedSize(std::string_view data) {
  // zlib counts in uLong, 32 bits on Windows; no flash holds an image near that size, and half
  // of it keeps compressBound from wrapping.
  if (data.size() > std::numeric_limits<uLong>::max() / 2) {
    throw std::length_error("image too large to compress");
  }
  const auto size = static_cast<uLong>(data.size());
  uLongf compressed = compressBound(size);
  std::vector<Bytef> out(compressed);
  // With room for the worst case, compress2 fails only for want of memory.
  if (compress2(out.data(), &compressed, reinterpret_cast<const Bytef*>(data.data()), size, 9) !=
      Z_OK) {
    throw std::bad_alloc();
  }
  return compressed;
}

}  // namespace sim
