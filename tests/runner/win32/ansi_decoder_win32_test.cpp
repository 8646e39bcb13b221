// AnsiDecoder through the system's own code page tables, read after read: the code page of
// each row is named, so UTF-8 is shown too, which Wine cannot make the system's code page.
#include "runner/win32/ansi_decoder_win32.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::string_view_literals;

struct Case {
  UINT codePage;
  const char* what;
  std::vector<std::string_view> reads;
  std::wstring_view decoded;  // all that the reads gave, in order
  std::string_view waiting;   // left at the end, unfinished
};

std::wstring DecodeAll(AnsiDecoder& decoder, const std::vector<std::string_view>& reads) {
  std::wstring text;
  for (std::string_view read : reads) {
    text += decoder.Decode(read.data(), static_cast<DWORD>(read.size()));
  }
  return text;
}

TEST(AnsiDecoder, PutsACharacterSplitBetweenReadsBackTogether) {
  const Case cases[] = {
      {CP_UTF8,
       "a check mark, 1 + 2 bytes",
       {"ok \xE2"sv, "\x9C\x94 end"sv},
       L"ok \u2714 end"sv,
       ""sv},
      {CP_UTF8, "a check mark, 2 + 1 bytes", {"ok \xE2\x9C"sv, "\x94"sv}, L"ok \u2714"sv, ""sv},
      {CP_UTF8, "a check mark, one byte a read", {"\xE2"sv, "\x9C"sv, "\x94"sv}, L"\u2714"sv, ""sv},
      {CP_UTF8, "an emoji, 3 + 1 bytes", {"\xF0\x9F\x94"sv, "\x8D!"sv}, L"\U0001F50D!"sv, ""sv},
      {CP_UTF8, "an accent, 1 + 1 bytes", {"caf\xC3"sv, "\xA9"sv}, L"caf\u00E9"sv, ""sv},
      {CP_UTF8, "unfinished at the end", {"ok\n\xE2\x9C"sv}, L"ok\n"sv, "\xE2\x9C"sv},
      {932, "a kanji, 1 + 1 bytes", {"a\x88"sv, "\x9F"sv}, L"a\u4E9C"sv, ""sv},
      {932,
       "a trail byte with a lead byte's value",
       {"\x88\x9F"sv, "\x88\x9F"sv},
       L"\u4E9C\u4E9C"sv,
       ""sv},
      {932,
       "a kanji, 1 + 1 bytes, after a whole one",
       {"\x88\x9F\x88"sv, "\x9F"sv},
       L"\u4E9C\u4E9C"sv,
       ""sv},
      {932, "a lead byte at the very end", {"ok\x88"sv}, L"ok"sv, "\x88"sv},
      {936, "a hanzi, 1 + 1 bytes", {"\xD6"sv, "\xD0"sv}, L"\u4E2D"sv, ""sv},
      {949, "a hangul syllable, 1 + 1 bytes", {"\xC7"sv, "\xD1"sv}, L"\uD55C"sv, ""sv},
      {950, "a hanzi, 1 + 1 bytes", {"\xA4"sv, "\xA4"sv}, L"\u4E2D"sv, ""sv},
      {1252,
       "a single-byte code page keeps nothing back",
       {"\xE2"sv, "\x9C\x94"sv},
       L"\u00E2\u0153\u201D"sv,
       ""sv},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.codePage << ": " << c.what);
    AnsiDecoder decoder(c.codePage);
    EXPECT_EQ(DecodeAll(decoder, c.reads), c.decoded);
    EXPECT_EQ(decoder.Waiting(), c.waiting);
  }
}

// Bytes that no next read can complete decode as the system decodes each read by itself.
TEST(AnsiDecoder, InvalidBytesDecodeAsEachReadAlone) {
  const struct {
    UINT codePage;
    std::vector<std::string_view> reads;
  } cases[] = {
      {CP_UTF8, {"x\x94"sv, "y"sv}},         // a lone continuation byte
      {CP_UTF8, {"x\xE0\x80"sv, "\x80"sv}},  // an overlong form's start
      {CP_UTF8, {"x\xC0"sv, "\x80"sv}},      // a byte that starts nothing
      {CP_UTF8, {"x\xE2\x41"sv, "\x9C"sv}},  // a sequence cut short by a letter
      {932, {"\x88\n"sv, "a"sv}},            // a lead byte before a line feed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.reads));
    std::wstring alone;
    for (std::string_view read : c.reads) {
      const int size = static_cast<int>(read.size());
      std::wstring text(read.size(), L'\0');
      text.resize(static_cast<std::size_t>(
          ::MultiByteToWideChar(c.codePage, 0, read.data(), size, text.data(), size)));
      alone += text;
    }
    AnsiDecoder decoder(c.codePage);
    EXPECT_EQ(DecodeAll(decoder, c.reads), alone);
    EXPECT_EQ(decoder.Waiting(), "");
  }
}

}  // namespace
