// The system's own file-system calls behind the FileSystemCalls table.
#include "flashing/win32/file_system_calls_win32.h"

#include <aclapi.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace {

class SystemCalls final : public FileSystemCalls {
 public:
  DWORD GetAttributes(const std::wstring& path) override {
    return ::GetFileAttributesW(path.c_str());
  }
  BOOL CreateFolder(const std::wstring& path, SECURITY_ATTRIBUTES* security) override {
    return ::CreateDirectoryW(path.c_str(), security);
  }
  HANDLE OpenPath(const std::wstring& path, ACCESS_MASK access) override {
    return ::CreateFileW(path.c_str(), access,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  }
  NTSTATUS OpenRelative(HANDLE& entry, HANDLE folder, std::wstring_view name, ACCESS_MASK access,
                        ULONG share, ULONG disposition, ULONG options) override {
    UNICODE_STRING ntName{};
    ntName.Buffer = const_cast<PWSTR>(name.data());
    ntName.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    ntName.MaximumLength = ntName.Length;
    OBJECT_ATTRIBUTES attributes{};
    InitializeObjectAttributes(&attributes, &ntName, OBJ_CASE_INSENSITIVE, folder, nullptr);
    IO_STATUS_BLOCK status{};
    return ::NtCreateFile(&entry, access, &attributes, &status, nullptr, FILE_ATTRIBUTE_NORMAL,
                          share, disposition, options, nullptr, 0);
  }
  BOOL GetInfo(HANDLE entry, FILE_INFO_BY_HANDLE_CLASS kind, void* buffer, DWORD size) override {
    return ::GetFileInformationByHandleEx(entry, kind, buffer, size);
  }
  BOOL SetInfo(HANDLE entry, FILE_INFO_BY_HANDLE_CLASS kind, void* buffer, DWORD size) override {
    return ::SetFileInformationByHandle(entry, kind, buffer, size);
  }
  NTSTATUS Rename(HANDLE entry, HANDLE folder, std::wstring_view name,
                  bool replaceIfExists) override {
    const std::size_t nameBytes = name.size() * sizeof(wchar_t);
    std::vector<std::byte> buffer(sizeof(FILE_RENAME_INFORMATION) + nameBytes);
    auto* rename = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
    rename->ReplaceIfExists = replaceIfExists ? TRUE : FALSE;
    rename->RootDirectory = folder;
    rename->FileNameLength = static_cast<ULONG>(nameBytes);
    std::copy_n(reinterpret_cast<const std::byte*>(name.data()), nameBytes,
                reinterpret_cast<std::byte*>(rename->FileName));
    IO_STATUS_BLOCK status{};
    return ::NtSetInformationFile(entry, &status, rename, static_cast<ULONG>(buffer.size()),
                                  FileRenameInformation);
  }
  DWORD FinalPathName(HANDLE entry, wchar_t* buffer, DWORD size, DWORD flags) override {
    return ::GetFinalPathNameByHandleW(entry, buffer, size, flags);
  }
  BOOL Write(HANDLE file, const void* data, DWORD size, DWORD& written) override {
    return ::WriteFile(file, data, size, &written, nullptr);
  }
  DWORD GetOwnerAndDacl(HANDLE entry, PSID& owner, PACL& dacl,
                        PSECURITY_DESCRIPTOR& descriptor) override {
    return ::GetSecurityInfo(entry, SE_FILE_OBJECT,
                             OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                             nullptr, &dacl, nullptr, &descriptor);
  }
  BOOL GetVolumeFlags(HANDLE entry, DWORD& flags) override {
    return ::GetVolumeInformationByHandleW(entry, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0);
  }
  void Wait(DWORD milliseconds) override { ::Sleep(milliseconds); }
  void Close(HANDLE entry) override { ::CloseHandle(entry); }
};

}  // namespace

FileSystemCalls& SystemFileSystem() {
  static SystemCalls calls;
  return calls;
}
