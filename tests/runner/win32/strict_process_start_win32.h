// StrictProcessStart: the calls that start the tool, made for real, with the rules of the
// Windows versions that Wine does not imitate laid over them: the job this program itself runs
// in, nesting of jobs, breakaway, and a tool that starts its child the moment it runs. It keeps
// a model of where each process of the tool is, which a test reads after the run.
#pragma once

#include <windows.h>

#include <vector>

#include "runner/win32/process_start_calls_win32.h"

// The system that the run meets.
struct StartProfile {
  const char* name;
  enum class OwnJob {
    None,       // this program runs in no job
    NoNesting,  // in a job, on Windows 7 or earlier: a process may belong to one job only
    Nesting,    // in a job, on Windows 8 or later: jobs nest
  } ownJob;
  bool breakawayOk;  // the program's job has JOB_OBJECT_LIMIT_BREAKAWAY_OK
};

class StrictProcessStart final : public ProcessStartCalls {
 public:
  explicit StrictProcessStart(const StartProfile& profile) : profile_(profile) {}
  ~StrictProcessStart() override;
  StrictProcessStart(const StrictProcessStart&) = delete;
  StrictProcessStart& operator=(const StrictProcessStart&) = delete;

  BOOL CreatePipe(HANDLE* readEnd, HANDLE* writeEnd, SECURITY_ATTRIBUTES* security) override;
  BOOL SetHandleInformation(HANDLE handle, DWORD mask, DWORD flags) override;
  BOOL CreateProcess(wchar_t* commandLine, BOOL inheritHandles, DWORD creationFlags,
                     STARTUPINFOW* startup, PROCESS_INFORMATION* started) override;
  HANDLE CreateJobObject() override;
  BOOL SetJobLimits(HANDLE job, const JOBOBJECT_EXTENDED_LIMIT_INFORMATION& limits) override;
  BOOL QueryOwnJobLimits(JOBOBJECT_EXTENDED_LIMIT_INFORMATION& limits) override;
  BOOL AssignProcessToJob(HANDLE job, HANDLE process) override;
  DWORD ResumeThread(HANDLE thread) override;
  BOOL TerminateProcess(HANDLE process, UINT exitCode) override;
  DWORD LastError() override { return lastError_; }

  // Where a process of the tool runs.
  enum class Place { NoJob, OwnJob, RunJob };

  // What the model holds of the run's processes once it is over.
  struct Seen {
    int toolsStarted = 0;
    int toolsLeftSuspended = 0;        // neither let run nor ended: a process that stays for ever
    bool toolRanInTheRunsJob = false;  // the tool that ran, from its first instruction
    int childrenOutsideTheRunsJob = 0;
    bool toolHeldAReadEnd = false;
    bool brokeAway = false;
  };
  Seen Result() const;

 private:
  struct Tool {
    DWORD processId = 0;
    HANDLE process = nullptr;  // the run's handle, the same value the run holds
    HANDLE thread = nullptr;
    bool suspended = false;
    bool ended = false;
    bool brokeAway = false;
    bool inOwnJob = false;
    bool inRunJob = false;
    bool ranOutsideTheRunsJob = false;
    bool heldAReadEnd = false;
    std::vector<Place> children;
  };
  Tool* ToolOf(HANDLE process);
  void Run(Tool& tool);
  Place PlaceOf(const Tool& tool) const;
  BOOL Fail(DWORD error);

  StartProfile profile_;
  HANDLE readEnd_ = nullptr;
  HANDLE runJob_ = nullptr;
  std::vector<Tool> tools_;
  DWORD lastError_ = 0;
};
