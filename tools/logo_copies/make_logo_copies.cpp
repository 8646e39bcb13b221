// Writes the logo's scaled copies, logo_<side>.z, from the picture: run it whenever logo.png
// changes (the host tests fail until the stored copies match the picture again).
//   make_logo_copies LOGO.PNG OUTPUT_FOLDER
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <zlib.h>

#include "app/logo_copies.h"
#include "app/logo_png.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_logo_copies LOGO.PNG OUTPUT_FOLDER\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<std::uint8_t> png{std::istreambuf_iterator<char>(in),
                                      std::istreambuf_iterator<char>()};
  for (const int side : kLogoCopySides) {
    const PixelSize size{side, side};
    const auto length = static_cast<std::size_t>(side);
    std::vector<std::uint8_t> pixels(length * length * 4u);
    if (!DecodePngScaled(png, size, pixels)) {
      std::fprintf(stderr, "make_logo_copies: %s is not a picture the reader decodes\n", argv[1]);
      return 1;
    }
    uLongf storedLength = compressBound(static_cast<uLong>(pixels.size()));
    std::vector<std::uint8_t> stored(storedLength);
    if (compress2(stored.data(), &storedLength, pixels.data(), static_cast<uLong>(pixels.size()),
                  9) != Z_OK) {
      return 1;
    }
    const std::string path = std::string(argv[2]) + "/logo_" + std::to_string(side) + ".z";
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(stored.data()),
              static_cast<std::streamsize>(storedLength));
    if (!out) {
      std::fprintf(stderr, "make_logo_copies: cannot write %s\n", path.c_str());
      return 1;
    }
    std::printf("%s: %lu bytes\n", path.c_str(), static_cast<unsigned long>(storedLength));
  }
  return 0;
}
