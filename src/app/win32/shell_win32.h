// Opening a web address with the user's browser.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

// ShellExecuteExW "open" in this process. When the shell says that what handles the address
// could not be loaded here, the address goes to the same shell in a process of its own;
// nothing is reported either way.
void OpenAddressInBrowser(const std::wstring& address);

// Whether ShellExecuteExW's failure (its GetLastError) may come from this process's DLL
// search, narrowed to the system folder, and not meet a process with the usual search.
bool RetriesOutOfProcess(DWORD error);

// The command line that opens `address` out of process: url.dll's protocol handler run by
// rundll32, both from `systemFolder`. Nothing for an address other than one https address
// that the command line carries as one argument: the handler would run a program's path too.
std::optional<std::wstring> OutOfProcessOpener(const std::wstring& systemFolder,
                                               const std::wstring& address);

// shell32 from the system folder, loaded at the first call (only the donation link needs it)
// and kept until the process is gone; null when it cannot be loaded.
HMODULE ShellModule();
