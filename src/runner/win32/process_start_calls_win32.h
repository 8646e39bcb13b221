// The system calls that start the tool: its pipe, the inheritance of the pipe's ends, the
// process, and the job that holds it. A test stands in for them to show what only some
// versions of Windows do (jobs that refuse nesting, a tool that starts children at once).
#pragma once

#include <windows.h>

// Every handle that these calls hand out is a real one, closed with CloseHandle.
class ProcessStartCalls {
 public:
  virtual ~ProcessStartCalls() = default;
  // CreatePipe with the system's default buffer size.
  virtual BOOL CreatePipe(HANDLE* readEnd, HANDLE* writeEnd, SECURITY_ATTRIBUTES* security) = 0;
  // SetHandleInformation.
  virtual BOOL SetHandleInformation(HANDLE handle, DWORD mask, DWORD flags) = 0;
  // CreateProcessW with no application name, no process or thread attributes, the calling
  // process's environment and current directory.
  virtual BOOL CreateProcess(wchar_t* commandLine, BOOL inheritHandles, DWORD creationFlags,
                             STARTUPINFOW* startup, PROCESS_INFORMATION* started) = 0;
  // CreateJobObjectW without attributes or name.
  virtual HANDLE CreateJobObject() = 0;
  // SetInformationJobObject with JobObjectExtendedLimitInformation.
  virtual BOOL SetJobLimits(HANDLE job, const JOBOBJECT_EXTENDED_LIMIT_INFORMATION& limits) = 0;
  // QueryInformationJobObject with JobObjectExtendedLimitInformation on the job of this
  // program itself (a null job handle).
  virtual BOOL QueryOwnJobLimits(JOBOBJECT_EXTENDED_LIMIT_INFORMATION& limits) = 0;
  // AssignProcessToJobObject.
  virtual BOOL AssignProcessToJob(HANDLE job, HANDLE process) = 0;
  // ResumeThread: the thread's previous suspend count, or (DWORD)-1.
  virtual DWORD ResumeThread(HANDLE thread) = 0;
  // TerminateProcess.
  virtual BOOL TerminateProcess(HANDLE process, UINT exitCode) = 0;
  // GetLastError, right after a call that failed.
  virtual DWORD LastError() = 0;
};

// The calls themselves.
ProcessStartCalls& SystemProcessStartCalls();
