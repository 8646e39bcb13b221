// Runs the tool hidden in a job of its own, its output read through one pipe into the line cutter.
#include "runner/win32/process_runner_win32.h"

#include <windows.h>

#include <string>

#include "runner/win32/ansi_decoder_win32.h"
#include "win32/unique_handle.h"

namespace {

constexpr DWORD kReadSize = 1024;

// How long a tool whose lines nobody takes any more may take to end by itself.
constexpr DWORD kWindUpGraceMs = 1000;

// Exit code of the tool's processes that are ended instead of ending by themselves.
constexpr UINT kEndedExitCode = 1;

// The tool and whatever it starts (the launcher of a one-file packed tool starts the real tool
// as its child) run in one job that ends them all when its handle closes: at the end of the
// run, and when this program ends, killed included. A process of the tool that keeps an
// inherited write end open keeps the output open too, so a normal run still reads until every
// such process is done with it.
class ToolJob {
 public:
  explicit ToolJob(ProcessStartCalls& calls) : calls_(calls) {
    job_.reset(calls_.CreateJobObject());
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job_ && !calls_.SetJobLimits(job_.get(), limits)) {
      job_.reset();  // the tool alone is ended then
    }
  }
  ~ToolJob() { End(); }
  ToolJob(const ToolJob&) = delete;
  ToolJob& operator=(const ToolJob&) = delete;

  bool Exists() const { return static_cast<bool>(job_); }
  bool HoldsTheTool() const { return job_ && process_ != nullptr; }

  // Puts the tool, not yet running, into the job; false when the system refuses.
  bool Take(HANDLE process) {
    if (!job_ || !calls_.AssignProcessToJob(job_.get(), process)) {
      return false;
    }
    process_ = process;
    return true;
  }
  // The tool runs without a job.
  void Drop() { job_.reset(); }

  // Ends every process of the tool that still runs, and waits for the tool.
  void End() noexcept {
    if (!HoldsTheTool()) {
      return;
    }
    ::TerminateJobObject(job_.get(), kEndedExitCode);
    ::WaitForSingleObject(process_, INFINITE);
    job_.reset();
  }

 private:
  ProcessStartCalls& calls_;
  HANDLE process_ = nullptr;  // the tool's, owned by the run
  UniqueHandle job_;
};

// Ends a tool that is not in the job and waits for it.
void EndAlone(ProcessStartCalls& calls, UniqueProcess& tool) noexcept {
  if (calls.TerminateProcess(tool.process.get(), kEndedExitCode)) {
    ::WaitForSingleObject(tool.process.get(), INFINITE);
  }
  tool.process.reset();
  tool.thread.reset();
}

// Whether the job that this program itself runs in lets a process started with
// CREATE_BREAKAWAY_FROM_JOB leave it. A program that runs in no job has no limits to read.
bool OwnJobAllowsBreakaway(ProcessStartCalls& calls) {
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  return calls.QueryOwnJobLimits(limits) &&
         (limits.BasicLimitInformation.LimitFlags & JOB_OBJECT_LIMIT_BREAKAWAY_OK) != 0;
}

// Starts the tool suspended, so that nothing it starts runs before the tool is in its job;
// then lets it run. Before Windows 8 a process that this program's own job holds cannot be put
// into another job: where that job allows it, the tool, which has run nothing yet, is ended
// and started again outside it; elsewhere it runs without a job. False when the tool cannot
// be started.
bool StartTool(ProcessStartCalls& calls, const std::wstring& commandLine, STARTUPINFOW& startup,
               UniqueProcess& tool, ToolJob& job) {
  const auto create = [&](DWORD flags) {
    std::wstring writable = commandLine;  // CreateProcessW may write into the command line
    PROCESS_INFORMATION info{};
    if (!calls.CreateProcess(writable.data(), TRUE, flags, &startup, &info)) {
      return false;
    }
    tool = UniqueProcess(info);
    return true;
  };
  constexpr DWORD kFlags = CREATE_NO_WINDOW | CREATE_SUSPENDED;
  if (!create(kFlags)) {
    return false;
  }
  if (!job.Take(tool.process.get()) && job.Exists()) {
    if (calls.LastError() == ERROR_ACCESS_DENIED && OwnJobAllowsBreakaway(calls)) {
      EndAlone(calls, tool);
      if (!create(kFlags | CREATE_BREAKAWAY_FROM_JOB) && !create(kFlags)) {
        return false;
      }
    }
    if (!job.Take(tool.process.get())) {
      job.Drop();
    }
  }
  if (calls.ResumeThread(tool.thread.get()) == static_cast<DWORD>(-1)) {
    job.End();
    EndAlone(calls, tool);
    return false;
  }
  return true;
}

// The line handler failed: the run is abandoned, its lines and exit code unwanted. The read end
// is ours alone, so once it is closed the tool's writes fail, and a tool with more to say
// learns so at once instead of staying blocked on a full pipe. It gets a moment to end by
// itself, then it is ended with every process it started, so that none outlives the run.
void WindUp(ProcessStartCalls& calls, UniqueHandle& readEnd, UniqueProcess& tool,
            ToolJob& job) noexcept {
  readEnd.reset();
  if (::WaitForSingleObject(tool.process.get(), kWindUpGraceMs) != WAIT_OBJECT_0 &&
      !job.HoldsTheTool() && calls.TerminateProcess(tool.process.get(), kEndedExitCode)) {
    ::WaitForSingleObject(tool.process.get(), INFINITE);
  }
  job.End();
  tool.process.reset();
  tool.thread.reset();
}

}  // namespace

int RunHiddenProcess(const std::wstring& commandLine, const LineHandler& onLine) {
  return RunHiddenProcess(commandLine, onLine, SystemProcessStartCalls());
}

int RunHiddenProcess(const std::wstring& commandLine, const LineHandler& onLine,
                     ProcessStartCalls& calls) {
  int exitCode = -1;

  SECURITY_ATTRIBUTES security{};
  security.nLength = sizeof(security);
  security.lpSecurityDescriptor = nullptr;
  security.bInheritHandle = TRUE;
  UniqueHandle readEnd;
  UniqueHandle writeEnd;
  if (!calls.CreatePipe(readEnd.put(), writeEnd.put(), &security)) {
    return exitCode;
  }
  // The tool gets the write end only: the read end stays this program's, so that closing it
  // ends the output for the tool too. (Should this fail, the tool holds a read end as well,
  // and an abandoned run ends the tool through its job.)
  calls.SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  startup.hStdOutput = writeEnd.get();
  startup.hStdError = writeEnd.get();

  UniqueProcess tool;
  ToolJob job(calls);
  if (!StartTool(calls, commandLine, startup, tool, job)) {
    return exitCode;
  }
  // Only the tool may hold a write end, so that its end is the end of the output.
  writeEnd.reset();

  try {
    LineCutter cutter;
    AnsiDecoder decoder;
    char buffer[kReadSize];
    DWORD count = 0;
    while (::ReadFile(readEnd.get(), buffer, kReadSize, &count, nullptr) && count > 0) {
      cutter.Feed(decoder.Decode(buffer, count), onLine);
    }
    // Whatever followed the last line feed is dropped with the cutter, and the bytes of an
    // unfinished character with the decoder.
  } catch (...) {
    WindUp(calls, readEnd, tool, job);
    throw;
  }

  ::WaitForSingleObject(tool.process.get(), INFINITE);
  DWORD code = 0;
  if (::GetExitCodeProcess(tool.process.get(), &code)) {
    exitCode = static_cast<int>(code);
  }

  readEnd.reset();
  job.End();  // whatever the tool left running ends with the run
  tool.process.reset();
  tool.thread.reset();
  return exitCode;
}
