// A tool that writes the bytes given in hexadecimal as its first argument to its standard
// output in one write (or as many writes as a second argument says), then ends with exit code
// 0: the runner's reads then cut that output where the test chose. A write that fails ends it
// at once with exit code 4.
#include <windows.h>

#include <cwchar>
#include <string>
#include <string_view>

namespace {

int HexDigit(wchar_t c) {
  if (c >= L'0' && c <= L'9') {
    return c - L'0';
  }
  if (c >= L'A' && c <= L'F') {
    return c - L'A' + 10;
  }
  return c >= L'a' && c <= L'f' ? c - L'a' + 10 : -1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2 && argc != 3) {
    return 3;
  }
  const long writes = argc == 3 ? std::wcstol(argv[2], nullptr, 10) : 1;
  const std::wstring_view hex = argv[1];
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    const int high = HexDigit(hex[i]);
    const int low = HexDigit(hex[i + 1]);
    if (high < 0 || low < 0) {
      return 3;
    }
    bytes += static_cast<char>(high * 16 + low);
  }
  for (long i = 0; i < writes; ++i) {
    DWORD written = 0;
    if (!::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(),
                     static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size()) {
      return 4;
    }
  }
  return 0;
}
