// The cut between whole characters of a read: each row is a read's bytes and how many of them
// may be decoded now.
#include "runner/character_cut.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string_view>

namespace {

using namespace std::string_view_literals;

// Shift-JIS (code page 932): its lead bytes, as Windows lists them.
bool IsShiftJisLeadByte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

struct Case {
  const char* what;
  std::string_view bytes;
  std::size_t whole;
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.what;
}

class DoubleByteCut : public testing::TestWithParam<Case> {};

TEST_P(DoubleByteCut, HoldsBackOnlyALeadByteWithoutItsTrail) {
  EXPECT_EQ(WholeDoubleByteLength(GetParam().bytes, IsShiftJisLeadByte), GetParam().whole);
}

INSTANTIATE_TEST_SUITE_P(
    ShiftJis, DoubleByteCut,
    testing::Values(Case{"empty", ""sv, 0}, Case{"plain text", "abc\r\n"sv, 5},
                    Case{"a lead byte alone at the end", "ab\x88"sv, 2},
                    Case{"a whole character at the end", "ab\x88\x9F"sv, 4},
                    // 9F is a lead byte's value too, but here it is the trail of 88.
                    Case{"a trail byte with a lead byte's value", "a\x88\x9F"sv, 3},
                    Case{"a trail with a lead's value, then a lead", "\x88\x9F\x88"sv, 2},
                    Case{"only a lead byte", "\xE2"sv, 0},
                    // A lead byte followed by a byte no trail may be is still one step.
                    Case{"a lead byte before a line feed", "\x88\n"sv, 2},
                    Case{"single-byte katakana", "\xB1\xB2"sv, 2}));

class Utf8Cut : public testing::TestWithParam<Case> {};

TEST_P(Utf8Cut, HoldsBackOnlyASequenceTheNextBytesMayComplete) {
  EXPECT_EQ(WholeUtf8Length(GetParam().bytes), GetParam().whole);
}

INSTANTIATE_TEST_SUITE_P(Sequences, Utf8Cut,
                         testing::Values(Case{"empty", ""sv, 0}, Case{"plain text", "ok\n"sv, 3},
                                         Case{"a whole check mark", "x\xE2\x9C\x94"sv, 4},
                                         Case{"one byte of three", "x\xE2"sv, 1},
                                         Case{"two bytes of three", "x\xE2\x9C"sv, 1},
                                         Case{"one byte of two", "caf\xC3"sv, 3},
                                         Case{"three bytes of four", "x\xF0\x9F\x94"sv, 1},
                                         Case{"one byte of four", "\xF0"sv, 0},
                                         // Invalid bytes decode as they stand, as they always did.
                                         Case{"a lone continuation byte", "x\x94"sv, 2},
                                         Case{"continuation bytes only", "\x80\x80\x80"sv, 3},
                                         Case{"a byte that starts nothing", "x\xC0"sv, 2},
                                         Case{"a byte past every lead", "x\xFF"sv, 2},
                                         Case{"an overlong start", "x\xE0\x80"sv, 3},
                                         Case{"a surrogate's start", "x\xED\xA0"sv, 3},
                                         Case{"beyond U+10FFFF", "x\xF4\x90"sv, 3},
                                         Case{"a lead cut short by ASCII", "x\xE2\x41"sv, 3}));

}  // namespace
