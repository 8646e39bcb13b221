// Opening the donation page in the user's browser from a process whose DLL search is narrowed.
#include "app/win32/shell_win32.h"

#include <objbase.h>
#include <shellapi.h>

#include <algorithm>
#include <array>

#include "win32/unique_handle.h"

namespace {

std::optional<std::wstring> SystemFolder() {
  wchar_t folder[MAX_PATH];
  const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) {
    return std::nullopt;
  }
  return std::wstring(folder, length);
}

// By its full path, so that no other folder can supply it. Never freed: once the shell has
// run, threads of its own may still be in its code when the program's statics go.
HMODULE LoadSystemModule(const wchar_t* name) {
  const std::optional<std::wstring> folder = SystemFolder();
  return folder ? ::LoadLibraryW((*folder + L"\\" + name).c_str()) : HMODULE{};
}

template <typename Function>
Function FunctionOf(HMODULE module, const char* name) {
  return module == nullptr
             ? nullptr
             : reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

HMODULE ComModule() {
  static const HMODULE com = LoadSystemModule(L"ole32.dll");
  return com;
}

// Started and left to itself: the program neither waits for it nor reads its end.
void OpenOutOfProcess(const std::wstring& address) {
  const std::optional<std::wstring> folder = SystemFolder();
  if (!folder) {
    return;
  }
  std::optional<std::wstring> command = OutOfProcessOpener(*folder, address);
  if (!command) {
    return;
  }
  const std::wstring program = *folder + L"\\rundll32.exe";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION started{};
  // The system folder as its current folder too: nothing is looked for in the program's.
  if (::CreateProcessW(program.c_str(), command->data(), nullptr, nullptr, FALSE, 0, nullptr,
                       folder->c_str(), &startup, &started) != FALSE) {
    const UniqueProcess handles(started);
  }
}

}  // namespace

HMODULE ShellModule() {
  static const HMODULE shell = LoadSystemModule(L"shell32.dll");
  return shell;
}

bool RetriesOutOfProcess(DWORD error) {
  // A module that failed to load, or no handler at all (the shell's own prompt then shows in
  // the other process, as this call's flag keeps it from showing here).
  static constexpr std::array<DWORD, 6> kRetried = {ERROR_MOD_NOT_FOUND,  ERROR_DLL_NOT_FOUND,
                                                    ERROR_PROC_NOT_FOUND, ERROR_DLL_INIT_FAILED,
                                                    ERROR_BAD_EXE_FORMAT, ERROR_NO_ASSOCIATION};
  return std::find(kRetried.begin(), kRetried.end(), error) != kRetried.end();
}

std::optional<std::wstring> OutOfProcessOpener(const std::wstring& systemFolder,
                                               const std::wstring& address) {
  const bool oneArgument = std::none_of(address.begin(), address.end(), [](wchar_t c) {
    return c <= L' ' || c == L'"' || c == 0x7F;
  });
  if (!address.starts_with(L"https://") || address.size() == 8 || !oneArgument) {
    return std::nullopt;
  }
  return L"\"" + systemFolder + L"\\rundll32.exe\" \"" + systemFolder +
         L"\\url.dll\",FileProtocolHandler " + address;
}

void OpenAddressInBrowser(const std::wstring& address) {
  const auto shellExecuteEx =
      FunctionOf<decltype(&::ShellExecuteExW)>(ShellModule(), "ShellExecuteExW");
  if (shellExecuteEx == nullptr) {
    return;
  }
  // The shell may hand the address to a COM handler; nothing else uses COM, so it is set up
  // around this call only.
  const auto initialize = FunctionOf<decltype(&::CoInitializeEx)>(ComModule(), "CoInitializeEx");
  const auto uninitialize = FunctionOf<decltype(&::CoUninitialize)>(ComModule(), "CoUninitialize");
  const bool com =
      initialize != nullptr && uninitialize != nullptr &&
      SUCCEEDED(initialize(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
  // The browsers' usual handlers are programs that the shell starts, each with its own DLL
  // search. A handler loaded into this process instead (a DelegateExecute COM object outside
  // the system folder) finds only system DLLs for its dependencies: SetDefaultDllDirectories
  // holds for every load here, a full path's dependencies included. The shell says so with a
  // module error, and the address then goes to a process of the system's own, whose DLL
  // search is the usual one (the narrowed search is not inherited).
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_FLAG_NO_UI;  // a failure here is not the last word
  info.lpVerb = L"open";
  info.lpFile = address.c_str();
  info.nShow = SW_SHOWNORMAL;
  const bool opened = shellExecuteEx(&info) != FALSE;
  const DWORD error = opened ? ERROR_SUCCESS : ::GetLastError();
  if (com) {
    uninitialize();
  }
  if (!opened && RetriesOutOfProcess(error)) {
    OpenOutOfProcess(address);
  }
}
