// A file system in memory behind FileSystemCalls that answers as Microsoft documents Windows
// answering where Wine answers otherwise: older versions and other file systems, volumes
// without a drive-letter name, files that other programs hold, a disk that fills, owners and
// DACLs. Small on purpose: it holds only what the work folder's calls reach.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "flashing/win32/file_system_calls_win32.h"

// What one system and file system accept.
struct SystemProfile {
  const char* name;
  bool fullDirectoryClasses;   // FileFullDirectory(Restart)Info
  DWORD posixDeletionRefusal;  // the error FileDispositionInfoEx gets; 0 where it is taken
  bool persistentAcls;         // owners and DACLs kept on disk
  bool dosName;                // the mount manager gave the volume a drive-letter name
};

class StrictFileSystem final : public FileSystemCalls {
 public:
  // One volume "C:" of `capacity` bytes whose root this user owns. `user` is a SID's text.
  StrictFileSystem(const SystemProfile& profile, std::uint64_t capacity, std::wstring user);

  // Set-up. An empty `sddl` takes the folder's DACL with this user as owner.
  void AddFolder(const std::wstring& path, const std::wstring& sddl = {});
  void AddFile(const std::wstring& path, const std::string& data, DWORD attributes = 0,
               const std::wstring& sddl = {});
  // Another program's handle on an entry; with `lettingGo`, it closes it at the first wait of
  // the program.
  void HoldOpen(const std::wstring& path, ACCESS_MASK access, ULONG share, bool lettingGo = false);

  // What a test reads afterwards.
  bool Exists(const std::wstring& path) const;
  std::optional<std::string> Content(const std::wstring& path) const;
  std::vector<std::wstring> NamesIn(const std::wstring& folder) const;
  std::wstring SecurityOf(const std::wstring& path) const;  // "O:<owner>D:<dacl>"
  // Calls that Windows refuses as malformed for this system, whatever the disk holds.
  const std::vector<std::string>& Misuses() const { return misuses_; }

  DWORD GetAttributes(const std::wstring& path) override;
  BOOL CreateFolder(const std::wstring& path, SECURITY_ATTRIBUTES* security) override;
  HANDLE OpenPath(const std::wstring& path, ACCESS_MASK access) override;
  NTSTATUS OpenRelative(HANDLE& entry, HANDLE folder, std::wstring_view name, ACCESS_MASK access,
                        ULONG share, ULONG disposition, ULONG options) override;
  BOOL GetInfo(HANDLE entry, FILE_INFO_BY_HANDLE_CLASS kind, void* buffer, DWORD size) override;
  BOOL SetInfo(HANDLE entry, FILE_INFO_BY_HANDLE_CLASS kind, void* buffer, DWORD size) override;
  NTSTATUS Rename(HANDLE entry, HANDLE folder, std::wstring_view name,
                  bool replaceIfExists) override;
  DWORD FinalPathName(HANDLE entry, wchar_t* buffer, DWORD size, DWORD flags) override;
  BOOL Write(HANDLE file, const void* data, DWORD size, DWORD& written) override;
  DWORD GetOwnerAndDacl(HANDLE entry, PSID& owner, PACL& dacl,
                        PSECURITY_DESCRIPTOR& descriptor) override;
  BOOL GetVolumeFlags(HANDLE entry, DWORD& flags) override;
  void Wait(DWORD milliseconds) override;
  void Close(HANDLE entry) override;

 private:
  struct Node {
    bool folder = false;
    DWORD attributes = 0;
    std::string data;
    std::wstring sddl;
    std::wstring path;  // empty once its name is gone
    bool deletePending = false;
  };
  struct Open {
    int node;
    ACCESS_MASK access;
    ULONG share;
    bool listed = false;
    bool lettingGo = false;
  };

  static std::wstring Key(std::wstring path);
  static std::wstring ParentOf(const std::wstring& path);
  Node* Find(const std::wstring& path);
  const Node* Find(const std::wstring& path) const;
  bool HasChildren(const std::wstring& path) const;
  ACCESS_MASK Granted(const Node& node) const;
  bool Allows(const Node& node, ACCESS_MASK access) const;
  bool SharingConflicts(int node, ACCESS_MASK access, ULONG share) const;
  std::wstring InheritedSddl(const Node& parent) const;
  int AddNode(const std::wstring& path, bool folder, const std::wstring& sddl);
  HANDLE NewHandle(int node, ACCESS_MASK access, ULONG share);
  Open* OpenOf(HANDLE entry);
  void Unlink(Node& node);
  void FreeWhenUnused(int node);
  std::uint64_t Used() const;
  BOOL List(Open& open, FILE_INFO_BY_HANDLE_CLASS kind, void* buffer, DWORD size);
  BOOL Fail(DWORD error) const;
  void Misuse(const std::string& what);

  SystemProfile profile_;
  std::uint64_t capacity_;
  std::wstring user_;
  std::map<int, Node> nodes_;
  std::map<std::wstring, int> names_;  // by Key()
  std::map<HANDLE, Open> handles_;
  int nextNode_ = 1;
  std::uintptr_t nextHandle_ = 0x1000;
  std::vector<std::string> misuses_;
};
