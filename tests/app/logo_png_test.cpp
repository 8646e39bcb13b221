// The logo's PNG reader: every row filter, the area average in premultiplied colours, data cut
// into chunks anywhere, and pictures and zlib streams it must refuse.
#include "app/logo_png.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <zlib.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

// 8 x 5 pixels, row y filtered with filter type y (none, sub, up, average, Paeth), made by
// Python from the bytes of StraightPixels below; its Paeth row has a tie between the pixel
// above and the one above left.
const Bytes kFilters = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x05, 0x08, 0x06, 0x00, 0x00, 0x00, 0x78, 0x91, 0xad,
    0x55, 0x00, 0x00, 0x00, 0x6d, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x1d, 0x8d, 0x59, 0x15, 0x05,
    0x31, 0x08, 0x43, 0xf3, 0x16, 0x1d, 0x28, 0x89, 0x84, 0x2a, 0xa8, 0x12, 0x24, 0xa0, 0x64, 0x14,
    0x20, 0x21, 0x4a, 0x50, 0x32, 0x69, 0xe1, 0x83, 0x93, 0x0b, 0x21, 0xc8, 0x64, 0x77, 0x67, 0xc3,
    0x13, 0x60, 0xbb, 0x33, 0xf3, 0x22, 0xa6, 0xc1, 0xe7, 0x08, 0xa8, 0x56, 0x09, 0x86, 0x80, 0x80,
    0x55, 0xf4, 0x11, 0x24, 0xda, 0xf5, 0x05, 0xbd, 0xbb, 0x80, 0x5a, 0x82, 0xe1, 0x29, 0xaa, 0xec,
    0xa8, 0x05, 0xfd, 0xb8, 0x11, 0x11, 0x1c, 0x6c, 0x0c, 0xb1, 0x9f, 0x07, 0xca, 0x99, 0x1a, 0x44,
    0x22, 0x18, 0xf9, 0x87, 0xff, 0x39, 0x42, 0x85, 0x16, 0xfb, 0x0a, 0x65, 0x9d, 0x30, 0xc7, 0x7a,
    0xf1, 0x02, 0x15, 0x11, 0x3d, 0x67, 0x80, 0x07, 0xd2, 0x21, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45,
    0x4e, 0x44, 0xae, 0x42, 0x60, 0x82,
};

// Channel values of 0, 60, 120 and 180 from a fixed sequence, so that neighbours often agree.
Bytes StraightPixels() {
  Bytes rgba;
  std::uint32_t x = 1;
  for (int i = 0; i < 8 * 5 * 4; ++i) {
    x = (x * 1103515245u + 12345u) & 0x7FFFFFFFu;
    rgba.push_back(static_cast<std::uint8_t>((x >> 16) % 4 * 60));
  }
  return rgba;
}

// 3 x 2: opaque red, clear green, opaque blue; then a clear row.
const Bytes kRedClearBlue = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x02, 0x08, 0x06, 0x00, 0x00, 0x00, 0x9d, 0x74, 0x66,
    0x1a, 0x00, 0x00, 0x00, 0x14, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0xf8, 0xcf, 0xc0, 0xf0,
    0x1f, 0x08, 0x81, 0xe0, 0x3f, 0x98, 0x84, 0x03, 0x00, 0x5f, 0xba, 0x04, 0xfc, 0x04, 0x14, 0x41,
    0xd6, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82,
};

// ---- Pictures made here ----------------------------------------------------------------------

void AppendBigEndian(Bytes& to, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    to.push_back(static_cast<std::uint8_t>(value >> shift));
  }
}

void AppendChunk(Bytes& png, std::string_view type, std::span<const std::uint8_t> data) {
  AppendBigEndian(png, static_cast<std::uint32_t>(data.size()));
  const std::size_t typeAt = png.size();
  png.insert(png.end(), type.begin(), type.end());
  png.insert(png.end(), data.begin(), data.end());
  AppendBigEndian(png, static_cast<std::uint32_t>(
                           crc32(0, png.data() + typeAt, static_cast<uInt>(png.size() - typeAt))));
}

Bytes Compressed(const Bytes& raw, int level = 9) {
  uLongf length = compressBound(raw.size());
  Bytes stream(length);
  EXPECT_EQ(compress2(stream.data(), &length, raw.data(), raw.size(), level), Z_OK);
  stream.resize(length);
  return stream;
}

struct Cut {
  std::size_t piece = 0;     // bytes of the stream in each IDAT chunk; all in one when 0
  bool textBetween = false;  // a text chunk between each two IDAT chunks
};

// An 8-bit RGBA picture around a zlib stream of its filtered rows.
Bytes Png(PixelSize size, const Bytes& stream, Cut cut = {}) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header;
  AppendBigEndian(header, static_cast<std::uint32_t>(size.width));
  AppendBigEndian(header, static_cast<std::uint32_t>(size.height));
  header.insert(header.end(), {8, 6, 0, 0, 0});
  AppendChunk(png, "IHDR", header);
  const std::size_t piece = cut.piece == 0 ? std::max<std::size_t>(stream.size(), 1) : cut.piece;
  for (std::size_t at = 0; at < stream.size() || at == 0; at += piece) {
    if (at != 0 && cut.textBetween) {
      const Bytes text = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'x'};
      AppendChunk(png, "tEXt", text);
    }
    AppendChunk(
        png, "IDAT",
        std::span<const std::uint8_t>(stream).subspan(at, std::min(piece, stream.size() - at)));
  }
  AppendChunk(png, "IEND", {});
  return png;
}

// 5 x 5 pixels, row y behind filter type y, of bytes from a fixed sequence.
Bytes FilteredRows() {
  Bytes raw;
  std::uint32_t x = 7;
  for (std::uint8_t filter = 0; filter < 5; ++filter) {
    raw.push_back(filter);
    for (int i = 0; i < 5 * 4; ++i) {
      x = (x * 1103515245u + 12345u) & 0x7FFFFFFFu;
      raw.push_back(static_cast<std::uint8_t>(x >> 16));
    }
  }
  return raw;
}

TEST(LogoPng, UndoesEveryRowFilterAndPremultipliesAtItsOwnSize) {
  ASSERT_EQ(ReadPngSize(kFilters), (PixelSize{8, 5}));
  Bytes out(8 * 5 * 4);
  ASSERT_TRUE(DecodePngScaled(kFilters, {8, 5}, out));
  const Bytes rgba = StraightPixels();
  Bytes expected;
  for (std::size_t at = 0; at < rgba.size(); at += 4) {
    const auto premultiplied = [&](std::size_t c) {
      return static_cast<std::uint8_t>(std::lround(rgba[at + c] * rgba[at + 3] / 255.0));
    };
    expected.insert(expected.end(),
                    {premultiplied(2), premultiplied(1), premultiplied(0), rgba[at + 3]});
  }
  for (std::size_t y = 0; y < 5; ++y) {
    const auto row = [&](const Bytes& pixels) {
      return Bytes(pixels.begin() + static_cast<std::ptrdiff_t>(y * 32),
                   pixels.begin() + static_cast<std::ptrdiff_t>(y * 32 + 32));
    };
    EXPECT_EQ(row(out), row(expected)) << "row " << y;
  }
}

TEST(LogoPng, AveragesTheAreaEachPixelCoversWithoutBleedingClearColours) {
  struct Case {
    PixelSize size;
    Bytes expected;  // B, G, R, A
  };
  const Case cases[] = {
      // Each half takes one outer pixel and half the clear green one: two thirds of the colour
      // and of the cover; then half of that again for the clear row.
      {{2, 1}, {0, 0, 85, 85, 85, 0, 0, 85}},
      {{1, 1}, {43, 0, 43, 85}},  // a sixth of each outer pixel
      {{3, 1}, {0, 0, 128, 128, 0, 0, 0, 0, 128, 0, 0, 128}},
  };
  for (const Case& c : cases) {
    Bytes out(static_cast<std::size_t>(c.size.width * c.size.height * 4));
    ASSERT_TRUE(DecodePngScaled(kRedClearBlue, c.size, out)) << c.size.width;
    EXPECT_EQ(out, c.expected) << c.size.width << "x" << c.size.height;
  }
}

TEST(LogoPng, RefusesPicturesItDoesNotRead) {
  auto changed = [](std::size_t at, std::uint8_t value) {
    Bytes png = kRedClearBlue;
    png[at] = value;
    return png;
  };
  struct Case {
    const char* fault;
    Bytes png;
    PixelSize size;
    std::size_t outLength;
  };
  const Case cases[] = {
      {"not a PNG", changed(1, 'Q'), {2, 1}, 8},
      {"16 bits per channel", changed(24, 16), {2, 1}, 8},
      {"no alpha", changed(25, 2), {2, 1}, 8},
      {"interlaced", changed(28, 1), {2, 1}, 8},
      {"no end", Bytes(kRedClearBlue.begin(), kRedClearBlue.end() - 12), {2, 1}, 8},
      {"chunks out of step", changed(36, 0x10), {2, 1}, 8},
      {"larger than the picture", kRedClearBlue, {4, 2}, 32},
      {"no size", kRedClearBlue, {0, 0}, 0},
      {"room for another size", kRedClearBlue, {2, 1}, 12},
  };
  for (const Case& c : cases) {
    Bytes out(c.outLength);
    EXPECT_FALSE(DecodePngScaled(c.png, c.size, out)) << c.fault;
  }
  EXPECT_FALSE(ReadPngSize(changed(24, 16)).has_value());
}

// The area average straight from its definition, pixel by pixel: each source pixel's
// premultiplied values times the overlap of its span with the target pixel's, on both axes.
Bytes AreaAverage(const Bytes& rgba, PixelSize source, PixelSize target) {
  const auto overlap = [](std::uint64_t i, std::uint64_t t, std::uint64_t from, std::uint64_t to) {
    const std::uint64_t begin = std::max(i * to, t * from);
    const std::uint64_t end = std::min((i + 1) * to, (t + 1) * from);
    return end > begin ? end - begin : 0;
  };
  const auto sw = static_cast<std::uint64_t>(source.width);
  const auto sh = static_cast<std::uint64_t>(source.height);
  const std::uint64_t area = sw * sh * 255;
  Bytes out;
  for (std::uint64_t ty = 0; ty < static_cast<std::uint64_t>(target.height); ++ty) {
    for (std::uint64_t tx = 0; tx < static_cast<std::uint64_t>(target.width); ++tx) {
      std::uint64_t sums[4] = {};
      for (std::uint64_t y = 0; y < sh; ++y) {
        for (std::uint64_t x = 0; x < sw; ++x) {
          const std::uint64_t share = overlap(x, tx, sw, static_cast<std::uint64_t>(target.width)) *
                                      overlap(y, ty, sh, static_cast<std::uint64_t>(target.height));
          const std::uint8_t* p = rgba.data() + (y * sw + x) * 4;
          const std::uint64_t alpha = p[3];
          const std::uint64_t values[4] = {p[2] * alpha, p[1] * alpha, p[0] * alpha, alpha * 255};
          for (int c = 0; c < 4; ++c) {
            sums[c] += values[c] * share;
          }
        }
      }
      for (std::uint64_t sum : sums) {
        out.push_back(static_cast<std::uint8_t>((sum + area / 2) / area));
      }
    }
  }
  return out;
}

TEST(LogoPng, RunsOfEqualPixelsAverageAsTheirPixelsWould) {
  // 13 x 3: rows of runs 1 to 5 pixels long that start and end anywhere against the target
  // pixels, pixels that differ only in one channel (colour or alpha), and a clear run whose
  // colour must not count.
  const Bytes red = {200, 0, 0, 255};
  const Bytes redder = {201, 0, 0, 255};
  const Bytes halfRed = {200, 0, 0, 128};
  const Bytes blue = {0, 0, 250, 128};
  const Bytes clearGreen = {0, 255, 0, 0};
  const std::vector<std::vector<std::pair<Bytes, int>>> rows = {
      {{red, 1}, {redder, 2}, {blue, 3}, {clearGreen, 3}, {red, 3}, {halfRed, 1}},
      {{blue, 5}, {red, 5}, {redder, 1}, {red, 2}},
      {{clearGreen, 2}, {red, 4}, {blue, 4}, {redder, 3}},
  };
  Bytes rgba;
  Bytes raw;
  for (const auto& runs : rows) {
    raw.push_back(0);
    for (const auto& [pixel, length] : runs) {
      for (int i = 0; i < length; ++i) {
        rgba.insert(rgba.end(), pixel.begin(), pixel.end());
        raw.insert(raw.end(), pixel.begin(), pixel.end());
      }
    }
  }
  ASSERT_EQ(rgba.size(), 13u * 3 * 4);
  const Bytes png = Png({13, 3}, Compressed(raw));
  for (const PixelSize size : {PixelSize{13, 3}, PixelSize{5, 2}, PixelSize{4, 3}, PixelSize{7, 1},
                               PixelSize{12, 2}, PixelSize{1, 1}}) {
    Bytes out(static_cast<std::size_t>(size.width * size.height * 4));
    ASSERT_TRUE(DecodePngScaled(png, size, out)) << size.width << "x" << size.height;
    EXPECT_EQ(out, AreaAverage(rgba, {13, 3}, size)) << size.width << "x" << size.height;
  }
}

TEST(LogoPng, PaethTiesGoToTheLeftPixelFirstThenTheOneAbove) {
  // 2 x 2, opaque grey: the row above holds c and b, the Paeth row a, then a pixel predicted
  // from left a, above b and above-left c, which is 50.
  struct Case {
    const char* tie;
    std::uint8_t c, b, a;
    std::uint8_t filtered;  // 50 less the predictor the tie should choose
  };
  const Case cases[] = {
      // p = a + b - c = 60: 40 from a and from c, 80 from b.
      {"left and above-left", 100, 140, 20, 50 - 20},
      // p = 60: 40 from b and from c, 80 from a.
      {"above and above-left", 100, 20, 140, 50 - 20},
  };
  for (const Case& c : cases) {
    const auto grey = [](std::uint8_t v) { return Bytes{v, v, v, 255}; };
    Bytes raw = {0};
    for (const Bytes& pixel : {grey(c.c), grey(c.b)}) {
      raw.insert(raw.end(), pixel.begin(), pixel.end());
    }
    // The first pixel's predictor is the one above it, c; alpha predicts itself.
    const auto first = static_cast<std::uint8_t>(c.a - c.c);
    raw.insert(raw.end(), {4, first, first, first, 0, c.filtered, c.filtered, c.filtered, 0});
    Bytes out(2 * 2 * 4);
    ASSERT_TRUE(DecodePngScaled(Png({2, 2}, Compressed(raw)), {2, 2}, out)) << c.tie;
    EXPECT_EQ(Bytes(out.begin() + 8, out.end()), (Bytes{c.a, c.a, c.a, 255, 50, 50, 50, 255}))
        << c.tie;
  }
}

TEST(LogoPng, ReadsItsDataHoweverTheChunksCutIt) {
  const Bytes raw = FilteredRows();
  Bytes whole(5 * 5 * 4);
  ASSERT_TRUE(DecodePngScaled(Png({5, 5}, Compressed(raw)), {5, 5}, whole));
  const struct {
    Cut cut;
    int level;
  } cases[] = {
      {{1, false}, 9},   // every byte a chunk of its own
      {{7, true}, 9},    // other chunks between the picture's
      {{33, false}, 0},  // stored blocks, cut inside a block's header
  };
  for (const auto& c : cases) {
    Bytes out(whole.size());
    EXPECT_TRUE(DecodePngScaled(Png({5, 5}, Compressed(raw, c.level), c.cut), {5, 5}, out))
        << c.cut.piece;
    EXPECT_EQ(out, whole) << c.cut.piece;
  }
}

TEST(LogoPng, RefusesDataThatIsNotItsRowsExactlyOrIsDamaged) {
  const Bytes raw = FilteredRows();
  const Bytes stream = Compressed(raw);
  const Bytes stored = Compressed(raw, 0);  // one stored block: its header at byte 2
  auto changed = [](Bytes bytes, std::size_t at, std::uint8_t value) {
    bytes[at] = value;
    return bytes;
  };
  auto cut = [](const Bytes& bytes, std::size_t less) {
    return Bytes(bytes.begin(), bytes.end() - static_cast<std::ptrdiff_t>(less));
  };
  Bytes longer = raw;
  longer.push_back(0);
  // The header's check bits made right again around the preset dictionary flag.
  Bytes dictionary = changed(stream, 1, static_cast<std::uint8_t>((stream[1] | 0x20) & 0xE0));
  dictionary[1] = static_cast<std::uint8_t>(
      dictionary[1] + (31 - ((dictionary[0] << 8) | dictionary[1]) % 31) % 31);
  struct Case {
    const char* fault;
    Bytes stream;
  };
  const Case cases[] = {
      {"cut short", cut(stream, 6)},
      {"no checksum", cut(stream, 4)},
      {"wrong checksum", changed(stream, stream.size() - 1, stream.back() ^ 1)},
      {"a byte more than the rows", Compressed(longer)},
      {"a byte less than the rows", Compressed(cut(raw, 1))},
      {"a row less", Compressed(cut(raw, 21))},
      {"not deflate", changed(stream, 0, 0x79)},
      {"stored length and complement differ", changed(stored, 5, stored[5] ^ 1)},
      {"a block kind that does not exist", changed(stored, 2, 0x07)},
      {"preset dictionary", dictionary},
      {"a filter that does not exist", Compressed(changed(raw, 21, 5))},
      {"no data", Bytes{}},
  };
  Bytes out(5 * 5 * 4);
  ASSERT_TRUE(DecodePngScaled(Png({5, 5}, stream), {5, 5}, out));
  ASSERT_TRUE(DecodePngScaled(Png({5, 5}, stored), {5, 5}, out));
  for (const Case& c : cases) {
    EXPECT_FALSE(DecodePngScaled(Png({5, 5}, c.stream), {5, 5}, out)) << c.fault;
  }
}

TEST(LogoPng, TheStoredLogoIsReadAndScaledForItsBox) {
  std::ifstream file(VTF_LOGO_PATH, std::ios::binary);
  const Bytes png{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  ASSERT_EQ(ReadPngSize(png), (PixelSize{1024, 1024}));
  Bytes out(121 * 121 * 4);
  ASSERT_TRUE(DecodePngScaled(png, {121, 121}, out));
  const auto alphaAt = [&](std::size_t x, std::size_t y) { return out[(y * 121 + x) * 4 + 3]; };
  // Clear corners, an opaque middle, and the rounded corner's edge partly covered.
  EXPECT_EQ(alphaAt(0, 0), 0);
  EXPECT_EQ(alphaAt(120, 120), 0);
  EXPECT_EQ(alphaAt(60, 12), 255);
  EXPECT_EQ(alphaAt(0, 60), 255);
  int partial = 0;
  for (std::size_t i = 0; i < 121 * 121; ++i) {
    const std::uint8_t* p = out.data() + i * 4;
    EXPECT_LE(std::max({p[0], p[1], p[2]}), p[3]);  // premultiplied
    partial += p[3] > 0 && p[3] < 255 ? 1 : 0;
  }
  EXPECT_GT(partial, 0);
}

}  // namespace
