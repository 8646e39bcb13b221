// The in-memory file system that answers as Windows documents. Each rule cites its page.
#include "strict_file_system_win32.h"

#include <sddl.h>

#include <algorithm>
#include <cwctype>

#include "win32/unique_handle.h"

namespace {

constexpr NTSTATUS kSuccess = 0;
constexpr NTSTATUS kInvalidParameter = static_cast<NTSTATUS>(0xC000000DL);
constexpr NTSTATUS kAccessDenied = static_cast<NTSTATUS>(0xC0000022L);
constexpr NTSTATUS kNameCollision = static_cast<NTSTATUS>(0xC0000035L);
constexpr NTSTATUS kNameNotFound = static_cast<NTSTATUS>(0xC0000034L);
constexpr NTSTATUS kSharingViolation = static_cast<NTSTATUS>(0xC0000043L);
constexpr NTSTATUS kDeletePending = static_cast<NTSTATUS>(0xC0000056L);
constexpr NTSTATUS kIsADirectory = static_cast<NTSTATUS>(0xC00000BAL);
constexpr auto kDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr ACCESS_MASK kDataAccess =
    FILE_READ_DATA | FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_EXECUTE | DELETE;

std::wstring SidText(PSID sid) {
  LPWSTR text = nullptr;
  if (!::ConvertSidToStringSidW(sid, &text)) {
    return {};
  }
  const UniqueAny<LocalMemoryTraits> held(text);
  return text;
}

// Appends one directory entry of the given structure; false when it does not fit.
template <typename Info>
bool AppendEntry(std::byte* buffer, DWORD size, DWORD& used, Info*& last, std::wstring_view name,
                 DWORD attributes) {
  const DWORD start = (used + 7) & ~DWORD{7};
  const DWORD length = static_cast<DWORD>(offsetof(Info, FileName) + name.size() * 2);
  if (start + length > size) {
    return false;
  }
  auto* info = reinterpret_cast<Info*>(buffer + start);
  std::fill_n(buffer + start, length, std::byte{0});
  info->FileAttributes = attributes;
  info->FileNameLength = static_cast<DWORD>(name.size() * 2);
  std::copy(name.begin(), name.end(), info->FileName);
  if (last != nullptr) {
    last->NextEntryOffset =
        static_cast<DWORD>(reinterpret_cast<std::byte*>(info) - reinterpret_cast<std::byte*>(last));
  }
  last = info;
  used = start + length;
  return true;
}

}  // namespace

StrictFileSystem::StrictFileSystem(const SystemProfile& profile, std::uint64_t capacity,
                                   std::wstring user)
    : profile_(profile), capacity_(capacity), user_(std::move(user)) {
  AddNode(L"C:", true,
          L"O:" + user_ + L"D:(A;OICI;FA;;;" + user_ + L")(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)");
}

// ---- Set-up and inspection -------------------------------------------------------------------

void StrictFileSystem::AddFolder(const std::wstring& path, const std::wstring& sddl) {
  AddNode(path, true, sddl.empty() ? InheritedSddl(*Find(ParentOf(path))) : sddl);
}

void StrictFileSystem::AddFile(const std::wstring& path, const std::string& data, DWORD attributes,
                               const std::wstring& sddl) {
  Node& node =
      nodes_[AddNode(path, false, sddl.empty() ? InheritedSddl(*Find(ParentOf(path))) : sddl)];
  node.data = data;
  node.attributes = attributes;
}

void StrictFileSystem::HoldOpen(const std::wstring& path, ACCESS_MASK access, ULONG share,
                                bool lettingGo) {
  handles_[NewHandle(names_.at(Key(path)), access, share)].lettingGo = lettingGo;
}

bool StrictFileSystem::Exists(const std::wstring& path) const {
  return Find(path) != nullptr;
}

std::optional<std::string> StrictFileSystem::Content(const std::wstring& path) const {
  const Node* node = Find(path);
  return node != nullptr && !node->folder ? std::optional(node->data) : std::nullopt;
}

std::vector<std::wstring> StrictFileSystem::NamesIn(const std::wstring& folder) const {
  std::vector<std::wstring> names;
  const std::wstring parent = Key(folder);
  for (const auto& [key, id] : names_) {
    if (ParentOf(key) == parent) {
      const std::wstring& path = nodes_.at(id).path;
      names.push_back(path.substr(path.find_last_of(L'\\') + 1));
    }
  }
  return names;
}

std::wstring StrictFileSystem::SecurityOf(const std::wstring& path) const {
  const Node* node = Find(path);
  return node != nullptr ? node->sddl : std::wstring();
}

// ---- The calls -------------------------------------------------------------------------------

DWORD StrictFileSystem::GetAttributes(const std::wstring& path) {
  const Node* node = Find(path);
  if (node == nullptr) {
    return Fail(ERROR_FILE_NOT_FOUND), INVALID_FILE_ATTRIBUTES;
  }
  // DeleteFileW (fileapi.h): while a deletion is pending, opening the file fails with
  // ERROR_ACCESS_DENIED.
  if (node->deletePending) {
    return Fail(ERROR_ACCESS_DENIED), INVALID_FILE_ATTRIBUTES;
  }
  return node->attributes | (node->folder ? FILE_ATTRIBUTE_DIRECTORY : 0) |
         (node->attributes == 0 && !node->folder ? FILE_ATTRIBUTE_NORMAL : 0);
}

BOOL StrictFileSystem::CreateFolder(const std::wstring& path, SECURITY_ATTRIBUTES* security) {
  const Node* parent = Find(ParentOf(path));
  if (parent == nullptr) {
    return Fail(ERROR_PATH_NOT_FOUND);
  }
  if (Find(path) != nullptr) {
    return Fail(ERROR_ALREADY_EXISTS);
  }
  // File Security and Access Rights: making a folder needs FILE_ADD_SUBDIRECTORY on its parent.
  if (!Allows(*parent, FILE_ADD_SUBDIRECTORY)) {
    return Fail(ERROR_ACCESS_DENIED);
  }
  // CreateDirectoryW: a descriptor given is the folder's; without one it inherits its parent's
  // (ACE inheritance), and the creator owns it.
  std::wstring sddl = InheritedSddl(*parent);
  if (security != nullptr && security->lpSecurityDescriptor != nullptr) {
    LPWSTR text = nullptr;
    if (::ConvertSecurityDescriptorToStringSecurityDescriptorW(
            security->lpSecurityDescriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text,
            nullptr)) {
      const UniqueAny<LocalMemoryTraits> held(text);
      sddl = L"O:" + user_ + text;
    }
  }
  AddNode(path, true, sddl);
  return TRUE;
}

HANDLE StrictFileSystem::OpenPath(const std::wstring& path, ACCESS_MASK access) {
  const auto found = names_.find(Key(path));
  if (found == names_.end()) {
    return Fail(ERROR_FILE_NOT_FOUND), INVALID_HANDLE_VALUE;
  }
  const Node& node = nodes_.at(found->second);
  if (node.deletePending || !Allows(node, access)) {
    return Fail(ERROR_ACCESS_DENIED), INVALID_HANDLE_VALUE;
  }
  constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  if (SharingConflicts(found->second, access, kShareAll)) {
    return Fail(ERROR_SHARING_VIOLATION), INVALID_HANDLE_VALUE;
  }
  return NewHandle(found->second, access, kShareAll);
}

NTSTATUS StrictFileSystem::OpenRelative(HANDLE& entry, HANDLE folder, std::wstring_view name,
                                        ACCESS_MASK access, ULONG share, ULONG disposition,
                                        ULONG options) {
  // NtCreateFile (ntifs.h), CreateOptions: FILE_SYNCHRONOUS_IO_ALERT and _NONALERT require
  // SYNCHRONIZE in DesiredAccess; without it the call returns STATUS_INVALID_PARAMETER.
  if ((options & (FILE_SYNCHRONOUS_IO_ALERT | FILE_SYNCHRONOUS_IO_NONALERT)) != 0 &&
      (access & SYNCHRONIZE) == 0) {
    Misuse("NtCreateFile: a synchronous open without SYNCHRONIZE");
    return kInvalidParameter;
  }
  const Open* held = OpenOf(folder);
  if (held == nullptr || !nodes_.at(held->node).folder) {
    return kInvalidParameter;
  }
  const std::wstring parentPath = nodes_.at(held->node).path;
  const std::wstring path = parentPath + L"\\" + std::wstring(name);
  const auto found = names_.find(Key(path));
  if (found == names_.end()) {
    if (disposition != FILE_CREATE) {
      return kNameNotFound;
    }
    // File Security and Access Rights: a new file needs FILE_ADD_FILE on its folder.
    if (!Allows(nodes_.at(held->node), FILE_ADD_FILE)) {
      return kAccessDenied;
    }
    entry = NewHandle(AddNode(path, false, InheritedSddl(nodes_.at(held->node))), access, share);
    return kSuccess;
  }
  const Node& node = nodes_.at(found->second);
  // NtCreateFile: STATUS_DELETE_PENDING for a file whose deletion waits for its last handle.
  if (node.deletePending) {
    return kDeletePending;
  }
  if (disposition == FILE_CREATE) {
    return kNameCollision;
  }
  if ((options & FILE_NON_DIRECTORY_FILE) != 0 && node.folder) {
    return kIsADirectory;
  }
  // CreateFileW: a read-only file refuses to be opened for writing (ERROR_ACCESS_DENIED).
  const bool writesData = (access & (FILE_WRITE_DATA | FILE_APPEND_DATA)) != 0;
  if (!Allows(node, access) || ((node.attributes & FILE_ATTRIBUTE_READONLY) != 0 && writesData)) {
    return kAccessDenied;
  }
  if (SharingConflicts(found->second, access, share)) {
    return kSharingViolation;
  }
  entry = NewHandle(found->second, access, share);
  return kSuccess;
}

BOOL StrictFileSystem::GetInfo(HANDLE entry, FILE_INFO_BY_HANDLE_CLASS kind, void* buffer,
                               DWORD size) {
  Open* open = OpenOf(entry);
  if (open == nullptr) {
    return Fail(ERROR_INVALID_HANDLE);
  }
  const Node& node = nodes_.at(open->node);
  switch (kind) {
    case FileBasicInfo: {
      auto* basic = static_cast<FILE_BASIC_INFO*>(buffer);
      *basic = {};
      basic->FileAttributes = node.attributes | (node.folder ? FILE_ATTRIBUTE_DIRECTORY : 0);
      if (basic->FileAttributes == 0) {
        basic->FileAttributes = FILE_ATTRIBUTE_NORMAL;
      }
      return TRUE;
    }
    case FileStandardInfo: {
      auto* standard = static_cast<FILE_STANDARD_INFO*>(buffer);
      *standard = {};
      standard->EndOfFile.QuadPart = static_cast<LONGLONG>(node.data.size());
      standard->NumberOfLinks = node.path.empty() ? 0 : 1;
      standard->DeletePending = node.deletePending;
      standard->Directory = node.folder;
      return TRUE;
    }
    case FileFullDirectoryInfo:
    case FileFullDirectoryRestartInfo:
      // FILE_INFO_BY_HANDLE_CLASS (minwinbase.h): FileFullDirectoryInfo and its restart class
      // are supported from Windows 8 on; FileIdBothDirectory(Restart)Info from Vista on.
      if (!profile_.fullDirectoryClasses) {
        Misuse("GetFileInformationByHandleEx: a listing class this Windows does not know");
        return Fail(ERROR_INVALID_PARAMETER);
      }
      [[fallthrough]];
    case FileIdBothDirectoryInfo:
    case FileIdBothDirectoryRestartInfo:
      return List(*open, kind, buffer, size);
    default:
      return Fail(ERROR_INVALID_PARAMETER);
  }
}

BOOL StrictFileSystem::List(Open& open, FILE_INFO_BY_HANDLE_CLASS kind, void* buffer, DWORD size) {
  // File Access Rights Constants: listing a folder needs FILE_LIST_DIRECTORY.
  if ((open.access & FILE_LIST_DIRECTORY) == 0) {
    return Fail(ERROR_ACCESS_DENIED);
  }
  if (kind == FileIdBothDirectoryRestartInfo || kind == FileFullDirectoryRestartInfo) {
    open.listed = false;
  }
  if (open.listed) {
    return Fail(ERROR_NO_MORE_FILES);
  }
  open.listed = true;
  // A name whose deletion is pending is still listed until its last handle closes.
  std::vector<std::pair<std::wstring, DWORD>> entries = {{L".", FILE_ATTRIBUTE_DIRECTORY},
                                                         {L"..", FILE_ATTRIBUTE_DIRECTORY}};
  const std::wstring folderPath = nodes_.at(open.node).path;
  for (const std::wstring& name : NamesIn(folderPath)) {
    const Node& child = *Find(folderPath + L"\\" + name);
    entries.emplace_back(name, child.attributes | (child.folder ? FILE_ATTRIBUTE_DIRECTORY : 0));
  }
  auto* bytes = static_cast<std::byte*>(buffer);
  DWORD used = 0;
  FILE_ID_BOTH_DIR_INFO* lastBoth = nullptr;
  FILE_FULL_DIR_INFO* lastFull = nullptr;
  for (const auto& [name, attributes] : entries) {
    const bool fits = (kind == FileIdBothDirectoryInfo || kind == FileIdBothDirectoryRestartInfo)
                          ? AppendEntry(bytes, size, used, lastBoth, name, attributes)
                          : AppendEntry(bytes, size, used, lastFull, name, attributes);
    if (!fits) {
      return Fail(ERROR_MORE_DATA);  // the work folder's few names always fit here
    }
  }
  return TRUE;
}

BOOL StrictFileSystem::SetInfo(HANDLE entry, FILE_INFO_BY_HANDLE_CLASS kind, void* buffer, DWORD) {
  Open* open = OpenOf(entry);
  if (open == nullptr) {
    return Fail(ERROR_INVALID_HANDLE);
  }
  Node& node = nodes_.at(open->node);
  if (kind == FileBasicInfo) {
    // FILE_BASIC_INFO through SetFileInformationByHandle needs FILE_WRITE_ATTRIBUTES.
    if ((open->access & FILE_WRITE_ATTRIBUTES) == 0) {
      return Fail(ERROR_ACCESS_DENIED);
    }
    const DWORD attributes = static_cast<FILE_BASIC_INFO*>(buffer)->FileAttributes;
    if (attributes != 0) {
      node.attributes = attributes & ~DWORD{FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_DIRECTORY};
    }
    return TRUE;
  }
  bool posix = false;
  bool ignoreReadOnly = false;
  if (kind == kDispositionInfoEx) {
    // FILE_DISPOSITION_INFO_EX: Windows 10 1809 on file systems that support POSIX deletion
    // (NTFS); Windows 7 does not know the class, FAT32 and exFAT refuse it.
    if (profile_.posixDeletionRefusal != 0) {
      return Fail(profile_.posixDeletionRefusal);
    }
    const DWORD flags = static_cast<FILE_DISPOSITION_INFO_EX*>(buffer)->Flags;
    if ((flags & 0x1) == 0) {
      return TRUE;
    }
    posix = (flags & 0x2) != 0;
    ignoreReadOnly = (flags & 0x10) != 0;
  } else if (kind != FileDispositionInfo) {
    return Fail(ERROR_INVALID_PARAMETER);
  } else if (!static_cast<FILE_DISPOSITION_INFO*>(buffer)->DeleteFile) {
    node.deletePending = false;
    return TRUE;
  }
  // FILE_DISPOSITION_INFO: needs DELETE access; a read-only file gives STATUS_CANNOT_DELETE
  // (ERROR_ACCESS_DENIED); RemoveDirectoryW: a folder that is not empty, ERROR_DIR_NOT_EMPTY.
  if ((open->access & DELETE) == 0 ||
      ((node.attributes & FILE_ATTRIBUTE_READONLY) != 0 && !ignoreReadOnly)) {
    return Fail(ERROR_ACCESS_DENIED);
  }
  if (node.folder && HasChildren(node.path)) {
    return Fail(ERROR_DIR_NOT_EMPTY);
  }
  // FILE_DISPOSITION_INFO_EX: with POSIX semantics the name goes at once and the handles
  // still open keep the file; the classic deletion waits for the last handle to close.
  if (posix) {
    Unlink(node);
  } else {
    node.deletePending = true;
  }
  return TRUE;
}

NTSTATUS StrictFileSystem::Rename(HANDLE entry, HANDLE folder, std::wstring_view name,
                                  bool replaceIfExists) {
  Open* open = OpenOf(entry);
  const Open* held = OpenOf(folder);
  if (open == nullptr || held == nullptr) {
    return kInvalidParameter;
  }
  // FILE_RENAME_INFORMATION: the handle needs DELETE; the new folder FILE_ADD_FILE.
  if ((open->access & DELETE) == 0 || !Allows(nodes_.at(held->node), FILE_ADD_FILE)) {
    return kAccessDenied;
  }
  Node& node = nodes_.at(open->node);
  const std::wstring path = nodes_.at(held->node).path + L"\\" + std::wstring(name);
  if (const auto found = names_.find(Key(path)); found != names_.end()) {
    Node& target = nodes_.at(found->second);
    const bool targetOpen = std::any_of(handles_.begin(), handles_.end(), [&](const auto& h) {
      return h.second.node == found->second;
    });
    // MoveFileExW and FILE_RENAME_INFORMATION: no replacing without ReplaceIfExists; never a
    // folder, a read-only file (FILE_RENAME_IGNORE_READONLY_ATTRIBUTE aside) or an open file.
    if (!replaceIfExists) {
      return kNameCollision;
    }
    if (target.folder || (target.attributes & FILE_ATTRIBUTE_READONLY) != 0 || targetOpen) {
      return kAccessDenied;
    }
    Unlink(target);
    FreeWhenUnused(found->second);
  }
  names_.erase(Key(node.path));
  node.path = path;
  names_[Key(path)] = open->node;
  return kSuccess;
}

DWORD StrictFileSystem::FinalPathName(HANDLE entry, wchar_t* buffer, DWORD size, DWORD flags) {
  const Open* open = OpenOf(entry);
  if (open == nullptr || nodes_.at(open->node).path.empty()) {
    return Fail(ERROR_FILE_NOT_FOUND), 0u;
  }
  const std::wstring& path = nodes_.at(open->node).path;
  const std::wstring inVolume = path.size() == 2 ? L"\\" : path.substr(2);  // after "C:"
  std::wstring result;
  if ((flags & VOLUME_NAME_NT) != 0) {
    result = (profile_.dosName ? L"\\Device\\HarddiskVolume3" : L"\\Device\\ImDisk0") + inVolume;
  } else if ((flags & (VOLUME_NAME_GUID | VOLUME_NAME_NONE)) == 0) {
    // GetFinalPathNameByHandleW with VOLUME_NAME_DOS fails on a volume that the mount manager
    // does not know (rust-lang/rust#79449: ERROR_PATH_NOT_FOUND on an ImDisk RAM disk).
    if (!profile_.dosName) {
      return Fail(ERROR_PATH_NOT_FOUND), 0u;
    }
    result = L"\\\\?\\C:" + inVolume;
  } else {
    return Fail(ERROR_INVALID_PARAMETER), 0u;
  }
  // GetFinalPathNameByHandleW: a buffer too small gets the size needed, its NUL included.
  if (size <= result.size()) {
    return static_cast<DWORD>(result.size() + 1);
  }
  std::copy(result.begin(), result.end(), buffer);
  buffer[result.size()] = L'\0';
  return static_cast<DWORD>(result.size());
}

BOOL StrictFileSystem::Write(HANDLE file, const void* data, DWORD size, DWORD& written) {
  written = 0;
  Open* open = OpenOf(file);
  if (open == nullptr || (open->access & FILE_WRITE_DATA) == 0) {
    return Fail(ERROR_ACCESS_DENIED);
  }
  // WriteFile: ERROR_DISK_FULL when the volume has no room left.
  if (Used() + size > capacity_) {
    return Fail(ERROR_DISK_FULL);
  }
  nodes_.at(open->node).data.append(static_cast<const char*>(data), size);
  written = size;
  return TRUE;
}

DWORD StrictFileSystem::GetOwnerAndDacl(HANDLE entry, PSID& owner, PACL& dacl,
                                        PSECURITY_DESCRIPTOR& descriptor) {
  const Open* open = OpenOf(entry);
  // GetSecurityInfo: reading the owner and the DACL needs READ_CONTROL.
  if (open == nullptr || (open->access & READ_CONTROL) == 0) {
    return ERROR_ACCESS_DENIED;
  }
  // Security Descriptors (file systems): FAT keeps none. A descriptor owned by Everyone with no
  // DACL stands for that here: no owner to trust, nobody kept out.
  const std::wstring sddl =
      profile_.persistentAcls ? nodes_.at(open->node).sddl : L"O:WDD:NO_ACCESS_CONTROL";
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
    return ::GetLastError();
  }
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  ::GetSecurityDescriptorOwner(descriptor, &owner, &defaulted);
  ::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
  if (!present) {
    dacl = nullptr;
  }
  return ERROR_SUCCESS;
}

BOOL StrictFileSystem::GetVolumeFlags(HANDLE entry, DWORD& flags) {
  if (OpenOf(entry) == nullptr) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // GetVolumeInformationByHandleW: FILE_PERSISTENT_ACLS where the file system keeps and
  // enforces ACLs (NTFS), not on FAT32 or exFAT.
  flags = FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK |
          (profile_.persistentAcls ? FILE_PERSISTENT_ACLS : 0);
  return TRUE;
}

void StrictFileSystem::Wait(DWORD) {
  for (auto it = handles_.begin(); it != handles_.end();) {
    const auto next = std::next(it);
    if (it->second.lettingGo) {
      Close(it->first);
    }
    it = next;
  }
}

void StrictFileSystem::Close(HANDLE entry) {
  const auto found = handles_.find(entry);
  if (found == handles_.end()) {
    Misuse("CloseHandle: a handle that is not open");
    return;
  }
  const int node = found->second.node;
  handles_.erase(found);
  FreeWhenUnused(node);
}

// ---- The double's own bookkeeping ------------------------------------------------------------

std::wstring StrictFileSystem::Key(std::wstring path) {
  while (path.size() > 2 && path.back() == L'\\') {
    path.pop_back();
  }
  std::transform(path.begin(), path.end(), path.begin(),
                 [](wchar_t c) { return static_cast<wchar_t>(std::towupper(c)); });
  return path;
}

std::wstring StrictFileSystem::ParentOf(const std::wstring& path) {
  const std::wstring key = Key(path);
  const std::size_t cut = key.find_last_of(L'\\');
  return cut == std::wstring::npos ? std::wstring() : key.substr(0, cut);
}

StrictFileSystem::Node* StrictFileSystem::Find(const std::wstring& path) {
  const auto found = names_.find(Key(path));
  return found == names_.end() ? nullptr : &nodes_.at(found->second);
}

const StrictFileSystem::Node* StrictFileSystem::Find(const std::wstring& path) const {
  const auto found = names_.find(Key(path));
  return found == names_.end() ? nullptr : &nodes_.at(found->second);
}

bool StrictFileSystem::HasChildren(const std::wstring& path) const {
  return !NamesIn(path).empty();
}

// How DACLs Control Access to an Object: the rights of the allowed ACEs for this user, the
// groups every account is in (Everyone, Authenticated Users) and, for its owner, CREATOR
// OWNER; the owner may always read and change the DACL.
ACCESS_MASK StrictFileSystem::Granted(const Node& node) const {
  if (!profile_.persistentAcls) {
    return FILE_ALL_ACCESS;
  }
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(node.sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
    return 0;
  }
  const UniqueAny<LocalMemoryTraits> held(descriptor);
  PSID owner = nullptr;
  PACL dacl = nullptr;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  ::GetSecurityDescriptorOwner(descriptor, &owner, &defaulted);
  ::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
  const bool owned = owner != nullptr && SidText(owner) == user_;
  ACCESS_MASK granted = owned ? READ_CONTROL | WRITE_DAC : 0;
  for (DWORD index = 0; dacl != nullptr && index < dacl->AceCount; ++index) {
    void* ace = nullptr;
    ::GetAce(dacl, index, &ace);
    if (static_cast<ACE_HEADER*>(ace)->AceType != ACCESS_ALLOWED_ACE_TYPE) {
      continue;
    }
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    const std::wstring who = SidText(&allowed->SidStart);
    if (who == user_ || who == L"S-1-1-0" || who == L"S-1-5-11" || (owned && who == L"S-1-3-0")) {
      granted |= allowed->Mask;
    }
  }
  return granted;
}

bool StrictFileSystem::Allows(const Node& node, ACCESS_MASK access) const {
  ACCESS_MASK granted = Granted(node) | SYNCHRONIZE;
  // File Security and Access Rights: FILE_DELETE_CHILD on the folder grants DELETE on its
  // entries, FILE_LIST_DIRECTORY grants FILE_READ_ATTRIBUTES.
  if (const Node* parent = Find(ParentOf(node.path)); parent != nullptr) {
    const ACCESS_MASK parentGranted = Granted(*parent);
    granted |= (parentGranted & FILE_DELETE_CHILD) != 0 ? DELETE : 0;
    granted |= (parentGranted & FILE_LIST_DIRECTORY) != 0 ? FILE_READ_ATTRIBUTES : 0;
  }
  return (access & ~granted) == 0;
}

// Creating and Opening Files: an open that reads, writes or deletes must be allowed by the
// share mode of every open handle, and its own share mode must allow theirs.
bool StrictFileSystem::SharingConflicts(int node, ACCESS_MASK access, ULONG share) const {
  if ((access & kDataAccess) == 0) {
    return false;
  }
  auto allows = [](ULONG mode, ACCESS_MASK wanted) {
    return ((wanted & (FILE_READ_DATA | FILE_EXECUTE)) == 0 || (mode & FILE_SHARE_READ) != 0) &&
           ((wanted & (FILE_WRITE_DATA | FILE_APPEND_DATA)) == 0 ||
            (mode & FILE_SHARE_WRITE) != 0) &&
           ((wanted & DELETE) == 0 || (mode & FILE_SHARE_DELETE) != 0);
  };
  return std::any_of(handles_.begin(), handles_.end(), [&](const auto& h) {
    return h.second.node == node && (h.second.access & kDataAccess) != 0 &&
           (!allows(h.second.share, access) || !allows(share, h.second.access));
  });
}

std::wstring StrictFileSystem::InheritedSddl(const Node& parent) const {
  const std::size_t dacl = parent.sddl.find(L"D:");
  std::wstring inherited = parent.sddl.substr(dacl == std::wstring::npos ? 0 : dacl);
  if (inherited.rfind(L"D:P", 0) == 0) {
    inherited.erase(2, 1);
  }
  return L"O:" + user_ + inherited;
}

int StrictFileSystem::AddNode(const std::wstring& path, bool folder, const std::wstring& sddl) {
  const int id = nextNode_++;
  std::wstring kept = path;
  while (kept.size() > 2 && kept.back() == L'\\') {
    kept.pop_back();
  }
  nodes_[id] = Node{folder, 0, {}, sddl, kept, false};
  names_[Key(path)] = id;
  return id;
}

HANDLE StrictFileSystem::NewHandle(int node, ACCESS_MASK access, ULONG share) {
  const auto handle = reinterpret_cast<HANDLE>(nextHandle_ += 4);
  handles_[handle] = Open{node, access, share};
  return handle;
}

StrictFileSystem::Open* StrictFileSystem::OpenOf(HANDLE entry) {
  const auto found = handles_.find(entry);
  return found == handles_.end() ? nullptr : &found->second;
}

void StrictFileSystem::Unlink(Node& node) {
  if (!node.path.empty()) {
    names_.erase(Key(node.path));
    node.path.clear();
  }
}

void StrictFileSystem::FreeWhenUnused(int id) {
  const bool open = std::any_of(handles_.begin(), handles_.end(),
                                [&](const auto& h) { return h.second.node == id; });
  Node& node = nodes_.at(id);
  if (open || (!node.deletePending && !node.path.empty())) {
    return;
  }
  Unlink(node);
  nodes_.erase(id);
}

std::uint64_t StrictFileSystem::Used() const {
  std::uint64_t used = 0;
  for (const auto& [id, node] : nodes_) {
    used += node.data.size();
  }
  return used;
}

BOOL StrictFileSystem::Fail(DWORD error) const {
  ::SetLastError(error);
  return FALSE;
}

void StrictFileSystem::Misuse(const std::string& what) {
  misuses_.push_back(what);
}
