// Entries of a held folder, each opened and acted on through its own handle: the open relative
// to the folder, the place check, the listing, the read-only mark, the deletion and the rename.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "flashing/win32/file_system_calls_win32.h"

// The full path, without its trailing backslashes; empty when the system cannot make one.
std::wstring FullPath(const std::wstring& path);

// Without FILE_SHARE_DELETE nobody can rename or replace an entry while it is held open.
inline constexpr ULONG kShareNoDelete = FILE_SHARE_READ | FILE_SHARE_WRITE;

// Where the system places an opened entry: its full path in the drive-letter form and in the
// device form, each empty when the system cannot tell. A volume that the mount manager does
// not know (a RAM disk) has no drive-letter form; one that Wine does not know (a tmpfs mounted
// inside a drive) has no device form.
struct Place {
  std::wstring dos;
  std::wstring nt;
};

// The folder that holds the entry at a path, held open, with its place and the entry's name:
// every step on the entry is then made relative to the held folder.
struct HeldEntry {
  UniqueEntry folder;
  Place folderPlace;
  std::wstring name;
};

// Empty when the path names no folder's entry (a drive's root, say) or its folder cannot be
// opened. Links on the way to the folder are the user's own layout and are followed.
HeldEntry HoldParent(FileSystemCalls& calls, const std::wstring& path, ACCESS_MASK folderAccess);

// Opens the entry `name` of the held folder as itself: a link is opened as the link, and
// nothing can swap the folder between the name's lookup and the open. `status` gets the
// system's answer.
UniqueEntry OpenEntry(FileSystemCalls& calls, HANDLE folder, std::wstring_view name,
                      ACCESS_MASK access, ULONG disposition, ULONG options = 0,
                      NTSTATUS* status = nullptr);

// The opened entry's place in both forms.
Place PlaceOf(FileSystemCalls& calls, HANDLE entry);

// Wine follows a Unix symbolic link even when asked to open the link itself, and deleting
// through such a handle deletes what it points to. An entry is acted on only when the system
// places the opened handle at the entry's own name in its folder, compared in the first form
// that both places have; when they have none the entry is left where it is.
bool IsInItsPlace(FileSystemCalls& calls, HANDLE entry, const Place& folderPlace,
                  std::wstring_view name);

// The place of the entry `name` in the folder at `folderPlace`.
Place PlaceWithin(const Place& folderPlace, std::wstring_view name);

struct EntryInfo {
  DWORD attributes = INVALID_FILE_ATTRIBUTES;
  DWORD links = 0;
};
EntryInfo InfoOf(FileSystemCalls& calls, HANDLE entry);
bool IsLink(const EntryInfo& info);
bool IsFolder(const EntryInfo& info);

// Windows refuses to delete a read-only entry. A file with other names shares its attributes
// with them: its mark is kept. True when the entry is no longer marked read-only.
bool ClearReadOnly(FileSystemCalls& calls, HANDLE entry, const EntryInfo& info);

// The entry's name goes: at once where the system and its file system delete as POSIX does
// (other programs' handles keep the file, not the name), otherwise when the last handle
// closes. A link goes as the link. False with the system's error as the last error.
bool DeleteThroughHandle(FileSystemCalls& calls, HANDLE entry);

// The entry takes `name` in the held folder, which must not hold that name already.
bool RenameWithin(FileSystemCalls& calls, HANDLE entry, HANDLE folder, std::wstring_view name);

// The names in the held folder, "." and ".." left out. The whole listing is read before any
// entry is touched.
std::vector<std::wstring> ListEntries(FileSystemCalls& calls, HANDLE folder);
