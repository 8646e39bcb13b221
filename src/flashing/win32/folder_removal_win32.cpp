// The removal of the work folder and of single files: a depth-first walk through held folders
// in which every entry is checked in its place and acted on through its own handle.
#include <windows.h>

#include "flashing/win32/entry_handles_win32.h"
#include "flashing/win32/folder_removal_win32.h"
#include "flashing/win32/work_folder_win32.h"

namespace {

constexpr NTSTATUS kSharingViolation = static_cast<NTSTATUS>(0xC0000043L);

// The handle that reads an entry and lists it when it is a folder.
constexpr ACCESS_MASK kWalkAccess = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES;
// The handle that deletes it, opened once the mark is gone.
constexpr ACCESS_MASK kDeleteAccess = DELETE | FILE_READ_ATTRIBUTES;

// An antivirus or the indexer may hold an entry for a moment: a few more tries, well under a
// second in all, for an entry held without shared deletion or a folder whose last entry is
// still going.
constexpr DWORD kRetryWaits[] = {10, 40, 150};

bool IsWanted(const EntryInfo& info, Wanted wanted) {
  if (info.attributes == INVALID_FILE_ATTRIBUTES) {
    return false;
  }
  return wanted == Wanted::Any || IsFolder(info) == (wanted == Wanted::FolderOnly);
}

void EmptyFolder(FileSystemCalls& calls, HANDLE folder, const Place& folderPlace,
                 const EntryHook& beforeEntry);

// Clears the read-only mark through a handle of its own that asks for no deletion, checked in
// its place. Wine opens the Unix file for writing for FILE_WRITE_ATTRIBUTES, which a read-only
// file refuses to a user who is not root, and it changes attributes through any handle: there
// the mark is cleared through a handle that reads attributes alone (Windows would refuse that
// change, and never refuses the first open for this reason).
void ClearReadOnlyMark(FileSystemCalls& calls, HANDLE folder, const Place& folderPlace,
                       std::wstring_view name) {
  UniqueEntry entry =
      OpenEntry(calls, folder, name, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, FILE_OPEN);
  if (!entry) {
    entry = OpenEntry(calls, folder, name, FILE_READ_ATTRIBUTES, FILE_OPEN);
  }
  if (entry && IsInItsPlace(calls, entry.get().handle, folderPlace, name)) {
    ClearReadOnly(calls, entry.get().handle, InfoOf(calls, entry.get().handle));
  }
}

// Deletes the entry through a handle of its own, checked again in its place and of the kind
// that the walk saw.
void DeleteEntry(FileSystemCalls& calls, HANDLE folder, const Place& folderPlace,
                 std::wstring_view name, bool folderSeen) {
  for (std::size_t attempt = 0;; ++attempt) {
    NTSTATUS status = 0;
    const UniqueEntry entry = OpenEntry(calls, folder, name, kDeleteAccess, FILE_OPEN, 0, &status);
    DWORD error = ERROR_SHARING_VIOLATION;
    if (entry) {
      const HANDLE handle = entry.get().handle;
      if (!IsInItsPlace(calls, handle, folderPlace, name) ||
          IsFolder(InfoOf(calls, handle)) != folderSeen) {
        return;
      }
      if (DeleteThroughHandle(calls, handle)) {
        return;
      }
      error = ::GetLastError();
    } else if (status != kSharingViolation) {
      return;
    }
    if ((error != ERROR_SHARING_VIOLATION && error != ERROR_DIR_NOT_EMPTY) ||
        attempt == std::size(kRetryWaits)) {
      return;
    }
    calls.Wait(kRetryWaits[attempt]);
  }
}

// Depth-first. Outcomes are ignored: what cannot be removed stays, and the walk goes on.
void EmptyFolder(FileSystemCalls& calls, HANDLE folder, const Place& folderPlace,
                 const EntryHook& beforeEntry) {
  for (const std::wstring& name : ListEntries(calls, folder)) {
    if (beforeEntry) {
      beforeEntry(name);
    }
    RemoveEntry(calls, folder, folderPlace, name, Wanted::Any, beforeEntry);
  }
}

}  // namespace

void RemoveEntry(FileSystemCalls& calls, HANDLE folder, const Place& folderPlace,
                 std::wstring_view name, Wanted wanted, const EntryHook& beforeEntry) {
  bool folderSeen = false;
  bool readOnly = false;
  {
    const UniqueEntry entry = OpenEntry(calls, folder, name, kWalkAccess, FILE_OPEN);
    if (!entry || !IsInItsPlace(calls, entry.get().handle, folderPlace, name)) {
      return;
    }
    const HANDLE handle = entry.get().handle;
    const EntryInfo info = InfoOf(calls, handle);
    if (!IsWanted(info, wanted)) {
      return;
    }
    folderSeen = IsFolder(info);
    if (folderSeen && !IsLink(info)) {
      EmptyFolder(calls, handle, PlaceWithin(folderPlace, name), beforeEntry);
    }
    readOnly = (info.attributes & FILE_ATTRIBUTE_READONLY) != 0;
  }
  if (readOnly) {
    ClearReadOnlyMark(calls, folder, folderPlace, name);
  }
  DeleteEntry(calls, folder, folderPlace, name, folderSeen);
}

void RemoveWorkFolder(const std::wstring& folder, const EntryHook& beforeEntry,
                      FileSystemCalls& calls) {
  try {
    if (folder.empty()) {
      return;
    }
    const HeldEntry work = HoldParent(calls, folder, FILE_LIST_DIRECTORY | FILE_TRAVERSE);
    if (work.folder) {
      RemoveEntry(calls, work.folder.get().handle, work.folderPlace, work.name, Wanted::FolderOnly,
                  beforeEntry);
    }
  } catch (...) {
    // The window is closing: nothing is reported, whatever stays behind.
  }
}

void RemoveWorkFolder(const std::wstring& folder, const EntryHook& beforeEntry) {
  RemoveWorkFolder(folder, beforeEntry, SystemFileSystem());
}

void RemoveWorkFolder(const std::wstring& folder) {
  RemoveWorkFolder(folder, {}, SystemFileSystem());
}

void RemoveFileQuietly(const std::wstring& path, FileSystemCalls& calls) {
  try {
    const HeldEntry file = HoldParent(calls, path, FILE_LIST_DIRECTORY | FILE_TRAVERSE);
    if (file.folder) {
      RemoveEntry(calls, file.folder.get().handle, file.folderPlace, file.name, Wanted::FileOnly,
                  {});
    }
  } catch (...) {
    // Nothing is reported.
  }
}

void RemoveFileQuietly(const std::wstring& path) {
  RemoveFileQuietly(path, SystemFileSystem());
}
