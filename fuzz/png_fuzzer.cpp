// Feeds arbitrary pictures to the logo's PNG reader at a size the input picks, and checks what
// must hold for every picture: no read or write outside its buffers, a verdict that does not
// depend on the size asked for, and premultiplied pixels.
//
// Input: two bytes that pick the width and the height within the picture's, then the PNG.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "app/logo_png.h"

namespace {

void Check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

// Large enough to scale in both directions, small enough to stay quick.
constexpr int kLargestTarget = 64;

int Pick(std::uint8_t choice, int side) {
  return 1 + choice % std::min(side, kLargestTarget);
}

bool Decode(std::span<const std::uint8_t> png, PixelSize size) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(size.width) *
                                static_cast<std::size_t>(size.height) * 4);
  const bool decoded = DecodePngScaled(png, size, out);
  for (std::size_t at = 0; decoded && at < out.size(); at += 4) {
    Check(std::max({out[at], out[at + 1], out[at + 2]}) <= out[at + 3]);
  }
  return decoded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) {
    return 0;
  }
  const std::span<const std::uint8_t> png(data + 2, size - 2);
  const std::optional<PixelSize> source = ReadPngSize(png);
  if (!source) {
    // No size to read: refused at any size.
    Check(!DecodePngScaled(png, {1, 1}, std::span<std::uint8_t>()));
    std::uint8_t pixel[4] = {};
    Check(!DecodePngScaled(png, {1, 1}, pixel));
    return 0;
  }
  const PixelSize picked{Pick(data[0], source->width), Pick(data[1], source->height)};
  const bool atPicked = Decode(png, picked);
  // Whether the data is whole and sound does not depend on the size it is scaled to.
  Check(Decode(png, {1, 1}) == atPicked);
  return 0;
}
