// The owner and DACL check of a folder the program writes into, and the DACL of the folder it
// makes.
#include "flashing/win32/folder_trust_win32.h"

#include <sddl.h>

#include <string>
#include <vector>

namespace {

// Every right that changes a folder's entries, its content or who may reach it, whether given
// on the folder or handed down to what is made in it.
constexpr ACCESS_MASK kWriteRights = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_WRITE_EA |
                                     FILE_DELETE_CHILD | FILE_WRITE_ATTRIBUTES | DELETE |
                                     WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL |
                                     MAXIMUM_ALLOWED;

// This process's user, from its token; empty when it cannot be read.
std::vector<BYTE> CurrentUser() {
  UniqueHandle token;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put())) {
    return {};
  }
  DWORD size = 0;
  ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  if (size == 0 || !::GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) {
    return {};
  }
  const PSID sid = reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid;
  const BYTE* const first = static_cast<const BYTE*>(sid);
  return {first, first + ::GetLengthSid(sid)};
}

std::vector<BYTE> WellKnown(WELL_KNOWN_SID_TYPE type) {
  std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
  DWORD size = static_cast<DWORD>(sid.size());
  if (!::CreateWellKnownSid(type, nullptr, sid.data(), &size)) {
    return {};
  }
  sid.resize(size);
  return sid;
}

bool Is(PSID sid, std::vector<BYTE>& other) {
  return !other.empty() && ::EqualSid(sid, other.data());
}

bool RunsAsAdministrators(std::vector<BYTE>& administrators) {
  BOOL member = FALSE;
  return !administrators.empty() &&
         ::CheckTokenMembership(nullptr, administrators.data(), &member) && member;
}

}  // namespace

bool IsOursToUse(FileSystemCalls& calls, HANDLE folder) {
  // A file system that keeps no permissions (FAT32, exFAT) lets every account write
  // everywhere: no folder there is more ours than another, and refusing them all would leave
  // such a TEMP unusable.
  DWORD volumeFlags = 0;
  if (calls.GetVolumeFlags(folder, volumeFlags) && (volumeFlags & FILE_PERSISTENT_ACLS) == 0) {
    return true;
  }
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (calls.GetOwnerAndDacl(folder, owner, dacl, descriptor) != ERROR_SUCCESS) {
    return false;
  }
  const UniqueAny<LocalMemoryTraits> held(descriptor);
  std::vector<BYTE> user = CurrentUser();
  std::vector<BYTE> administrators = WellKnown(WinBuiltinAdministratorsSid);
  std::vector<BYTE> system = WellKnown(WinLocalSystemSid);
  std::vector<BYTE> creatorOwner = WellKnown(WinCreatorOwnerSid);
  if (owner == nullptr ||
      !(Is(owner, user) || (Is(owner, administrators) && RunsAsAdministrators(administrators)))) {
    return false;
  }
  if (dacl == nullptr) {
    return false;  // no DACL: everyone may do everything
  }
  for (DWORD index = 0; index < dacl->AceCount; ++index) {
    void* ace = nullptr;
    if (!::GetAce(dacl, index, &ace)) {
      return false;
    }
    const auto* header = static_cast<const ACE_HEADER*>(ace);
    if (header->AceType == ACCESS_DENIED_ACE_TYPE) {
      continue;
    }
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
      return false;  // a kind of grant this check does not read
    }
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
    const PSID grantee = const_cast<DWORD*>(&allowed->SidStart);
    if ((allowed->Mask & kWriteRights) != 0 && !Is(grantee, user) && !Is(grantee, administrators) &&
        !Is(grantee, system) && !Is(grantee, creatorOwner)) {
      return false;
    }
  }
  return true;
}

OwnFolderSecurity::OwnFolderSecurity() {
  std::vector<BYTE> user = CurrentUser();
  LPWSTR userText = nullptr;
  if (user.empty() || !::ConvertSidToStringSidW(user.data(), &userText)) {
    return;
  }
  const UniqueAny<LocalMemoryTraits> heldText(userText);
  // Protected: nothing is inherited from a TEMP that other accounts may write to.
  const std::wstring sddl =
      std::wstring(L"D:P(A;OICI;FA;;;") + userText + L")(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
    return;
  }
  descriptor_.reset(descriptor);
  attributes_ = {sizeof attributes_, descriptor, FALSE};
}
