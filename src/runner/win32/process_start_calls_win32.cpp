// The system calls that start the tool, as the runner makes them outside tests.
#include "runner/win32/process_start_calls_win32.h"

namespace {

class SystemCalls final : public ProcessStartCalls {
 public:
  BOOL CreatePipe(HANDLE* readEnd, HANDLE* writeEnd, SECURITY_ATTRIBUTES* security) override {
    return ::CreatePipe(readEnd, writeEnd, security, 0);
  }
  BOOL SetHandleInformation(HANDLE handle, DWORD mask, DWORD flags) override {
    return ::SetHandleInformation(handle, mask, flags);
  }
  BOOL CreateProcess(wchar_t* commandLine, BOOL inheritHandles, DWORD creationFlags,
                     STARTUPINFOW* startup, PROCESS_INFORMATION* started) override {
    return ::CreateProcessW(nullptr, commandLine, nullptr, nullptr, inheritHandles, creationFlags,
                            nullptr, nullptr, startup, started);
  }
  HANDLE CreateJobObject() override { return ::CreateJobObjectW(nullptr, nullptr); }
  BOOL SetJobLimits(HANDLE job, const JOBOBJECT_EXTENDED_LIMIT_INFORMATION& limits) override {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION copy = limits;
    return ::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &copy, sizeof(copy));
  }
  BOOL QueryOwnJobLimits(JOBOBJECT_EXTENDED_LIMIT_INFORMATION& limits) override {
    return ::QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &limits,
                                       sizeof(limits), nullptr);
  }
  BOOL AssignProcessToJob(HANDLE job, HANDLE process) override {
    return ::AssignProcessToJobObject(job, process);
  }
  DWORD ResumeThread(HANDLE thread) override { return ::ResumeThread(thread); }
  BOOL TerminateProcess(HANDLE process, UINT exitCode) override {
    return ::TerminateProcess(process, exitCode);
  }
  DWORD LastError() override { return ::GetLastError(); }
};

}  // namespace

ProcessStartCalls& SystemProcessStartCalls() {
  static SystemCalls calls;
  return calls;
}
