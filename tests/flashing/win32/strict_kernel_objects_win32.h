// StrictKernelObjects: the calls behind the copies' share as Windows documents them and Wine
// does not implement or enforce them: private namespaces and their boundaries, named objects
// that another account or a low-integrity process made first (their owners, access lists and
// integrity labels), and a guard that such a process holds. Every object is a real one under a
// name of the double's own, so that waits and the end of the last handle are the system's; the
// rules of who may create, open and hold what are laid over them.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "flashing/win32/kernel_object_calls_win32.h"
#include "win32/unique_handle.h"

// Who, besides the user's copies of the program, is on the machine.
struct KernelProfile {
  const char* name;
  bool privateNamespaces;  // false: the calls exist but do nothing, as under Wine
  enum class Squatter {
    None,
    OtherAccount,  // another account, at medium integrity
    LowIntegrity,  // a sandboxed process of the same user, at low integrity
  } squatter;
  bool squatterOpensToAll;  // its objects let everyone in (as the program's old ones did)
  bool squatterHoldsGuard;  // it holds the guard (every object it made stays open)
  bool anotherCopyCreatesTheNamespaceFirst;  // between this copy's open and its create
};

class StrictKernelObjects final : public KernelObjectCalls {
 public:
  explicit StrictKernelObjects(const KernelProfile& profile);
  ~StrictKernelObjects() override;
  StrictKernelObjects(const StrictKernelObjects&) = delete;
  StrictKernelObjects& operator=(const StrictKernelObjects&) = delete;

  HANDLE CreateBoundaryDescriptor(const std::wstring& name) override;
  BOOL AddSidToBoundaryDescriptor(HANDLE* boundary, PSID sid) override;
  BOOL AddIntegrityLabelToBoundaryDescriptor(HANDLE* boundary, PSID label) override;
  void DeleteBoundaryDescriptor(HANDLE boundary) override;
  HANDLE CreatePrivateNamespace(SECURITY_ATTRIBUTES* security, HANDLE boundary,
                                const std::wstring& prefix) override;
  HANDLE OpenPrivateNamespace(HANDLE boundary, const std::wstring& prefix) override;
  HANDLE CreateMutex(SECURITY_ATTRIBUTES* security, const std::wstring& name,
                     DWORD access) override;
  HANDLE CreateEvent(SECURITY_ATTRIBUTES* security, const std::wstring& name,
                     DWORD access) override;
  HANDLE OpenEvent(DWORD access, const std::wstring& name) override;
  DWORD Wait(HANDLE object, DWORD milliseconds) override;
  DWORD QueryOwnerAndLabel(HANDLE object, PSID* owner, PACL* label,
                           UniqueAny<LocalMemoryTraits>& descriptor) override;
  DWORD LastError() override { return lastError_; }

  // The longest wait that the copies asked for.
  DWORD LongestWaitMs() const { return longestWaitMs_; }

 private:
  // Someone who makes or opens objects: an account and an integrity level.
  struct Actor {
    std::wstring sid;
    DWORD integrity;  // the RID of the integrity level
  };
  struct Boundary {
    std::wstring name;
    std::vector<std::wstring> sids;
    DWORD label = 0;  // the RID of the integrity label; 0 when none
  };
  // A named object or namespace as the system keeps it.
  struct Entry {
    std::wstring realName;  // of the real event or mutex that stands for it
    bool mutex = false;
    Actor creator;
    bool opensToAll = false;  // else only its creator's account may open it
    DWORD label = 0;          // its integrity label's RID
  };

  Actor Me() const;
  Actor SquatterActor() const;
  bool Alive(const Entry& entry) const;
  Entry* Find(const std::wstring& key);
  // The key of a name in the place it lives in, or empty when the name leads nowhere.
  std::wstring KeyOf(const std::wstring& name) const;
  std::wstring NamespaceKey(const Boundary& boundary, const std::wstring& prefix) const;
  static bool Within(const Actor& actor, const Boundary& boundary);
  static bool MayOpen(const Actor& actor, const Entry& entry, DWORD access);
  HANDLE Make(const std::wstring& key, bool mutex, const Actor& creator, bool opensToAll,
              DWORD label);
  HANDLE OpenReal(const Entry& entry);
  void Squat(const std::wstring& key, bool mutex);
  HANDLE CreateNamed(SECURITY_ATTRIBUTES* security, const std::wstring& name, DWORD access,
                     bool mutex);
  HANDLE Fail(DWORD error);

  KernelProfile profile_;
  std::wstring userSid_;
  std::vector<std::unique_ptr<Boundary>> boundaries_;
  std::map<std::wstring, Entry> entries_;    // by key: the place's key, a backslash, the name
  std::map<HANDLE, std::wstring> handles_;   // real handles handed out, by the entry they are of
  std::vector<std::wstring> opened_;         // the namespaces that the copies created or opened
  std::vector<UniqueHandle> othersHandles_;  // what the squatter and the other copy hold
  UniqueHandle stop_;                        // ends the squatter's holding threads
  std::vector<UniqueHandle> holders_;
  int made_ = 0;
  bool raced_ = false;
  DWORD lastError_ = 0;
  DWORD longestWaitMs_ = 0;
};
