// Each running copy counts itself among the work folder's users through named kernel objects
// that belong to the user.
#include "flashing/win32/work_folder_share_win32.h"

#include <windows.h>

#include <sddl.h>

#include <vector>

#include "flashing/win32/entry_handles_win32.h"
#include "flashing/win32/work_folder_win32.h"
#include "flashing/work_folder.h"

namespace {

// How long a copy waits for another to finish its own count: a moment, since a copy holds the
// guard only for a few calls.
constexpr DWORD kGuardWaitMs = 100;

// The private namespace's name. Its boundary holds the user's SID and the medium integrity
// level: only the user's own processes of medium integrity or above can create or open it, so
// another account or a sandboxed low-integrity process can neither make the names first nor
// hold them. The boundary holds no session: the user's copies in every session share it.
constexpr const wchar_t* kNamespacePrefix = L"VantorTrackerFlash";

// How many times two copies that create the namespace at once try again to open it.
constexpr int kNamespaceTries = 4;

// The user's SID as text.
std::wstring UserSid() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
    return {};
  }
  const UniqueHandle owned(token);
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> user(size);
  wchar_t* text = nullptr;
  if (size == 0 || !::GetTokenInformation(token, TokenUser, user.data(), size, &size) ||
      !::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &text)) {
    return {};
  }
  const UniqueAny<LocalMemoryTraits> freed(text);
  return text;
}

// A security descriptor from SDDL, for the length of one call.
class Security {
 public:
  explicit Security(const std::wstring& sddl) {
    ::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                           descriptor_.put(), nullptr);
    attributes_.lpSecurityDescriptor = descriptor_.get();
  }
  SECURITY_ATTRIBUTES* Attributes() { return descriptor_ ? &attributes_ : nullptr; }

 private:
  UniqueAny<LocalMemoryTraits> descriptor_;
  SECURITY_ATTRIBUTES attributes_{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
};

// Owned by the user, who alone may use it, and out of reach of lower integrity levels: copies
// run elevated and not elevated share the objects, nobody else.
Security UsersOnly(const std::wstring& sid) {
  return Security(L"O:" + sid + L"D:P(A;;GA;;;" + sid + L")S:(ML;;NWNRNX;;;ME)");
}

// A SID from its text, for the length of one call.
class Sid {
 public:
  explicit Sid(const wchar_t* text) { ::ConvertStringSidToSidW(text, sid_.put()); }
  PSID get() const { return sid_.get(); }

 private:
  UniqueAny<LocalMemoryTraits> sid_;
};

// A boundary descriptor, deleted through the calls that made it.
class Boundary {
 public:
  Boundary(KernelObjectCalls& calls, const std::wstring& name)
      : calls_(calls), boundary_(calls.CreateBoundaryDescriptor(name)) {}
  ~Boundary() {
    if (boundary_ != nullptr) {
      calls_.DeleteBoundaryDescriptor(boundary_);
    }
  }
  Boundary(const Boundary&) = delete;
  Boundary& operator=(const Boundary&) = delete;

  HANDLE get() const { return boundary_; }
  HANDLE* put() { return &boundary_; }

 private:
  KernelObjectCalls& calls_;
  HANDLE boundary_;
};

// The folder as every copy spells it: its final path when it can be opened (in the drive-letter
// form, or the device form on a volume without one), upper-cased.
std::wstring FolderKey(const std::wstring& folder) {
  FileSystemCalls& calls = SystemFileSystem();
  const UniqueEntry opened({&calls, calls.OpenPath(folder, FILE_READ_ATTRIBUTES)});
  std::wstring key;
  if (opened) {
    Place place = PlaceOf(calls, opened.get().handle);
    key = std::move(place.dos.empty() ? place.nt : place.dos);
  }
  if (key.empty()) {
    key = FullPath(folder);
  }
  ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, key.data(), static_cast<int>(key.size()),
                  key.data(), static_cast<int>(key.size()), nullptr, nullptr, 0);
  return key;
}

}  // namespace

bool WorkFolderShare::ReachPlace() {
  if (reached_) {
    return namespace_ || sharedNames_;
  }
  reached_ = true;
  userSid_ = UserSid();
  if (userSid_.empty()) {
    return false;
  }
  Boundary boundary(calls_, kNamespacePrefix);
  if (boundary.get() == nullptr) {
    sharedNames_ = true;  // a system without private namespaces
    return true;
  }
  const Sid user(userSid_.c_str());
  const Sid medium(L"S-1-16-8192");  // the medium integrity level
  if (user.get() == nullptr || medium.get() == nullptr ||
      !calls_.AddSidToBoundaryDescriptor(boundary.put(), user.get())) {
    return false;
  }
  // Vista has no labels in a boundary: the user's SID alone bounds the namespace there.
  if (!calls_.AddIntegrityLabelToBoundaryDescriptor(boundary.put(), medium.get()) &&
      calls_.LastError() != ERROR_PROC_NOT_FOUND) {
    return false;
  }
  // Another copy may create the namespace between this copy's open and create, or close the
  // last handle to it between this copy's create and open: each try is one of each.
  for (int attempt = 0; attempt < kNamespaceTries; ++attempt) {
    namespace_.reset(calls_.OpenPrivateNamespace(boundary.get(), kNamespacePrefix));
    if (namespace_) {
      return true;
    }
    Security security = UsersOnly(userSid_);
    namespace_.reset(
        calls_.CreatePrivateNamespace(security.Attributes(), boundary.get(), kNamespacePrefix));
    if (namespace_) {
      return true;
    }
    const DWORD error = calls_.LastError();
    if (error == ERROR_CALL_NOT_IMPLEMENTED) {
      sharedNames_ = true;
      return true;
    }
    if (error != ERROR_ALREADY_EXISTS) {
      return false;
    }
  }
  return false;
}

std::wstring WorkFolderShare::ObjectName(const std::wstring& name) const {
  return sharedNames_ ? L"Global\\" + name + L"-" + userSid_
                      : std::wstring(kNamespacePrefix) + L"\\" + name;
}

bool WorkFolderShare::Ours(HANDLE object) const {
  if (!sharedNames_) {
    return true;  // nobody else reaches the namespace
  }
  PSID owner = nullptr;
  PACL label = nullptr;
  UniqueAny<LocalMemoryTraits> descriptor;
  if (calls_.QueryOwnerAndLabel(object, &owner, &label, descriptor) != ERROR_SUCCESS ||
      owner == nullptr) {
    return false;
  }
  const Sid user(userSid_.c_str());
  if (user.get() == nullptr || !::EqualSid(owner, user.get())) {
    return false;
  }
  // No label reads as medium; a lower one was set by a process of lower integrity.
  void* ace = nullptr;
  for (WORD i = 0; label != nullptr && i < label->AceCount; ++i) {
    if (::GetAce(label, i, &ace) &&
        static_cast<ACE_HEADER*>(ace)->AceType == SYSTEM_MANDATORY_LABEL_ACE_TYPE) {
      const PSID level = &static_cast<SYSTEM_MANDATORY_LABEL_ACE*>(ace)->SidStart;
      const DWORD rid = *::GetSidSubAuthority(level, *::GetSidSubAuthorityCount(level) - 1u);
      return rid >= SECURITY_MANDATORY_MEDIUM_RID;
    }
  }
  return true;
}

namespace {

// Holds the named mutex that makes a copy's count and a closing copy's check one step each.
class Guard {
 public:
  Guard(KernelObjectCalls& calls, HANDLE mutex, bool ours) : mutex_(mutex) {
    // An abandoned guard was held by a copy that was killed: it is ours now.
    const DWORD waited = mutex_ && ours ? calls.Wait(mutex_.get(), kGuardWaitMs) : WAIT_FAILED;
    held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
  }
  ~Guard() {
    if (held_) {
      ::ReleaseMutex(mutex_.get());
    }
  }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

  bool Held() const { return held_; }

 private:
  UniqueHandle mutex_;
  bool held_ = false;
};

}  // namespace

void WorkFolderShare::Join(const std::wstring& folder) {
  try {
    if (!ReachPlace()) {
      return;  // not counted: another copy may remove the folder, which the next choice makes
    }
    const std::wstring name = ObjectName(CopiesObjectName(FolderKey(folder)));
    if (name == name_ && share_) {
      return;
    }
    Security security = UsersOnly(userSid_);
    const DWORD access = SYNCHRONIZE | READ_CONTROL;
    HANDLE mutex =
        calls_.CreateMutex(security.Attributes(), name + L"-guard", access | MUTEX_MODIFY_STATE);
    const Guard guard(calls_, mutex, mutex != nullptr && Ours(mutex));
    share_.reset(calls_.CreateEvent(security.Attributes(), name, access));
    if (share_ && !Ours(share_.get())) {
      share_.reset();
    }
    name_ = name;
  } catch (...) {
    // Without a share this copy is not counted: another copy may remove the folder, which
    // the next model choice makes again.
  }
}

void WorkFolderShare::LeaveAndRemoveWhenLast(const std::wstring& folder) {
  try {
    if (!ReachPlace()) {
      share_.reset();
      return;  // who else uses the folder cannot be told: it stays
    }
    const std::wstring name =
        name_.empty() ? ObjectName(CopiesObjectName(FolderKey(folder))) : name_;
    Security security = UsersOnly(userSid_);
    HANDLE mutex = calls_.CreateMutex(security.Attributes(), name + L"-guard",
                                      SYNCHRONIZE | READ_CONTROL | MUTEX_MODIFY_STATE);
    const Guard guard(calls_, mutex, mutex != nullptr && Ours(mutex));
    share_.reset();
    if (!guard.Held()) {
      return;
    }
    // True only when the system says that nobody holds the object: one that exists but may
    // not be opened is held by someone.
    const UniqueHandle probe(calls_.OpenEvent(SYNCHRONIZE, name));
    if (!probe && calls_.LastError() == ERROR_FILE_NOT_FOUND) {
      RemoveWorkFolder(folder);
    }
  } catch (...) {
    share_.reset();  // the window is closing: nothing is reported, whatever stays behind
  }
}
