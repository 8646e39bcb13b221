// The system calls behind the copies' share: the private namespace bound to the user, and the
// named event and mutex in it. A test stands in for them to show what Wine does not do (private
// namespaces, other accounts, integrity levels).
#pragma once

#include <windows.h>

#include <string>

#include "win32/unique_handle.h"

// The mutex, event and namespace handles that these calls hand out are real ones, closed with
// CloseHandle (for a namespace handle, as ClosePrivateNamespace without a flag does); a
// boundary descriptor goes back through DeleteBoundaryDescriptor.
class KernelObjectCalls {
 public:
  virtual ~KernelObjectCalls() = default;
  // CreateBoundaryDescriptorW(name, 0): null where the system has no private namespaces.
  virtual HANDLE CreateBoundaryDescriptor(const std::wstring& name) = 0;
  // AddSIDToBoundaryDescriptor.
  virtual BOOL AddSidToBoundaryDescriptor(HANDLE* boundary, PSID sid) = 0;
  // AddIntegrityLabelToBoundaryDescriptor.
  virtual BOOL AddIntegrityLabelToBoundaryDescriptor(HANDLE* boundary, PSID label) = 0;
  // DeleteBoundaryDescriptor.
  virtual void DeleteBoundaryDescriptor(HANDLE boundary) = 0;
  // CreatePrivateNamespaceW.
  virtual HANDLE CreatePrivateNamespace(SECURITY_ATTRIBUTES* security, HANDLE boundary,
                                        const std::wstring& prefix) = 0;
  // OpenPrivateNamespaceW.
  virtual HANDLE OpenPrivateNamespace(HANDLE boundary, const std::wstring& prefix) = 0;
  // CreateMutexExW, not owned at first.
  virtual HANDLE CreateMutex(SECURITY_ATTRIBUTES* security, const std::wstring& name,
                             DWORD access) = 0;
  // CreateEventExW, manual reset, not signalled.
  virtual HANDLE CreateEvent(SECURITY_ATTRIBUTES* security, const std::wstring& name,
                             DWORD access) = 0;
  // OpenEventW, not inheritable.
  virtual HANDLE OpenEvent(DWORD access, const std::wstring& name) = 0;
  // WaitForSingleObject.
  virtual DWORD Wait(HANDLE object, DWORD milliseconds) = 0;
  // GetSecurityInfo on a kernel object: its owner and its label (the system access list).
  virtual DWORD QueryOwnerAndLabel(HANDLE object, PSID* owner, PACL* label,
                                   UniqueAny<LocalMemoryTraits>& descriptor) = 0;
  // GetLastError, right after a call that failed.
  virtual DWORD LastError() = 0;
};

// The calls themselves.
KernelObjectCalls& SystemKernelObjectCalls();
