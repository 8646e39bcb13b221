// The file-system calls of the work folder, the extraction and the removal, as one table: the
// real calls by default, and in the tests a double that behaves as Windows documents where
// Wine does not (older versions, other file systems, other programs holding files).
#pragma once

#include <windows.h>

#include <winternl.h>

#include <string>
#include <string_view>

#include "win32/unique_handle.h"

class FileSystemCalls {
 public:
  virtual ~FileSystemCalls() = default;

  // GetFileAttributesW.
  virtual DWORD GetAttributes(const std::wstring& path) = 0;
  // CreateDirectoryW; `security` may be null.
  virtual BOOL CreateFolder(const std::wstring& path, SECURITY_ATTRIBUTES* security) = 0;
  // CreateFileW with OPEN_EXISTING, every sharing and FILE_FLAG_BACKUP_SEMANTICS: links on the
  // way are followed. INVALID_HANDLE_VALUE when it fails.
  virtual HANDLE OpenPath(const std::wstring& path, ACCESS_MASK access) = 0;
  // NtCreateFile for `name` relative to the held `folder`.
  virtual NTSTATUS OpenRelative(HANDLE& entry, HANDLE folder, std::wstring_view name,
                                ACCESS_MASK access, ULONG share, ULONG disposition,
                                ULONG options) = 0;
  // GetFileInformationByHandleEx.
  virtual BOOL GetInfo(HANDLE entry, FILE_INFO_BY_HANDLE_CLASS kind, void* buffer, DWORD size) = 0;
  // SetFileInformationByHandle.
  virtual BOOL SetInfo(HANDLE entry, FILE_INFO_BY_HANDLE_CLASS kind, void* buffer, DWORD size) = 0;
  // NtSetInformationFile with FileRenameInformation: the entry takes `name` in the held
  // `folder`.
  virtual NTSTATUS Rename(HANDLE entry, HANDLE folder, std::wstring_view name,
                          bool replaceIfExists) = 0;
  // GetFinalPathNameByHandleW.
  virtual DWORD FinalPathName(HANDLE entry, wchar_t* buffer, DWORD size, DWORD flags) = 0;
  // WriteFile, synchronous.
  virtual BOOL Write(HANDLE file, const void* data, DWORD size, DWORD& written) = 0;
  // GetSecurityInfo for the owner and the DACL; the descriptor is freed with LocalFree.
  virtual DWORD GetOwnerAndDacl(HANDLE entry, PSID& owner, PACL& dacl,
                                PSECURITY_DESCRIPTOR& descriptor) = 0;
  // GetVolumeInformationByHandleW for the file system's flags alone.
  virtual BOOL GetVolumeFlags(HANDLE entry, DWORD& flags) = 0;
  // Sleep: the short wait before another try on an entry that another program holds.
  virtual void Wait(DWORD milliseconds) = 0;
  // CloseHandle.
  virtual void Close(HANDLE entry) = 0;
};

// The system's own calls.
FileSystemCalls& SystemFileSystem();

// A handle together with the table that made it and closes it.
struct CallsHandle {
  FileSystemCalls* calls = nullptr;
  HANDLE handle = INVALID_HANDLE_VALUE;
  friend bool operator==(const CallsHandle& a, const CallsHandle& b) {
    return a.handle == b.handle;
  }
};

struct CallsHandleTraits {
  using Handle = CallsHandle;
  static Handle Invalid() noexcept { return {}; }
  static void Close(Handle h) noexcept { h.calls->Close(h.handle); }
};

// An entry or a folder opened through a FileSystemCalls table.
using UniqueEntry = UniqueAny<CallsHandleTraits>;
