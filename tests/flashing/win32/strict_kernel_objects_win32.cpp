// The rules of StrictKernelObjects, each with the page of Microsoft's documentation it follows.
#include "strict_kernel_objects_win32.h"

#include <sddl.h>

#include <algorithm>

namespace {

constexpr DWORD kLowIntegrity = SECURITY_MANDATORY_LOW_RID;
constexpr DWORD kMediumIntegrity = SECURITY_MANDATORY_MEDIUM_RID;
constexpr const wchar_t* kOtherAccount = L"S-1-5-21-1111-2222-3333-1001";

std::wstring SidText(PSID sid) {
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(sid, &text)) {
    return {};
  }
  const UniqueAny<LocalMemoryTraits> freed(text);
  return text;
}

DWORD LastRid(PSID sid) {
  return *::GetSidSubAuthority(sid, *::GetSidSubAuthorityCount(sid) - 1u);
}

std::wstring ProcessUserSid() {
  HANDLE token = nullptr;
  ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token);
  const UniqueHandle owned(token);
  BYTE user[256] = {};
  DWORD size = 0;
  if (!::GetTokenInformation(token, TokenUser, user, sizeof(user), &size)) {
    return {};
  }
  return SidText(reinterpret_cast<TOKEN_USER*>(user)->User.Sid);
}

struct HoldArgs {
  std::wstring realName;
  HANDLE acquired;
  HANDLE stop;
};

// The squatter's thread: takes the guard and keeps it until the double goes.
DWORD WINAPI HoldMutex(void* parameter) {
  const HoldArgs args = *static_cast<HoldArgs*>(parameter);
  const UniqueHandle mutex(
      ::OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, args.realName.c_str()));
  const bool held = mutex && ::WaitForSingleObject(mutex.get(), INFINITE) == WAIT_OBJECT_0;
  ::SetEvent(args.acquired);
  ::WaitForSingleObject(args.stop, INFINITE);
  if (held) {
    ::ReleaseMutex(mutex.get());
  }
  return 0;
}

}  // namespace

StrictKernelObjects::StrictKernelObjects(const KernelProfile& profile)
    : profile_(profile),
      userSid_(ProcessUserSid()),
      stop_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

StrictKernelObjects::~StrictKernelObjects() {
  ::SetEvent(stop_.get());
  for (const UniqueHandle& holder : holders_) {
    ::WaitForSingleObject(holder.get(), INFINITE);
  }
}

HANDLE StrictKernelObjects::Fail(DWORD error) {
  lastError_ = error;
  return nullptr;
}

StrictKernelObjects::Actor StrictKernelObjects::Me() const {
  return {userSid_, kMediumIntegrity};
}

StrictKernelObjects::Actor StrictKernelObjects::SquatterActor() const {
  return profile_.squatter == KernelProfile::Squatter::LowIntegrity
             ? Actor{userSid_, kLowIntegrity}
             : Actor{kOtherAccount, kMediumIntegrity};
}

// An object lives for as long as a handle to it is open: the real one says.
bool StrictKernelObjects::Alive(const Entry& entry) const {
  const UniqueHandle probe(entry.mutex ? ::OpenMutexW(SYNCHRONIZE, FALSE, entry.realName.c_str())
                                       : ::OpenEventW(SYNCHRONIZE, FALSE, entry.realName.c_str()));
  return static_cast<bool>(probe);
}

StrictKernelObjects::Entry* StrictKernelObjects::Find(const std::wstring& key) {
  const auto found = entries_.find(key);
  if (found == entries_.end()) {
    return nullptr;
  }
  if (!Alive(found->second)) {
    entries_.erase(found);
    return nullptr;
  }
  return &found->second;
}

std::wstring StrictKernelObjects::NamespaceKey(const Boundary& boundary,
                                               const std::wstring& prefix) const {
  std::vector<std::wstring> sids = boundary.sids;
  std::sort(sids.begin(), sids.end());
  std::wstring key = L"namespace:" + prefix + L"|" + boundary.name;
  for (const std::wstring& sid : sids) {
    key += L"|" + sid;
  }
  return key + L"|" + std::to_wstring(boundary.label);
}

// learn.microsoft.com/windows/win32/sync/object-namespaces: "Global\" and "Local\" name the
// session namespaces; "prefix\name" names an object in the private namespace that this
// process created or opened under that prefix. Any other name with a backslash leads nowhere.
std::wstring StrictKernelObjects::KeyOf(const std::wstring& name) const {
  if (name.starts_with(L"Global\\") || name.starts_with(L"Local\\")) {
    return L"session:" + name;
  }
  const std::size_t slash = name.find(L'\\');
  if (slash == std::wstring::npos) {
    return L"session:Local\\" + name;
  }
  const std::wstring prefix = L"namespace:" + name.substr(0, slash) + L"|";
  for (auto key = opened_.rbegin(); key != opened_.rend(); ++key) {
    const auto found = entries_.find(*key);
    if (key->starts_with(prefix) && found != entries_.end() && Alive(found->second)) {
      return *key + name.substr(slash);
    }
  }
  return {};
}

// learn.microsoft.com/windows/win32/api/namespaceapi/nf-namespaceapi-createprivatenamespacew:
// the caller must be within the boundary: its token holds every SID of it, and
// (learn.microsoft.com/windows/win32/api/winbase/nf-winbase-addintegritylabeltoboundarydescriptor)
// its integrity level is at least the boundary's label.
bool StrictKernelObjects::Within(const Actor& actor, const Boundary& boundary) {
  return std::all_of(boundary.sids.begin(), boundary.sids.end(),
                     [&](const std::wstring& sid) { return sid == actor.sid; }) &&
         actor.integrity >= boundary.label;
}

bool StrictKernelObjects::MayOpen(const Actor& actor, const Entry& entry, DWORD access) {
  // learn.microsoft.com/windows/win32/secauthz/how-dacls-control-access-to-an-object: an
  // access list that names only its creator's account lets no other account in.
  if (!entry.opensToAll && actor.sid != entry.creator.sid) {
    return false;
  }
  // learn.microsoft.com/windows/win32/secauthz/mandatory-integrity-control: a process below
  // the object's label gets no write access (no-write-up).
  return actor.integrity >= entry.label || (access & ~DWORD{SYNCHRONIZE | READ_CONTROL}) == 0;
}

HANDLE StrictKernelObjects::Make(const std::wstring& key, bool mutex, const Actor& creator,
                                 bool opensToAll, DWORD label) {
  Entry entry;
  entry.realName = L"Local\\vtf-strict-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                   std::to_wstring(++made_);
  entry.mutex = mutex;
  entry.creator = creator;
  entry.opensToAll = opensToAll;
  entry.label = label;
  HANDLE made = mutex ? ::CreateMutexW(nullptr, FALSE, entry.realName.c_str())
                      : ::CreateEventW(nullptr, TRUE, FALSE, entry.realName.c_str());
  if (made == nullptr) {
    return Fail(::GetLastError());
  }
  entries_[key] = entry;
  handles_[made] = key;
  return made;
}

HANDLE StrictKernelObjects::OpenReal(const Entry& entry) {
  HANDLE opened =
      entry.mutex ? ::OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, entry.realName.c_str())
                  : ::OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, entry.realName.c_str());
  if (opened == nullptr) {
    return Fail(::GetLastError());
  }
  for (const auto& [key, known] : entries_) {
    if (known.realName == entry.realName) {
      handles_[opened] = key;
    }
  }
  return opened;
}

// The squatter can compute every name the copies use (the folder's path and the user's SID are
// no secret), so it has made each one before the first copy asks for it.
void StrictKernelObjects::Squat(const std::wstring& key, bool mutex) {
  if (profile_.squatter == KernelProfile::Squatter::None || Find(key) != nullptr) {
    return;
  }
  const Actor squatter = SquatterActor();
  if (!key.starts_with(L"session:")) {
    const std::size_t slash = key.find(L'\\');
    const auto place = entries_.find(key.substr(0, slash));
    if (place == entries_.end() || place->second.creator.sid != squatter.sid ||
        place->second.creator.integrity != squatter.integrity) {
      return;  // a namespace the squatter cannot reach
    }
  }
  HANDLE made = Make(key, mutex, squatter, profile_.squatterOpensToAll, squatter.integrity);
  if (made == nullptr) {
    return;
  }
  othersHandles_.emplace_back(made);
  if (mutex && profile_.squatterHoldsGuard) {
    const UniqueHandle acquired(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    HoldArgs args{entries_[key].realName, acquired.get(), stop_.get()};
    holders_.emplace_back(::CreateThread(nullptr, 0, &HoldMutex, &args, 0, nullptr));
    ::WaitForSingleObject(acquired.get(), INFINITE);
  }
}

HANDLE StrictKernelObjects::CreateBoundaryDescriptor(const std::wstring& name) {
  if (!profile_.privateNamespaces) {
    lastError_ = 0;  // Wine 8: a stub that returns nothing and says nothing
    return nullptr;
  }
  boundaries_.push_back(std::make_unique<Boundary>());
  boundaries_.back()->name = name;
  return boundaries_.back().get();
}

// learn.microsoft.com/windows/win32/api/namespaceapi/nf-namespaceapi-addsidtoboundarydescriptor
BOOL StrictKernelObjects::AddSidToBoundaryDescriptor(HANDLE* boundary, PSID sid) {
  static_cast<Boundary*>(*boundary)->sids.push_back(SidText(sid));
  return TRUE;
}

// learn.microsoft.com/windows/win32/api/winbase/nf-winbase-addintegritylabeltoboundarydescriptor
BOOL StrictKernelObjects::AddIntegrityLabelToBoundaryDescriptor(HANDLE* boundary, PSID label) {
  static_cast<Boundary*>(*boundary)->label = LastRid(label);
  return TRUE;
}

void StrictKernelObjects::DeleteBoundaryDescriptor(HANDLE boundary) {
  std::erase_if(boundaries_, [&](const auto& known) { return known.get() == boundary; });
}

HANDLE StrictKernelObjects::CreatePrivateNamespace(SECURITY_ATTRIBUTES*, HANDLE boundary,
                                                   const std::wstring& prefix) {
  const Boundary& within = *static_cast<Boundary*>(boundary);
  if (!Within(Me(), within)) {
    return Fail(ERROR_ACCESS_DENIED);
  }
  const std::wstring key = NamespaceKey(within, prefix);
  if (profile_.anotherCopyCreatesTheNamespaceFirst && !raced_ && Find(key) == nullptr) {
    raced_ = true;
    othersHandles_.emplace_back(Make(key, false, Me(), false, kMediumIntegrity));
  }
  if (profile_.squatter != KernelProfile::Squatter::None && Find(key) == nullptr &&
      Within(SquatterActor(), within)) {
    const Actor squatter = SquatterActor();
    othersHandles_.emplace_back(
        Make(key, false, squatter, profile_.squatterOpensToAll, squatter.integrity));
  }
  // learn.microsoft.com/windows/win32/sync/object-namespaces: a namespace is known by its name
  // and its boundary; one that exists with both cannot be created again.
  if (Find(key) != nullptr) {
    return Fail(ERROR_ALREADY_EXISTS);
  }
  HANDLE made = Make(key, false, Me(), false, kMediumIntegrity);
  if (made != nullptr) {
    opened_.push_back(key);
  }
  return made;
}

HANDLE StrictKernelObjects::OpenPrivateNamespace(HANDLE boundary, const std::wstring& prefix) {
  const Boundary& within = *static_cast<Boundary*>(boundary);
  if (!Within(Me(), within)) {
    return Fail(ERROR_ACCESS_DENIED);
  }
  const std::wstring key = NamespaceKey(within, prefix);
  if (profile_.squatter != KernelProfile::Squatter::None && Find(key) == nullptr &&
      Within(SquatterActor(), within)) {
    const Actor squatter = SquatterActor();
    othersHandles_.emplace_back(
        Make(key, false, squatter, profile_.squatterOpensToAll, squatter.integrity));
  }
  // learn.microsoft.com/windows/win32/api/namespaceapi/nf-namespaceapi-createprivatenamespacew:
  // once the last handle to the namespace is closed, opening it fails.
  const Entry* entry = Find(key);
  if (entry == nullptr) {
    return Fail(ERROR_FILE_NOT_FOUND);
  }
  if (!MayOpen(Me(), *entry, GENERIC_ALL)) {
    return Fail(ERROR_ACCESS_DENIED);
  }
  HANDLE opened = OpenReal(*entry);
  if (opened != nullptr) {
    opened_.push_back(key);
  }
  return opened;
}

// learn.microsoft.com/windows/win32/api/synchapi/nf-synchapi-createmutexexw (and
// CreateEventExW): for a name that exists, the handle is to the existing object (its security
// descriptor stays its creator's) and the last error is ERROR_ALREADY_EXISTS; a caller that the
// object's access list does not admit gets ERROR_ACCESS_DENIED.
HANDLE StrictKernelObjects::CreateNamed(SECURITY_ATTRIBUTES*, const std::wstring& name,
                                        DWORD access, bool mutex) {
  const std::wstring key = KeyOf(name);
  if (key.empty()) {
    return Fail(ERROR_PATH_NOT_FOUND);
  }
  Squat(key, mutex);
  if (const Entry* entry = Find(key)) {
    if (entry->mutex != mutex) {
      return Fail(ERROR_INVALID_HANDLE);
    }
    if (!MayOpen(Me(), *entry, access)) {
      return Fail(ERROR_ACCESS_DENIED);
    }
    HANDLE opened = OpenReal(*entry);
    lastError_ = ERROR_ALREADY_EXISTS;
    return opened;
  }
  HANDLE made = Make(key, mutex, Me(), false, kMediumIntegrity);
  lastError_ = 0;
  return made;
}

HANDLE StrictKernelObjects::CreateMutex(SECURITY_ATTRIBUTES* security, const std::wstring& name,
                                        DWORD access) {
  return CreateNamed(security, name, access, true);
}

HANDLE StrictKernelObjects::CreateEvent(SECURITY_ATTRIBUTES* security, const std::wstring& name,
                                        DWORD access) {
  return CreateNamed(security, name, access, false);
}

// learn.microsoft.com/windows/win32/api/synchapi/nf-synchapi-openeventw: a name that no
// object has gives ERROR_FILE_NOT_FOUND.
HANDLE StrictKernelObjects::OpenEvent(DWORD access, const std::wstring& name) {
  const std::wstring key = KeyOf(name);
  if (key.empty()) {
    return Fail(ERROR_PATH_NOT_FOUND);
  }
  Squat(key, false);
  const Entry* entry = Find(key);
  if (entry == nullptr) {
    return Fail(ERROR_FILE_NOT_FOUND);
  }
  if (entry->mutex) {
    return Fail(ERROR_INVALID_HANDLE);
  }
  return MayOpen(Me(), *entry, access) ? OpenReal(*entry) : Fail(ERROR_ACCESS_DENIED);
}

DWORD StrictKernelObjects::Wait(HANDLE object, DWORD milliseconds) {
  longestWaitMs_ = std::max(longestWaitMs_, milliseconds);
  return ::WaitForSingleObject(object, milliseconds);
}

// learn.microsoft.com/windows/win32/api/aclapi/nf-aclapi-getsecurityinfo: the owner is the
// creator's account (a creator may name only itself), the label its integrity level.
DWORD StrictKernelObjects::QueryOwnerAndLabel(HANDLE object, PSID* owner, PACL* label,
                                              UniqueAny<LocalMemoryTraits>& descriptor) {
  const auto known = handles_.find(object);
  if (known == handles_.end() || entries_.count(known->second) == 0) {
    return ERROR_INVALID_HANDLE;
  }
  const Entry& entry = entries_[known->second];
  const std::wstring sddl =
      L"O:" + entry.creator.sid + L"S:(ML;;NW;;;S-1-16-" + std::to_wstring(entry.label) + L")";
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              descriptor.put(), nullptr)) {
    return ::GetLastError();
  }
  BOOL defaulted = FALSE;
  BOOL present = FALSE;
  ::GetSecurityDescriptorOwner(descriptor.get(), owner, &defaulted);
  ::GetSecurityDescriptorSacl(descriptor.get(), &present, label, &defaulted);
  return ERROR_SUCCESS;
}
