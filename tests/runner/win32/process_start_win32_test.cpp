// The tool's start against StrictProcessStart, under the systems that Wine does not imitate:
// the tool must be in the run's job before it runs anything, and hold no read end of its pipe.
// The processes are real (a tool that writes one line); the model says where each one ran.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "runner/win32/process_runner_win32.h"
#include "strict_process_start_win32.h"

namespace {

std::wstring WriteBytesCommand() {
  std::wstring path = L"\"Z:";
  for (const char c : std::string_view(VTF_WRITE_BYTES_HOST)) {
    path += c == '/' ? L'\\' : static_cast<wchar_t>(c);
  }
  return path + L"\" 6F6B0D0A";  // "ok\r\n"
}

using Own = StartProfile::OwnJob;

struct StartCase {
  StartProfile profile;
  const char* what;
  bool ranInTheRunsJob;
  int childrenOutside;
  int toolsStarted;
  bool brokeAway;
};

void PrintTo(const StartCase& c, std::ostream* out) {
  *out << c.profile.name << ": " << c.what;
}

class ToolStart : public testing::TestWithParam<StartCase> {};

TEST_P(ToolStart, TheToolRunsInItsJobFromItsFirstInstructionAndHoldsNoReadEnd) {
  const StartCase& c = GetParam();
  StrictProcessStart calls(c.profile);
  std::vector<std::wstring> lines;
  const int exitCode = RunHiddenProcess(
      WriteBytesCommand(), [&](std::wstring_view line) { lines.emplace_back(line); }, calls);

  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(lines, std::vector<std::wstring>{L"ok"});
  const StrictProcessStart::Seen seen = calls.Result();
  EXPECT_EQ(seen.toolRanInTheRunsJob, c.ranInTheRunsJob);
  EXPECT_EQ(seen.childrenOutsideTheRunsJob, c.childrenOutside);
  EXPECT_EQ(seen.toolsStarted, c.toolsStarted);
  EXPECT_EQ(seen.brokeAway, c.brokeAway);
  EXPECT_EQ(seen.toolsLeftSuspended, 0) << "a tool never let run stays for ever";
  EXPECT_FALSE(seen.toolHeldAReadEnd) << "closing the run's read end would not end the output";
}

INSTANTIATE_TEST_SUITE_P(
    Systems, ToolStart,
    testing::Values(
        StartCase{{"Windows 10", Own::None, false},
                  "a tool that starts its child at once starts it in the job",
                  true,
                  0,
                  1,
                  false},
        StartCase{{"Windows 10 in a job", Own::Nesting, false},
                  "the run's job nests in the program's",
                  true,
                  0,
                  1,
                  false},
        StartCase{{"Windows 7", Own::None, false},
                  "the tool holds the write end only",
                  true,
                  0,
                  1,
                  false},
        StartCase{{"Windows 7 in a job that allows breakaway", Own::NoNesting, true},
                  "the tool is started again outside the program's job, then put in the run's",
                  true,
                  0,
                  2,
                  true},
        StartCase{{"Windows 7 in a job that allows no breakaway", Own::NoNesting, false},
                  "the tool runs in the program's job, as nothing else can hold it",
                  false,
                  1,
                  1,
                  false}));

}  // namespace
