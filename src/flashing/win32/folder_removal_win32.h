// One entry of a held folder removed as the work folder's removal removes it, for the work
// folder's own check of a folder that is not the program's to use.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "flashing/win32/entry_handles_win32.h"
#include "flashing/win32/file_system_calls_win32.h"
#include "flashing/win32/work_folder_win32.h"

enum class Wanted { Any, FolderOnly, FileOnly };

// Confirmed in its place, emptied first when it is a folder of its own (a link is deleted as
// the link and never entered), its read-only mark cleared, then deleted through a handle of
// its own. Outcomes are ignored: what cannot be removed stays.
void RemoveEntry(FileSystemCalls& calls, HANDLE folder, const Place& folderPlace,
                 std::wstring_view name, Wanted wanted, const EntryHook& beforeEntry);
