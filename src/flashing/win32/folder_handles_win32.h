// Paths and held folders: the full path of a name, a folder opened as a handle, and the final
// path that the system gives an opened handle.
#pragma once

#include <windows.h>

#include <string>

#include "win32/unique_handle.h"

inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The full path, without its trailing backslashes; empty when the system cannot make one.
std::wstring FullPath(const std::wstring& path);

// The folder that holds the entries to act on. Links on the way to it are the user's own
// layout and are followed.
UniqueFile OpenFolder(const std::wstring& path, ACCESS_MASK access);

// The full path that the system gives the opened entry; empty when it cannot tell.
std::wstring FinalPath(HANDLE entry);
