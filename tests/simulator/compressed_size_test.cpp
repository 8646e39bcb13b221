// The compressed sizes the simulated tool prints are zlib's at level 9, the real tool's.
#include "simulator/compressed_size.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

std::string Noise(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t seed = 1;
  for (char& c : bytes) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 24);
  }
  return bytes;
}

// Words picked by a small generator.
std::string Words() {
  const std::vector<std::string> words = {"flash", "image", "segment", "bootloader", "partition",
                                          "table", "chip",  "write",   "offset",     "the",
                                          "a",     "of",    "to",      "and"};
  std::string text;
  std::uint32_t x = 12345;
  while (text.size() < 65536) {
    x = (x * 1103515245u + 12345u) & 0x7FFFFFFFu;
    if (!text.empty()) {
      text += ' ';
    }
    text += words[(x >> 16) % words.size()];
  }
  return text.substr(0, 65536);
}

// Each figure is what Python's zlib.compress(data, 9) gives for the same bytes, printed by
// tests/simulator/zlib_figures.py (zlib 1.2.13).
TEST(CompressedSizeTest, IsWhatZlibMakesAtLevelNine) {
  struct Case {
    const char* name;
    std::string data;
    std::uint64_t zlib_size;
  };
  const std::string noise = Noise(65536);
  std::string repeated;
  for (int i = 0; i < 16; ++i) {
    repeated += noise.substr(0, 4096);
  }
  const std::vector<Case> cases = {
      // Header and checksum around an empty block.
      {"empty", "", 8},
      {"zeros", std::string(65536, '\0'), 84},
      // Incompressible data goes stored: its size plus a few bytes per 64 KiB block.
      {"noise", noise, 65562},
      // The same 4 KiB sixteen times: found again 4096 bytes back.
      {"repeats", repeated, 4653},
      {"words", Words(), 9575},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sim::CompressedSize(c.data), c.zlib_size);
  }
}

}  // namespace
