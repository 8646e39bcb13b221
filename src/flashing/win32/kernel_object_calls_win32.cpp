// The system calls behind the copies' share, as the program makes them outside tests.
#include "flashing/win32/kernel_object_calls_win32.h"

#include <aclapi.h>

namespace {

class SystemCalls final : public KernelObjectCalls {
 public:
  HANDLE CreateBoundaryDescriptor(const std::wstring& name) override {
    return ::CreateBoundaryDescriptorW(name.c_str(), 0);
  }
  BOOL AddSidToBoundaryDescriptor(HANDLE* boundary, PSID sid) override {
    return ::AddSIDToBoundaryDescriptor(boundary, sid);
  }
  // Looked up rather than imported: Windows 7 has it, Vista does not, and Vista must still
  // start the program.
  BOOL AddIntegrityLabelToBoundaryDescriptor(HANDLE* boundary, PSID label) override {
    using Function = BOOL(WINAPI*)(HANDLE*, PSID);
    static const auto add = reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(
        ::GetModuleHandleW(L"kernel32.dll"), "AddIntegrityLabelToBoundaryDescriptor")));
    if (add == nullptr) {
      ::SetLastError(ERROR_PROC_NOT_FOUND);
      return FALSE;
    }
    return add(boundary, label);
  }
  void DeleteBoundaryDescriptor(HANDLE boundary) override { ::DeleteBoundaryDescriptor(boundary); }
  HANDLE CreatePrivateNamespace(SECURITY_ATTRIBUTES* security, HANDLE boundary,
                                const std::wstring& prefix) override {
    return ::CreatePrivateNamespaceW(security, boundary, prefix.c_str());
  }
  HANDLE OpenPrivateNamespace(HANDLE boundary, const std::wstring& prefix) override {
    return ::OpenPrivateNamespaceW(boundary, prefix.c_str());
  }
  HANDLE CreateMutex(SECURITY_ATTRIBUTES* security, const std::wstring& name,
                     DWORD access) override {
    return ::CreateMutexExW(security, name.c_str(), 0, access);
  }
  HANDLE CreateEvent(SECURITY_ATTRIBUTES* security, const std::wstring& name,
                     DWORD access) override {
    return ::CreateEventExW(security, name.c_str(), CREATE_EVENT_MANUAL_RESET, access);
  }
  HANDLE OpenEvent(DWORD access, const std::wstring& name) override {
    return ::OpenEventW(access, FALSE, name.c_str());
  }
  DWORD Wait(HANDLE object, DWORD milliseconds) override {
    return ::WaitForSingleObject(object, milliseconds);
  }
  DWORD QueryOwnerAndLabel(HANDLE object, PSID* owner, PACL* label,
                           UniqueAny<LocalMemoryTraits>& descriptor) override {
    PSECURITY_DESCRIPTOR got = nullptr;
    const DWORD error = ::GetSecurityInfo(object, SE_KERNEL_OBJECT,
                                          OWNER_SECURITY_INFORMATION | LABEL_SECURITY_INFORMATION,
                                          owner, nullptr, nullptr, label, &got);
    descriptor.reset(got);
    return error;
  }
  DWORD LastError() override { return ::GetLastError(); }
};

}  // namespace

KernelObjectCalls& SystemKernelObjectCalls() {
  static SystemCalls calls;
  return calls;
}
