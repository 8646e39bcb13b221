// The logo's stored copies against the reader: each is the reader's own picture at its size,
// and the sizes are those of the logo's box at the common display scales.
#include "app/logo_copies.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/logo_png.h"

namespace {

std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> Pixels(int side) {
  const auto length = static_cast<std::size_t>(side);
  return std::vector<std::uint8_t>(length * length * 4u);
}

// The box's side as the window scales it: MulDiv's rounding of 121 design pixels.
int BoxSideAt(int dpi) {
  return (121 * dpi + 48) / 96;
}

TEST(LogoCopies, EachIsTheReadersPictureAtItsSize) {
  const std::vector<std::uint8_t> png = ReadFile(VTF_LOGO_PATH);
  for (const int side : kLogoCopySides) {
    SCOPED_TRACE(side);
    std::vector<std::uint8_t> decoded = Pixels(side);
    ASSERT_TRUE(DecodePngScaled(png, {side, side}, decoded));
    const std::vector<std::uint8_t> stored =
        ReadFile(std::string(VTF_LOGO_COPIES) + "/logo_" + std::to_string(side) + ".z");
    std::vector<std::uint8_t> copy = Pixels(side);
    ASSERT_TRUE(ReadLogoCopy(stored, {side, side}, copy));
    EXPECT_TRUE(copy == decoded) << "stale: run make_logo_copies on logo.png";
  }
}

TEST(LogoCopies, CoverTheBoxAtEachCommonScale) {
  const int dpis[] = {96, 120, 144, 168, 192};
  ASSERT_EQ(std::size(dpis), std::size(kLogoCopySides));
  for (std::size_t i = 0; i < std::size(dpis); ++i) {
    const PixelSize drawn =
        FitInside({1024, 1024}, {(124 * dpis[i] + 48) / 96, BoxSideAt(dpis[i])});
    EXPECT_EQ(drawn, (PixelSize{kLogoCopySides[i], kLogoCopySides[i]})) << dpis[i];
    EXPECT_EQ(LogoCopyName(L"LOGO", drawn), L"LOGO_" + std::to_wstring(kLogoCopySides[i]));
  }
  EXPECT_EQ(LogoCopyName(L"LOGO", {60, 60}), L"");    // no copy of that size
  EXPECT_EQ(LogoCopyName(L"LOGO", {121, 120}), L"");  // nor of another shape
}

TEST(LogoCopies, AMalformedCopyOrAnotherSizeIsRefused) {
  const std::vector<std::uint8_t> stored = ReadFile(std::string(VTF_LOGO_COPIES) + "/logo_121.z");
  std::vector<std::uint8_t> copy = Pixels(121);
  std::vector<std::uint8_t> cut(stored.begin(), stored.end() - 5);
  EXPECT_FALSE(ReadLogoCopy(cut, {121, 121}, copy));
  std::vector<std::uint8_t> damaged = stored;
  damaged[damaged.size() - 1] ^= 0x01;  // the checksum
  EXPECT_FALSE(ReadLogoCopy(damaged, {121, 121}, copy));
  std::vector<std::uint8_t> larger = Pixels(122);
  EXPECT_FALSE(ReadLogoCopy(stored, {122, 122}, larger));
  std::vector<std::uint8_t> smaller(copy.size() - 4);
  EXPECT_FALSE(ReadLogoCopy(stored, {121, 121}, smaller));
  EXPECT_TRUE(ReadLogoCopy(stored, {121, 121}, copy));
}

}  // namespace
