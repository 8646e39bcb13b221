// The tool's output from the ANSI code page into UTF-16, a character split between two reads
// put back together.
#include "runner/win32/ansi_decoder_win32.h"

#include <string_view>

#include "runner/character_cut.h"

AnsiDecoder::AnsiDecoder(UINT codePage) : codePage_(codePage), kind_(Kind::SingleByte) {
  CPINFO info{};
  if (codePage == CP_UTF8) {
    kind_ = Kind::Utf8;
  } else if (::GetCPInfo(codePage, &info) && info.MaxCharSize == 2) {
    kind_ = Kind::DoubleByte;
  }
}

std::wstring AnsiDecoder::Decode(const char* bytes, DWORD count) {
  waiting_.append(bytes, count);
  const std::string_view read = waiting_;
  std::size_t whole = read.size();
  switch (kind_) {
    case Kind::DoubleByte:
      whole = WholeDoubleByteLength(read, [this](unsigned char byte) {
        return ::IsDBCSLeadByteEx(codePage_, byte) != FALSE;
      });
      break;
    case Kind::Utf8:
      whole = WholeUtf8Length(read);
      break;
    case Kind::SingleByte:
      break;
  }

  std::wstring text;
  const int size = static_cast<int>(whole);
  const int length =
      size > 0 ? ::MultiByteToWideChar(codePage_, 0, read.data(), size, nullptr, 0) : 0;
  if (length > 0) {
    text.resize(static_cast<std::size_t>(length));
    const int written = ::MultiByteToWideChar(codePage_, 0, read.data(), size, text.data(), length);
    text.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
  }
  waiting_.erase(0, whole);
  return text;
}
