// The removal, the extraction and the work folder's last step on the systems that Wine does
// not show, through the strict file system: one row per system and what it does differently.
#include <gtest/gtest.h>
#include <windows.h>

#include <sddl.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "flashing/win32/work_folder_win32.h"
#include "strict_file_system_win32.h"
#include "test_files_win32.h"

namespace {

const SystemProfile kWindows7{"Windows 7", false, ERROR_INVALID_PARAMETER, true, true};
const SystemProfile kWindows10{"Windows 10 NTFS", true, 0, true, true};
const SystemProfile kFat32{"FAT32 USB stick", true, ERROR_NOT_SUPPORTED, false, true};
const SystemProfile kRamDisk{"RAM disk without a DOS name", true, 0, true, false};

const std::wstring kTemp = L"C:\\Temp";
const std::wstring kWork = L"C:\\Temp\\VantorTrackerFlash";
const std::wstring kOther = L"S-1-5-21-1111-2222-3333-1001";  // another account
constexpr std::uint64_t kRoomy = 1 << 20;
const std::string kPayload(700, 'n');

std::wstring CurrentUserText() {
  UniqueHandle token;
  EXPECT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put()));
  std::vector<BYTE> buffer(256);
  DWORD size = 0;
  EXPECT_TRUE(::GetTokenInformation(token.get(), TokenUser, buffer.data(),
                                    static_cast<DWORD>(buffer.size()), &size));
  LPWSTR text = nullptr;
  EXPECT_TRUE(
      ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text));
  const UniqueAny<LocalMemoryTraits> held(text);
  return text;
}

// The work folder as the program leaves it between two model choices.
void PreparedFolder(StrictFileSystem& fs) {
  fs.AddFolder(kTemp);
  fs.AddFolder(kWork);
  fs.AddFile(kWork + L"\\esptool.exe", "tool", FILE_ATTRIBUTE_READONLY);
  fs.AddFile(kWork + L"\\firmware.bin", "firmware");
  fs.AddFolder(kWork + L"\\sub");
  fs.AddFile(kWork + L"\\sub\\partitions.bin", "partitions", FILE_ATTRIBUTE_HIDDEN);
}

enum class Step {
  Remove,   // RemoveWorkFolder at the window's end
  Extract,  // a payload written over the file of an earlier model choice
  Prepare,  // GetWorkFolder, then the tool extracted into it
};

struct Outcome {
  bool extracted = false;
};

struct Case {
  const char* fault;
  const char* profile;
  SystemProfile system;
  std::uint64_t capacity;
  void (*setUp)(StrictFileSystem& fs);
  Step step;
  void (*check)(const StrictFileSystem& fs, const Outcome& outcome);
  const wchar_t* target = L"firmware.bin";  // in the work folder, for Step::Extract
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.profile << ": " << c.fault;
}

void ExpectRemoved(const StrictFileSystem& fs, const Outcome&) {
  EXPECT_FALSE(fs.Exists(kWork)) << "the work folder stayed";
  EXPECT_TRUE(fs.Exists(kTemp));
}

const Case kCases[] = {
    {"the listing asks for classes that Windows 7 knows", "Windows 7", kWindows7, kRoomy,
     PreparedFolder, Step::Remove, ExpectRemoved},
    {"synchronous opens ask for SYNCHRONIZE", "Windows 10 NTFS", kWindows10, kRoomy,
     [](StrictFileSystem& fs) {
       PreparedFolder(fs);
       fs.AddFile(kWork + L"\\bootloader.bin", "earlier", FILE_ATTRIBUTE_READONLY);
     },
     Step::Extract,
     [](const StrictFileSystem& fs, const Outcome& outcome) {
       EXPECT_FALSE(outcome.extracted) << "a read-only file of its own was replaced";
       EXPECT_EQ(fs.Content(kWork + L"\\bootloader.bin"), "earlier");
       EXPECT_EQ(fs.NamesIn(kWork).size(), 4u) << "a file was left beside the target";
     },
     L"bootloader.bin"},
    {"places are compared in a form every volume has", "RAM disk without a DOS name", kRamDisk,
     kRoomy, PreparedFolder, Step::Remove, ExpectRemoved},
    {"a name goes at once while another program holds its file", "an antivirus holding a file",
     kWindows10, kRoomy,
     [](StrictFileSystem& fs) {
       PreparedFolder(fs);
       fs.HoldOpen(kWork + L"\\firmware.bin", FILE_READ_DATA,
                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
     },
     Step::Remove, ExpectRemoved},
    {"an entry held without shared deletion is tried again", "an antivirus holding a file",
     kWindows10, kRoomy,
     [](StrictFileSystem& fs) {
       PreparedFolder(fs);
       fs.HoldOpen(kWork + L"\\esptool.exe", FILE_READ_DATA, FILE_SHARE_READ, true);
     },
     Step::Remove, ExpectRemoved},
    {"a folder still holding a pending deletion is tried again", "FAT32 USB stick", kFat32, kRoomy,
     [](StrictFileSystem& fs) {
       PreparedFolder(fs);
       fs.HoldOpen(kWork + L"\\sub\\partitions.bin", FILE_READ_DATA,
                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, true);
     },
     Step::Remove, ExpectRemoved},
    {"the old file goes before the new one takes room", "Windows 7 on a nearly full disk",
     kWindows7, 1000,
     [](StrictFileSystem& fs) {
       // 614 bytes in the work folder, 150 free: room for the new firmware once the old goes.
       fs.AddFolder(kTemp);
       fs.AddFolder(kWork);
       fs.AddFile(kWork + L"\\esptool.exe", "tool");
       fs.AddFile(kWork + L"\\partitions.bin", "partitions");
       fs.AddFile(kWork + L"\\firmware.bin", std::string(600, 'o'));
       fs.AddFile(kTemp + L"\\filler.bin", std::string(1000 - 614 - 150, 'f'));
     },
     Step::Extract,
     [](const StrictFileSystem& fs, const Outcome& outcome) {
       EXPECT_TRUE(outcome.extracted) << "no room for the new file beside the old one";
       EXPECT_EQ(fs.Content(kWork + L"\\firmware.bin"), kPayload);
       EXPECT_EQ(fs.NamesIn(kWork).size(), 3u) << "a file was left beside the target";
     }},
    {"a work folder that another account made is made afresh",
     "a shared TEMP whose folder another account owns", kWindows10, kRoomy,
     [](StrictFileSystem& fs) {
       fs.AddFolder(kTemp, L"O:BAD:(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;FA;;;WD)");
       fs.AddFolder(kWork, L"O:" + kOther + L"D:(A;OICI;FA;;;" + kOther + L")(A;OICI;FA;;;WD)");
       fs.AddFile(kWork + L"\\esptool.exe", "planted", 0,
                  L"O:" + kOther + L"D:(A;;FA;;;" + kOther + L")(A;;FA;;;WD)");
     },
     Step::Prepare,
     [](const StrictFileSystem& fs, const Outcome& outcome) {
       EXPECT_TRUE(outcome.extracted);
       EXPECT_EQ(fs.Content(kWork + L"\\esptool.exe"), kPayload);
       const std::wstring security = fs.SecurityOf(kWork);
       EXPECT_EQ(security.rfind(L"O:" + CurrentUserText() + L"D:P", 0), 0u)
           << "the folder is not this user's with a protected DACL";
       EXPECT_EQ(security.find(L";WD)"), std::wstring::npos) << "everyone may still write";
     }},
    {"a work folder that another account keeps is never written into",
     "a shared TEMP whose folder another account owns", kWindows10, kRoomy,
     [](StrictFileSystem& fs) {
       // Users may add to C:\Temp but not delete what others made there.
       fs.AddFolder(kTemp,
                    L"O:BAD:(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICIIO;FA;;;CO)"
                    L"(A;;0x1200af;;;AU)");
       fs.AddFolder(kWork,
                    L"O:" + kOther + L"D:(A;OICI;FA;;;" + kOther + L")(A;OICI;0x1201bf;;;WD)");
     },
     Step::Prepare,
     [](const StrictFileSystem& fs, const Outcome& outcome) {
       EXPECT_FALSE(outcome.extracted);
       EXPECT_TRUE(fs.NamesIn(kWork).empty()) << "written into another account's folder";
     }},
    {"a drive without permissions is no account's: its folder is used", "FAT32 USB stick", kFat32,
     kRoomy,
     [](StrictFileSystem& fs) {
       fs.AddFolder(kTemp);
       fs.AddFolder(kWork);
     },
     Step::Prepare,
     [](const StrictFileSystem& fs, const Outcome& outcome) {
       EXPECT_TRUE(outcome.extracted) << "a TEMP on FAT32 can never be written into";
       EXPECT_EQ(fs.Content(kWork + L"\\esptool.exe"), kPayload);
     }},
};

class WindowsProfileTest : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override { savedTemp_ = ReadVariable(L"TEMP"); }
  void TearDown() override {
    ::SetEnvironmentVariableW(L"TEMP", savedTemp_ ? savedTemp_->c_str() : nullptr);
  }

 private:
  std::optional<std::wstring> savedTemp_;
};

TEST_P(WindowsProfileTest, DoesWhatThisSystemAllows) {
  const Case& c = GetParam();
  SCOPED_TRACE(testing::Message() << c.profile << ": " << c.fault);
  StrictFileSystem fs(c.system, c.capacity, CurrentUserText());
  c.setUp(fs);
  const std::span<const std::byte> payload(reinterpret_cast<const std::byte*>(kPayload.data()),
                                           kPayload.size());
  Outcome outcome;
  switch (c.step) {
    case Step::Remove:
      RemoveWorkFolder(kWork + L"\\", {}, fs);
      break;
    case Step::Extract:
      outcome.extracted = WritePayloadToFile(payload, kWork + L"\\" + c.target, fs);
      break;
    case Step::Prepare: {
      ASSERT_TRUE(::SetEnvironmentVariableW(L"TEMP", kTemp.c_str()));
      const std::wstring folder = GetWorkFolder(fs);
      ASSERT_EQ(folder, kWork + L"\\");
      outcome.extracted = WritePayloadToFile(payload, folder + L"esptool.exe", fs);
      break;
    }
  }
  c.check(fs, outcome);
  EXPECT_EQ(fs.Misuses(), std::vector<std::string>{}) << "calls that this Windows refuses";
}

INSTANTIATE_TEST_SUITE_P(Systems, WindowsProfileTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& param) {
                           std::string name = std::to_string(param.index) + "_";
                           for (const char* p = param.param.profile; *p != '\0'; ++p) {
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return name;
                         });

}  // namespace
