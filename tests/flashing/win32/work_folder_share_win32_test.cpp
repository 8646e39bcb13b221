// The copies' share against StrictKernelObjects, on the systems and machines that Wine cannot
// show: another account or a sandboxed process that made the copies' names first, private
// namespaces, and a system without them. Two copies join; the second leaves and closes; then
// the first leaves.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>

#include "flashing/win32/work_folder_share_win32.h"
#include "strict_kernel_objects_win32.h"
#include "test_files_win32.h"

namespace {

using Squatter = KernelProfile::Squatter;

struct ShareCase {
  KernelProfile profile;
  bool removedByTheLast;  // else the folder stays: who else uses it cannot be told
  DWORD longestWaitMs;    // for the guard; 0 when the guard is not the user's
};

void PrintTo(const ShareCase& c, std::ostream* out) {
  *out << c.profile.name;
}

class WorkFolderShareOnWindows : public ScratchFolderTest,
                                 public testing::WithParamInterface<ShareCase> {};

TEST_P(WorkFolderShareOnWindows, OnlyTheLastOfTheUsersCopiesRemovesTheFolderAndNoneWaitsLong) {
  const ShareCase& c = GetParam();
  const std::wstring work = Scratch() + L"VantorTrackerFlash\\";
  ASSERT_TRUE(::CreateDirectoryW(work.c_str(), nullptr));
  WriteBytes(work + L"esptool.exe", "tool");

  StrictKernelObjects calls(c.profile);
  std::optional<WorkFolderShare> first(calls);
  std::optional<WorkFolderShare> second(calls);
  first->Join(work);
  second->Join(work);
  second->Join(work);  // every model choice joins again

  second->LeaveAndRemoveWhenLast(work);
  second.reset();  // that copy ends: its handles close
  EXPECT_EQ(ReadBytes(work + L"esptool.exe"), "tool") << "removed while another copy uses it";

  first->LeaveAndRemoveWhenLast(work);
  EXPECT_EQ(!Exists(work), c.removedByTheLast);
  EXPECT_LE(calls.LongestWaitMs(), c.longestWaitMs)
      << "a window waits at a model choice and at its close";
}

INSTANTIATE_TEST_SUITE_P(
    Machines, WorkFolderShareOnWindows,
    testing::Values(
        ShareCase{
            {"Windows 10, nobody else", true, Squatter::None, false, false, false}, true, 100},
        ShareCase{{"Windows 10, a shared TEMP: another account made the names first, open to "
                   "all, and holds the guard",
                   true, Squatter::OtherAccount, true, true, false},
                  true,
                  100},
        ShareCase{{"Windows 10, another account made the names first for itself alone", true,
                   Squatter::OtherAccount, false, false, false},
                  true,
                  100},
        ShareCase{{"Windows 10, a sandboxed low-integrity process of the user made the names "
                   "first and holds the guard",
                   true, Squatter::LowIntegrity, true, true, false},
                  true,
                  100},
        ShareCase{{"Windows 10, two copies create the namespace at once", true, Squatter::None,
                   false, false, true},
                  true,
                  100},
        ShareCase{{"no private namespaces (Wine), nobody else", false, Squatter::None, false, false,
                   false},
                  true,
                  100},
        ShareCase{{"no private namespaces (Wine), another account made the user's names first "
                   "and holds the guard",
                   false, Squatter::OtherAccount, true, true, false},
                  false,
                  0},
        ShareCase{{"no private namespaces (Wine), a low-integrity process of the user made the "
                   "names first and holds the guard",
                   false, Squatter::LowIntegrity, true, true, false},
                  false,
                  0}));

}  // namespace
