// The logo's stored copies: their names and their inflating.
#include "app/logo_copies.h"

#include <algorithm>
#include <cstddef>
#include <limits>

#include <zlib.h>

std::wstring LogoCopyName(std::wstring_view pictureName, PixelSize size) {
  if (size.width != size.height ||
      std::ranges::find(kLogoCopySides, size.width) == std::ranges::end(kLogoCopySides)) {
    return {};
  }
  return std::wstring(pictureName) + L"_" + std::to_wstring(size.width);
}

bool ReadLogoCopy(std::span<const std::uint8_t> stored, PixelSize size,
                  std::span<std::uint8_t> out) {
  if (size.width <= 0 || size.height <= 0 ||
      out.size() !=
          static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height) * 4u ||
      stored.size() > std::numeric_limits<uInt>::max() ||
      out.size() > std::numeric_limits<uInt>::max()) {
    return false;
  }
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) {
    return false;
  }
  stream.next_in = const_cast<Bytef*>(stored.data());
  stream.avail_in = static_cast<uInt>(stored.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = inflate(&stream, Z_FINISH);
  const bool whole = result == Z_STREAM_END && stream.avail_out == 0 && stream.avail_in == 0;
  inflateEnd(&stream);
  return whole;
}
