// The logo's picture read without the system's codecs: a PNG of 8-bit RGBA rows, not
// interlaced, inflated by zlib (linked into the program) one row at a time, each row unfiltered
// and added to the scaled picture as it comes, so that no full-size copy is ever held. The
// result is premultiplied BGRA, the layout that GDI blends. Opening the system's codec library
// costs more than the whole decoding.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "app/logo_fit.h"

// The picture's size from its header; nothing unless it is a PNG this reader decodes.
std::optional<PixelSize> ReadPngSize(std::span<const std::uint8_t> png);

// Decodes the picture and scales it to `size` (no larger than the picture) by averaging the
// area of the picture that each pixel covers. Writes size.width * size.height pixels, top row
// first, as premultiplied B, G, R, A bytes. False when the picture is malformed (its data cut
// short, longer or shorter than its rows, a wrong checksum) or `out` has another length; throws
// std::bad_alloc when memory runs out.
bool DecodePngScaled(std::span<const std::uint8_t> png, PixelSize size,
                     std::span<std::uint8_t> out);
