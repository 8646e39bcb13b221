// The rules of StrictProcessStart, each with the page of Microsoft's documentation it follows.
#include "strict_process_start_win32.h"

StrictProcessStart::~StrictProcessStart() {
  for (const Tool& tool : tools_) {
    if (tool.suspended && !tool.ended) {
      ::TerminateProcess(tool.process, 1);  // a real process: nothing of it may stay
    }
  }
}

BOOL StrictProcessStart::Fail(DWORD error) {
  lastError_ = error;
  return FALSE;
}

StrictProcessStart::Tool* StrictProcessStart::ToolOf(HANDLE process) {
  // The latest first: a closed handle's value may come back for a later process.
  for (auto tool = tools_.rbegin(); tool != tools_.rend(); ++tool) {
    if (tool->process == process || tool->thread == process) {
      return &*tool;
    }
  }
  return nullptr;
}

StrictProcessStart::Place StrictProcessStart::PlaceOf(const Tool& tool) const {
  return tool.inRunJob ? Place::RunJob : tool.inOwnJob ? Place::OwnJob : Place::NoJob;
}

// The tool starts running: a one-file packed tool starts the real tool as its child first.
// learn.microsoft.com/windows/win32/procthread/job-objects: a process created by a process in a
// job is in that job too (unless it breaks away), so the child is where the tool is then.
void StrictProcessStart::Run(Tool& tool) {
  tool.ranOutsideTheRunsJob = !tool.inRunJob;
  tool.children.push_back(PlaceOf(tool));
}

BOOL StrictProcessStart::CreatePipe(HANDLE* readEnd, HANDLE* writeEnd,
                                    SECURITY_ATTRIBUTES* security) {
  if (!::CreatePipe(readEnd, writeEnd, security, 0)) {
    return Fail(::GetLastError());
  }
  readEnd_ = *readEnd;
  return TRUE;
}

BOOL StrictProcessStart::SetHandleInformation(HANDLE handle, DWORD mask, DWORD flags) {
  return ::SetHandleInformation(handle, mask, flags) ? TRUE : Fail(::GetLastError());
}

BOOL StrictProcessStart::CreateProcess(wchar_t* commandLine, BOOL inheritHandles,
                                       DWORD creationFlags, STARTUPINFOW* startup,
                                       PROCESS_INFORMATION* started) {
  const bool inOwnJob = profile_.ownJob != StartProfile::OwnJob::None;
  const bool breakAway = (creationFlags & CREATE_BREAKAWAY_FROM_JOB) != 0;
  // learn.microsoft.com/windows/win32/procthread/process-creation-flags
  // (CREATE_BREAKAWAY_FROM_JOB): a process in a job may start one outside it only if the job sets
  // JOB_OBJECT_LIMIT_BREAKAWAY_OK.
  if (inOwnJob && breakAway && !profile_.breakawayOk) {
    return Fail(ERROR_ACCESS_DENIED);
  }
  // The test program itself runs in no job: the real process is made without breakaway.
  if (!::CreateProcessW(nullptr, commandLine, nullptr, nullptr, inheritHandles,
                        creationFlags & ~DWORD{CREATE_BREAKAWAY_FROM_JOB}, nullptr, nullptr,
                        startup, started)) {
    return Fail(::GetLastError());
  }
  Tool tool;
  tool.processId = started->dwProcessId;
  tool.process = started->hProcess;
  tool.thread = started->hThread;
  tool.brokeAway = inOwnJob && breakAway;
  // learn.microsoft.com/windows/win32/procthread/job-objects: a process that a process in a job
  // creates is in the job.
  tool.inOwnJob = inOwnJob && !breakAway;
  // learn.microsoft.com/windows/win32/api/processthreadsapi/nf-processthreadsapi-createprocessw
  // (bInheritHandles): with TRUE, each inheritable handle of the caller is inherited.
  DWORD readEndFlags = 0;
  tool.heldAReadEnd = inheritHandles && ::GetHandleInformation(readEnd_, &readEndFlags) &&
                      (readEndFlags & HANDLE_FLAG_INHERIT) != 0;
  // learn.microsoft.com/windows/win32/procthread/process-creation-flags (CREATE_SUSPENDED): the
  // primary thread does not run until ResumeThread; without the flag the process runs at once.
  tool.suspended = (creationFlags & CREATE_SUSPENDED) != 0;
  tools_.push_back(tool);
  if (!tool.suspended) {
    Run(tools_.back());
  }
  return TRUE;
}

HANDLE StrictProcessStart::CreateJobObject() {
  runJob_ = ::CreateJobObjectW(nullptr, nullptr);
  lastError_ = ::GetLastError();
  return runJob_;
}

BOOL StrictProcessStart::SetJobLimits(HANDLE job,
                                      const JOBOBJECT_EXTENDED_LIMIT_INFORMATION& limits) {
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION copy = limits;
  return ::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &copy, sizeof(copy))
             ? TRUE
             : Fail(::GetLastError());
}

BOOL StrictProcessStart::QueryOwnJobLimits(JOBOBJECT_EXTENDED_LIMIT_INFORMATION& limits) {
  // learn.microsoft.com/windows/win32/api/jobapi/nf-jobapi-queryinformationjobobject: a null
  // job handle means the job of the calling process, when it is in one.
  if (profile_.ownJob == StartProfile::OwnJob::None) {
    return Fail(ERROR_INVALID_HANDLE);
  }
  limits = {};
  limits.BasicLimitInformation.LimitFlags =
      profile_.breakawayOk ? JOB_OBJECT_LIMIT_BREAKAWAY_OK : 0;
  return TRUE;
}

BOOL StrictProcessStart::AssignProcessToJob(HANDLE job, HANDLE process) {
  Tool* tool = ToolOf(process);
  if (tool == nullptr || job != runJob_) {
    return Fail(ERROR_INVALID_HANDLE);
  }
  // learn.microsoft.com/windows/win32/api/jobapi2/nf-jobapi2-assignprocesstojobobject: up to
  // Windows 7, a process already in a job cannot be assigned: ERROR_ACCESS_DENIED. From
  // Windows 8 the new job nests inside the old one.
  if (tool->inOwnJob && profile_.ownJob == StartProfile::OwnJob::NoNesting) {
    return Fail(ERROR_ACCESS_DENIED);
  }
  if (!::AssignProcessToJobObject(job, process)) {
    return Fail(::GetLastError());
  }
  tool->inRunJob = true;
  return TRUE;
}

DWORD StrictProcessStart::ResumeThread(HANDLE thread) {
  Tool* tool = ToolOf(thread);
  if (tool == nullptr) {
    lastError_ = ERROR_INVALID_HANDLE;
    return static_cast<DWORD>(-1);
  }
  const DWORD previous = ::ResumeThread(thread);
  if (previous == static_cast<DWORD>(-1)) {
    lastError_ = ::GetLastError();
    return previous;
  }
  if (tool->suspended) {
    tool->suspended = false;
    Run(*tool);
  }
  return previous;
}

BOOL StrictProcessStart::TerminateProcess(HANDLE process, UINT exitCode) {
  if (!::TerminateProcess(process, exitCode)) {
    return Fail(::GetLastError());
  }
  if (Tool* tool = ToolOf(process)) {
    tool->ended = true;
  }
  return TRUE;
}

StrictProcessStart::Seen StrictProcessStart::Result() const {
  Seen seen;
  seen.toolsStarted = static_cast<int>(tools_.size());
  for (const Tool& tool : tools_) {
    if (tool.suspended && !tool.ended) {
      ++seen.toolsLeftSuspended;
      continue;
    }
    if (tool.ended && tool.children.empty()) {
      continue;  // ended before it ran: it did nothing
    }
    seen.toolRanInTheRunsJob = !tool.ranOutsideTheRunsJob;
    seen.toolHeldAReadEnd = seen.toolHeldAReadEnd || tool.heldAReadEnd;
    seen.brokeAway = tool.brokeAway;
    for (const Place child : tool.children) {
      seen.childrenOutsideTheRunsJob += child == Place::RunJob ? 0 : 1;
    }
  }
  return seen;
}
