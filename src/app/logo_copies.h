// Copies of the logo already scaled for its box at the common display scales (100% to 200%),
// so that a start at those scales draws the logo without inflating the whole picture. Each copy
// is the reader's own result at that size (DecodePngScaled: premultiplied B, G, R, A rows, top
// row first), compressed with zlib; the tests hold every stored copy against the reader.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "app/logo_fit.h"

// The sides of the square copies: the logo's box is 124 x 121 at 96 DPI, so the picture is
// drawn 121, 151, 182, 212 and 242 pixels square at 96, 120, 144, 168 and 192 DPI.
inline constexpr int kLogoCopySides[] = {121, 151, 182, 212, 242};

// The resource name of the copy of the picture `pictureName` for this size ("LOGO_121" for
// "LOGO"); empty when no copy of that size is stored.
std::wstring LogoCopyName(std::wstring_view pictureName, PixelSize size);

// Inflates a stored copy into `out`, which it must fill exactly (size.width * size.height * 4
// bytes); false on anything malformed, a wrong checksum or another length.
bool ReadLogoCopy(std::span<const std::uint8_t> stored, PixelSize size,
                  std::span<std::uint8_t> out);
