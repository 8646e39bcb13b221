// The work folder on Windows: "TEMP" read whole, the folder chain made on disk, and the work
// folder itself, the last link of the chain, kept to one that is the program's own.
#include "flashing/win32/work_folder_win32.h"

#include <windows.h>

#include "flashing/win32/entry_handles_win32.h"
#include "flashing/win32/file_system_calls_win32.h"
#include "flashing/win32/folder_removal_win32.h"
#include "flashing/win32/folder_trust_win32.h"
#include "flashing/work_folder.h"

namespace {

// The variable's value whole, however long; an unset variable reads as empty.
std::wstring ReadEnvironmentVariable(const wchar_t* name) {
  std::wstring value;
  DWORD needed = ::GetEnvironmentVariableW(name, nullptr, 0);
  while (needed > 0) {
    value.resize(needed);
    const DWORD length = ::GetEnvironmentVariableW(name, value.data(), needed);
    if (length < needed) {
      value.resize(length);
      return value;
    }
    needed = length;  // it grew in between: the size it needs now
  }
  return {};
}

// True when the path names a folder; for a link, when what it points to is a folder.
bool IsFolderAt(FileSystemCalls& calls, const std::wstring& path) {
  const DWORD attributes = calls.GetAttributes(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return false;
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return true;
  }
  const UniqueEntry target({&calls, calls.OpenPath(path, FILE_READ_ATTRIBUTES)});
  return target && IsFolder(InfoOf(calls, target.get().handle));
}

bool IsOursAt(FileSystemCalls& calls, const std::wstring& path) {
  const UniqueEntry folder({&calls, calls.OpenPath(path, READ_CONTROL | FILE_READ_ATTRIBUTES)});
  return folder && IsOursToUse(calls, folder.get().handle);
}

// The chain's folders as the system makes them; the work folder, its last link, is made with
// a DACL of its own, and one found there is used only when it is the program's own.
class Win32FolderOps final : public FolderOps {
 public:
  Win32FolderOps(FileSystemCalls& calls, std::wstring workFolder)
      : calls_(calls), workFolder_(std::move(workFolder)) {
    while (!workFolder_.empty() && workFolder_.back() == L'\\') {
      workFolder_.pop_back();
    }
  }

  bool FolderExists(const std::wstring& path) override {
    if (!IsFolderAt(calls_, path)) {
      return false;
    }
    if (path != workFolder_ || IsOursAt(calls_, path)) {
      return true;
    }
    // Another account's: removed as a name where this user may, to be made afresh.
    try {
      const HeldEntry work = HoldParent(calls_, path, FILE_LIST_DIRECTORY | FILE_TRAVERSE);
      if (work.folder) {
        RemoveEntry(calls_, work.folder.get().handle, work.folderPlace, work.name, Wanted::Any, {});
      }
    } catch (...) {
      // What could not be removed stays, and nothing is written into it.
    }
    return calls_.GetAttributes(path) != INVALID_FILE_ATTRIBUTES;
  }

  bool CreateFolder(const std::wstring& path) override {
    if (path != workFolder_) {
      return calls_.CreateFolder(path, nullptr) != FALSE;
    }
    OwnFolderSecurity security;
    return calls_.CreateFolder(path, security.Attributes()) != FALSE;
  }

 private:
  FileSystemCalls& calls_;
  std::wstring workFolder_;
};

}  // namespace

std::wstring GetWorkFolder(FileSystemCalls& calls) {
  const std::wstring temp = ReadEnvironmentVariable(L"TEMP");
  Win32FolderOps ops(calls, WorkFolderPathFor(temp));
  return GetWorkFolderFor(temp, ops);
}

std::wstring GetWorkFolder() {
  return GetWorkFolder(SystemFileSystem());
}
