// The shell that the donation link loads: kept until the process is gone; and when the link's
// address goes to a process of its own.
#include "app/win32/shell_win32.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "scoped_user_value.h"
#include "win32/unique_handle.h"

#ifndef VTF_RECORDING_BROWSER
#error "VTF_RECORDING_BROWSER names the browser that writes down its address"
#endif

namespace {

// Freed with the program's statics, the shell could be gone while threads it started still
// run in its code: the program's end would crash.
TEST(Shell, StaysLoadedAfterTheProgramsStaticsAreGone) {
  std::wstring command = std::wstring(L"\"") + VTF_SHELL_EXIT_HOST + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &info));
  const UniqueProcess host(info);
  ASSERT_EQ(::WaitForSingleObject(host.process.get(), 60000), static_cast<DWORD>(WAIT_OBJECT_0));
  DWORD code = 0;
  ASSERT_TRUE(::GetExitCodeProcess(host.process.get(), &code));
  EXPECT_EQ(code, 0u) << "3: freed at the end; 4: not loaded";
}

// What the shell in this process may fail at only because of the narrowed DLL search, or leaves
// to a prompt this call does not show: tried again out of process. The rest is final.
TEST(Shell, RetriesOutOfProcessOnlyWhatTheNarrowedSearchOrTheHiddenPromptExplains) {
  const struct {
    DWORD error;
    bool retried;
  } cases[] = {
      {ERROR_MOD_NOT_FOUND, true},      {ERROR_DLL_NOT_FOUND, true},
      {ERROR_PROC_NOT_FOUND, true},     {ERROR_DLL_INIT_FAILED, true},
      {ERROR_BAD_EXE_FORMAT, true},     {ERROR_NO_ASSOCIATION, true},
      {ERROR_CANCELLED, false},         {ERROR_ACCESS_DENIED, false},
      {ERROR_FILE_NOT_FOUND, false},    {ERROR_DDE_FAIL, false},
      {ERROR_NOT_ENOUGH_MEMORY, false}, {ERROR_SUCCESS, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RetriesOutOfProcess(c.error), c.retried) << c.error;
  }
}

// The other process runs the system's own programs by their full path, and takes one https
// address as one argument: url.dll's handler would as readily start a program named to it.
TEST(Shell, TheOutOfProcessOpenerTakesOneHttpsAddressOnly) {
  const std::wstring folder = L"C:\\Windows\\system32";
  const struct {
    std::wstring address;
    std::optional<std::wstring> command;
  } cases[] = {
      {L"https://www.paypal.com/donate/?hosted_button_id=ABC123",
       L"\"C:\\Windows\\system32\\rundll32.exe\" \"C:\\Windows\\system32\\url.dll\","
       L"FileProtocolHandler https://www.paypal.com/donate/?hosted_button_id=ABC123"},
      {L"https://", std::nullopt},
      {L"http://www.paypal.com/", std::nullopt},
      {L"C:\\Users\\Public\\Downloads\\setup.exe", std::nullopt},
      {L"file:///C:/Windows/notepad.exe", std::nullopt},
      {L"https://example.com/a b", std::nullopt},
      {L"https://example.com/\"x\"", std::nullopt},
      {L"https://example.com/\tx", std::nullopt},
      {L"HTTPS://EXAMPLE.COM/", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OutOfProcessOpener(folder, c.address), c.command)
        << std::string(c.address.begin(), c.address.end());
  }
}

// The address reaches the browser both ways: through the shell in this process, and through
// the command line that hands it to a process of its own. Wine's shell runs the browser named
// in its settings, here one that writes down the address it is given.
struct OpenWay {
  const char* name;
  void (*open)(const std::wstring& address);
};

void InAProcessOfItsOwn(const std::wstring& address) {
  wchar_t folder[MAX_PATH];
  const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
  ASSERT_TRUE(length > 0 && length < MAX_PATH);
  const std::wstring systemFolder(folder, length);
  std::optional<std::wstring> command = OutOfProcessOpener(systemFolder, address);
  ASSERT_TRUE(command);
  const std::wstring program = systemFolder + L"\\rundll32.exe";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(::CreateProcessW(program.c_str(), command->data(), nullptr, nullptr, FALSE, 0,
                               nullptr, systemFolder.c_str(), &startup, &info));
  const UniqueProcess opener(info);
  ASSERT_EQ(::WaitForSingleObject(opener.process.get(), 60000), static_cast<DWORD>(WAIT_OBJECT_0));
}

class OpenedAddressTest : public ::testing::TestWithParam<OpenWay> {};

TEST_P(OpenedAddressTest, ReachesTheBrowserWhole) {
  const std::wstring address = L"https://www.paypal.com/donate/?hosted_button_id=ABC123";
  const std::filesystem::path opened(VTF_OPENED_ADDRESS);
  std::filesystem::remove(opened);
  const ScopedUserValue browsers(L"Software\\Wine\\WineBrowser", L"Browsers",
                                 VTF_RECORDING_BROWSER);
  ASSERT_TRUE(browsers.IsSet());
  ASSERT_NO_FATAL_FAILURE(GetParam().open(address));
  // The browser starts on its own: wait for what it writes, as long as a slow machine needs.
  const std::string expected(address.begin(), address.end());
  std::string written;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (written != expected && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream in(opened, std::ios::binary);
    written.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  EXPECT_EQ(written, expected);
}

const OpenWay kOpenWays[] = {
    {"ThroughTheShellHere", OpenAddressInBrowser},
    {"InAProcessOfItsOwn", InAProcessOfItsOwn},
};

INSTANTIATE_TEST_SUITE_P(Ways, OpenedAddressTest, ::testing::ValuesIn(kOpenWays),
                         [](const ::testing::TestParamInfo<OpenWay>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
