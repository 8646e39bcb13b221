// Entries of a held folder, each opened and acted on through its own handle.
#include "flashing/win32/entry_handles_win32.h"

#include <cstddef>

namespace {

// The class and flags of the POSIX-style deletion (Windows 10 1809 and later), spelled here
// because the headers offer them only to programs that require that version.
constexpr auto kFileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr DWORD kDispositionDelete = 0x1;
constexpr DWORD kDispositionPosixSemantics = 0x2;
constexpr DWORD kDispositionIgnoreReadOnly = 0x10;

// What an older system, or a file system without POSIX deletion (FAT32, exFAT), answers for
// the class or one of its flags.
bool RefusesTheClass(DWORD error) {
  return error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED ||
         error == ERROR_INVALID_FUNCTION;
}

}  // namespace

std::wstring FullPath(const std::wstring& path) {
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) {
      return {};
    }
    const bool fits = length < full.size();
    full.resize(length);
    if (fits) {
      break;
    }
  }
  while (full.size() > 3 && full.back() == L'\\') {
    full.pop_back();
  }
  return full;
}

HeldEntry HoldParent(FileSystemCalls& calls, const std::wstring& path, ACCESS_MASK folderAccess) {
  const std::wstring full = FullPath(path);
  const std::size_t cut = full.find_last_of(L'\\');
  if (cut == std::wstring::npos || cut + 1 == full.size()) {
    return {};
  }
  UniqueEntry folder({&calls, calls.OpenPath(full.substr(0, cut + 1), folderAccess)});
  if (!folder) {
    return {};
  }
  Place place = PlaceOf(calls, folder.get().handle);
  return {std::move(folder), std::move(place), full.substr(cut + 1)};
}

UniqueEntry OpenEntry(FileSystemCalls& calls, HANDLE folder, std::wstring_view name,
                      ACCESS_MASK access, ULONG disposition, ULONG options, NTSTATUS* status) {
  HANDLE entry = INVALID_HANDLE_VALUE;
  // Synchronous handles need SYNCHRONIZE: without it the system refuses the open.
  const NTSTATUS opened =
      calls.OpenRelative(entry, folder, name, access | SYNCHRONIZE, kShareNoDelete, disposition,
                         options | FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT |
                             FILE_SYNCHRONOUS_IO_NONALERT);
  if (status != nullptr) {
    *status = opened;
  }
  return UniqueEntry({&calls, opened >= 0 ? entry : INVALID_HANDLE_VALUE});
}

namespace {

// The opened entry's full path in one form; empty when the system cannot tell.
std::wstring FinalPathIn(FileSystemCalls& calls, HANDLE entry, DWORD volumeForm) {
  const DWORD flags = FILE_NAME_NORMALIZED | volumeForm;
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        calls.FinalPathName(entry, path.data(), static_cast<DWORD>(path.size()), flags);
    if (length == 0) {
      return {};
    }
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(length);  // too small: `length` is the size it needs
  }
}

std::wstring Within(const std::wstring& folder, std::wstring_view name) {
  if (folder.empty()) {
    return {};
  }
  std::wstring place = folder;
  if (place.back() != L'\\') {
    place += L'\\';
  }
  place += name;
  return place;
}

bool SamePath(const std::wstring& a, const std::wstring& b) {
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

Place PlaceOf(FileSystemCalls& calls, HANDLE entry) {
  return {FinalPathIn(calls, entry, VOLUME_NAME_DOS), FinalPathIn(calls, entry, VOLUME_NAME_NT)};
}

Place PlaceWithin(const Place& folderPlace, std::wstring_view name) {
  return {Within(folderPlace.dos, name), Within(folderPlace.nt, name)};
}

bool IsInItsPlace(FileSystemCalls& calls, HANDLE entry, const Place& folderPlace,
                  std::wstring_view name) {
  const Place expected = PlaceWithin(folderPlace, name);
  if (!expected.dos.empty()) {
    const std::wstring actual = FinalPathIn(calls, entry, VOLUME_NAME_DOS);
    if (!actual.empty()) {
      return SamePath(actual, expected.dos);
    }
  }
  if (!expected.nt.empty()) {
    const std::wstring actual = FinalPathIn(calls, entry, VOLUME_NAME_NT);
    if (!actual.empty()) {
      return SamePath(actual, expected.nt);
    }
  }
  return false;
}

EntryInfo InfoOf(FileSystemCalls& calls, HANDLE entry) {
  FILE_BASIC_INFO basic{};
  FILE_STANDARD_INFO standard{};
  if (!calls.GetInfo(entry, FileBasicInfo, &basic, sizeof basic) ||
      !calls.GetInfo(entry, FileStandardInfo, &standard, sizeof standard)) {
    return {};
  }
  return {basic.FileAttributes, standard.NumberOfLinks};
}

bool IsLink(const EntryInfo& info) {
  return info.attributes != INVALID_FILE_ATTRIBUTES &&
         (info.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool IsFolder(const EntryInfo& info) {
  return info.attributes != INVALID_FILE_ATTRIBUTES &&
         (info.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool ClearReadOnly(FileSystemCalls& calls, HANDLE entry, const EntryInfo& info) {
  if ((info.attributes & FILE_ATTRIBUTE_READONLY) == 0) {
    return true;
  }
  if (info.links > 1) {
    return false;
  }
  // Only the marks that may be set; the folder and link bits are the entry's kind.
  constexpr DWORD kSettable = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                              FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED |
                              FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_TEMPORARY;
  FILE_BASIC_INFO basic{};  // zero times: left as they are
  basic.FileAttributes = info.attributes & kSettable;
  if (basic.FileAttributes == 0) {
    basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  }
  return calls.SetInfo(entry, FileBasicInfo, &basic, sizeof basic) != FALSE;
}

bool DeleteThroughHandle(FileSystemCalls& calls, HANDLE entry) {
  FILE_DISPOSITION_INFO_EX posix{kDispositionDelete | kDispositionPosixSemantics |
                                 kDispositionIgnoreReadOnly};
  if (calls.SetInfo(entry, kFileDispositionInfoEx, &posix, sizeof posix)) {
    return true;
  }
  if (!RefusesTheClass(::GetLastError())) {
    return false;
  }
  FILE_DISPOSITION_INFO classic{TRUE};
  return calls.SetInfo(entry, FileDispositionInfo, &classic, sizeof classic) != FALSE;
}

bool RenameWithin(FileSystemCalls& calls, HANDLE entry, HANDLE folder, std::wstring_view name) {
  return calls.Rename(entry, folder, name, false) >= 0;
}

std::vector<std::wstring> ListEntries(FileSystemCalls& calls, HANDLE folder) {
  std::vector<std::wstring> names;
  alignas(LONGLONG) std::byte buffer[64 * 1024];
  // The listing classes that every system since Vista knows.
  FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
  while (calls.GetInfo(folder, kind, buffer, sizeof buffer)) {
    kind = FileIdBothDirectoryInfo;
    for (std::size_t offset = 0;;) {
      const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer + offset);
      const std::wstring_view name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") {
        names.emplace_back(name);
      }
      if (entry->NextEntryOffset == 0) {
        break;
      }
      offset += entry->NextEntryOffset;
    }
  }
  return names;
}
