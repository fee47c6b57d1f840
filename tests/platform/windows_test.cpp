// The Windows forms of the platform layer against the system itself (run under wine in CI): the
// start-up guard's named mutex, the registry, the version resource, file names with umlauts and
// long paths, the user's folders and the regional settings.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/path.h"
#include "platform/read_only_file.h"
#include "platform/registry.h"
#include "platform/single_instance.h"
#include "platform/user_folders.h"
#include "platform/version_resource.h"
#include "platform/wide_text.h"
#include "runtime/format_settings.h"

namespace pmx {
namespace {

namespace fs = std::filesystem;

// Holder creates the event under this name and the child process opens it, so both sides must use
// the same text.
constexpr const wchar_t* kHolderReady = L"Local\\pmx_windows_test_holder_ready";

// A second copy of this program that takes the guard "Marindex", says so through a named event
// and waits to be killed.
int HoldGuardUntilKilled() {
  platform::NamedGuard guard("Marindex");
  // Leaving early, here or below, never sets the event, so the parent's WaitUntilHolding runs into
  // its timeout and returns false.
  if (guard.alreadyExists()) return 2;
  // The event is opened, not created, so it must exist before this process starts; Holder's
  // constructor keeps that order.
  HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, kHolderReady);
  if (ready == nullptr) return 3;
  SetEvent(ready);
  // Sleeping here keeps the guard in scope. The process ends by TerminateProcess, so the guard's
  // destructor never runs and the system itself has to release the name.
  Sleep(INFINITE);
  return 0;
}

// Owns the child process and the event it signals. While started_ is true, process_.hProcess is an
// open handle; Kill closes it and clears the flag so that the destructor does not close it a
// second time.
class Holder {
 public:
  Holder() {
    // Manual reset and initially unset: once the child signals it, it stays set however often it
    // is waited on.
    ready_ = CreateEventW(nullptr, TRUE, FALSE, kHolderReady);
    // The quotes keep a program path with spaces together as one argument, so that main sees
    // exactly two.
    std::wstring command = L"\"" + platform::Widen(platform::ModuleFileName()) + L"\" --hold-guard";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // CreateProcessW may write into the command line, hence the modifiable buffer from data().
    // With no application name given, the program is taken from the quoted first part.
    started_ = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                              &process_) != 0;
    if (started_) CloseHandle(process_.hThread);
  }
  ~Holder() {
    if (started_) {
      TerminateProcess(process_.hProcess, 9);
      CloseHandle(process_.hProcess);
    }
    CloseHandle(ready_);
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

  // started_ is tested first, so a child that could not be started fails at once instead of after
  // 30 seconds.
  bool WaitUntilHolding() const { return started_ && WaitForSingleObject(ready_, 30000) == WAIT_OBJECT_0; }
  bool Kill() {
    if (!started_) return false;
    TerminateProcess(process_.hProcess, 9);
    // TerminateProcess only starts the ending. The process handle is signalled once the process
    // has ended, and without this wait the next guard could still meet the old name.
    const bool gone = WaitForSingleObject(process_.hProcess, 30000) == WAIT_OBJECT_0;
    CloseHandle(process_.hProcess);
    started_ = false;
    return gone;
  }

 private:
  HANDLE ready_ = nullptr;
  PROCESS_INFORMATION process_{};
  bool started_ = false;
};

TEST(StartUpGuard, AnotherProgramHoldingMarindexIsSeenAndAKilledHolderFreesIt) {
  Holder holder;
  ASSERT_TRUE(holder.WaitUntilHolding());
  {
    // The inner scope ends this guard before the holder is killed. A named mutex lives as long as
    // any handle to it is open, so one kept here could make afterKill find the name taken.
    platform::NamedGuard second("Marindex");
    EXPECT_TRUE(second.alreadyExists());
  }
  ASSERT_TRUE(holder.Kill());
  platform::NamedGuard afterKill("Marindex");
  EXPECT_FALSE(afterKill.alreadyExists());
  // While this process holds it, a second guard of the same name is refused too.
  platform::NamedGuard again("Marindex");
  EXPECT_TRUE(again.alreadyExists());
}

// A key of our own below HKEY_CURRENT_USER, removed at the end.
class RegistryKey : public testing::Test {
 protected:
  // Runs after a failed assertion too. The result of the deletion is ignored because a test may
  // already have removed the key itself.
  void TearDown() override {
    platform::TRegistry registry;
    registry.DeleteKey(keyPath_);
  }
  // The process id keeps test processes running at the same time out of each other's keys.
  const std::string keyPath_ =
      "Software\\PMX_Velmora_Converter_Test\\" + std::to_string(GetCurrentProcessId());
};

TEST_F(RegistryKey, ValuesWrittenAreInTheSystemRegistryAndReadBack) {
  platform::TRegistry registry;
  registry.SetRootKey(platform::RegistryRoot::CurrentUser);
  // Starting without the key proves that the values read below were written by this run.
  ASSERT_FALSE(registry.KeyExists(keyPath_));
  ASSERT_TRUE(registry.OpenKey(keyPath_, true));
  // The literal is split before the "d" because a hex escape takes every hex digit that follows:
  // "\xBCd" would be read as one escape, not as the byte BC and a letter.
  registry.WriteExpandString("Path",
                             "C:\\Daten\\Hauptmotor S\xC3\xBC"
                             "d");
  registry.WriteInteger("Count", -2);
  // Read back by the system's own call, not through TRegistry.
  const std::wstring key = platform::Widen(keyPath_);
  wchar_t text[64] = {};
  DWORD size = sizeof text;
  // RRF_NOEXPAND returns the text as stored, and the type filter makes the call fail if the value
  // was written as a plain string.
  ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, key.c_str(), L"Path", RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND,
                         nullptr, text, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(text), L"C:\\Daten\\Hauptmotor S\u00fcd");
  DWORD number = 0;
  // The size is both input and output: the call above left the byte count of the text in it, so it
  // must be set again.
  size = sizeof number;
  ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, key.c_str(), L"Count", RRF_RT_REG_DWORD, nullptr, &number, &size),
            ERROR_SUCCESS);
  // A DWORD has no sign, so -2 comes back as 2^32 - 2 = 4294967294, which is 0xFFFFFFFE.
  EXPECT_EQ(number, 0xFFFFFFFEu);
  // And through TRegistry, names without regard to case as the registry compares them.
  const auto path = registry.ReadValue("PATH");
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(path->type, platform::RegistryValueType::ExpandString);
  EXPECT_EQ(path->text,
            "C:\\Daten\\Hauptmotor S\xC3\xBC"
            "d");
  const auto count = registry.ReadValue("count");
  ASSERT_TRUE(count.has_value());
  EXPECT_EQ(count->type, platform::RegistryValueType::DWord);
  EXPECT_EQ(count->number, 0xFFFFFFFEu);
  // Windows removes a deleted key only when its last handle is closed, so the key is closed before
  // it is deleted.
  registry.CloseKey();
  EXPECT_TRUE(registry.KeyExists(keyPath_));
  EXPECT_TRUE(registry.DeleteKey(keyPath_));
  EXPECT_FALSE(registry.KeyExists(keyPath_));
  HKEY gone = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryKey, AKeyOpenedReadOnlyRefusesAWrite) {
  {
    platform::TRegistry writer;
    // The key has to be created here, since the reader below opens it with false and expects it to
    // exist.
    ASSERT_TRUE(writer.OpenKey(keyPath_, true));
  }
  // KEY_READ does not include the right to set values, so the open succeeds and only the write is
  // refused.
  platform::TRegistry reader(KEY_READ);
  ASSERT_TRUE(reader.OpenKey(keyPath_, false));
  EXPECT_THROW(reader.WriteInteger("Count", 1), platform::ERegistryException);
}

TEST(VersionResource, ThisProgramAndTheExporterCarryTheProjectVersion) {
  const platform::FileVersion project{PMX_VERSION_MAJOR, PMX_VERSION_MINOR, PMX_VERSION_PATCH,
                                      PMX_VERSION_TWEAK};
  // The result is optional, and an empty one never equals a version, so a program without the
  // resource fails here as well.
  EXPECT_EQ(platform::ReadFileVersion(platform::ModuleFileName()), project);
  EXPECT_EQ(platform::ReadFileVersion(PMX_EXPORTER), project);
  EXPECT_EQ(platform::ReadFileVersion(PMX_EXPORTER ".missing"), std::nullopt);
}

// A folder of its own under the temporary folder, with an umlaut in its name.
class UmlautFolder : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / (L"pmx_M\u00fcnster_" + std::to_wstring(GetCurrentProcessId()));
    // Process ids are reused, so a folder left by an earlier run may bear the same name.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    // Folders past the classic limit go by the system's call, deepest first.
    for (auto it = deepFolders_.rbegin(); it != deepFolders_.rend(); ++it)
      RemoveDirectoryW(platform::LongPath(*it).c_str());
    std::error_code ignored;
    // The overload with an error code does not throw, so a failed clean-up does not fail the test.
    fs::remove_all(folder_, ignored);
  }
  // Filled parent before child. RemoveDirectoryW takes only empty folders, so TearDown walks the
  // list backwards, and a test must delete its files in these folders itself.
  std::vector<fs::path> deepFolders_;
  // The file's bytes, read by the system's call under the wide name.
  static std::string ReadWide(const std::wstring& path) {
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    // The marker tells a file that cannot be opened from an empty one, which gives an empty
    // string.
    if (file == INVALID_HANDLE_VALUE) return "<missing>";
    // One read of at most 4096 bytes; a longer file would come back cut off.
    std::string bytes(4096, '\0');
    DWORD got = 0;
    ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
    CloseHandle(file);
    bytes.resize(got);
    return bytes;
  }
  std::vector<std::wstring> Names() const {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder_.wstring() + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
      const std::wstring name = found.cFileName;
      // The search also returns the folder itself and its parent, which would upset the tests'
      // exact counts.
      if (name != L"." && name != L"..") names.push_back(name);
    } while (FindNextFileW(search, &found) != 0);
    FindClose(search);
    return names;
  }
  fs::path folder_;
};

TEST_F(UmlautFolder, AFileNamedWithUmlautsIsWrittenReplacedAndReadUnderItsName) {
  const std::string name =
      "Hauptmotor S\xC3\xBC"
      "d_270116_1405.VXR";
  platform::WriteFileReplacing(folder_, name, "first\r\n");
  const fs::path written = platform::WriteFileReplacing(folder_, name, "second\r\n");
  const std::wstring wide = folder_.wstring() + L"\\Hauptmotor S\u00fcd_270116_1405.VXR";
  EXPECT_EQ(written.wstring(), wide);
  EXPECT_EQ(platform::Utf8FromPath(written.filename()), name);
  EXPECT_EQ(ReadWide(wide), "second\r\n");
  // Comparing the whole listing also shows that two writes left one file and nothing beside it.
  EXPECT_EQ(Names(), std::vector<std::wstring>{L"Hauptmotor S\u00fcd_270116_1405.VXR"});
  // The table reader opens it under its UTF-8 name too.
  platform::ReadOnlyFile file(platform::Utf8FromPath(written));
  std::vector<std::uint8_t> bytes(file.size());
  std::string why;
  EXPECT_EQ(file.ReadAt(0, bytes, why), bytes.size()) << why;
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "second\r\n");
}

TEST_F(UmlautFolder, ABatchPutsEveryFileInPlaceAndLeavesNoTemporaryFile) {
  platform::FileBatch batch(folder_);
  batch.Stage("K\xC3\xB6ln.VXR", "a");
  batch.Stage(
      "Stra\xC3\x9F"
      "e.VXR",
      "b");
  const std::vector<platform::FileBatch::Outcome> outcomes = batch.Commit();
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_EQ(outcomes[0].error, "");
  EXPECT_EQ(outcomes[1].error, "");
  EXPECT_EQ(ReadWide(folder_.wstring() + L"\\K\u00f6ln.VXR"), "a");
  EXPECT_EQ(ReadWide(folder_.wstring() + L"\\Stra\u00dfe.VXR"), "b");
  // A temporary file left behind would be a third name.
  EXPECT_EQ(Names().size(), 2u);
}

TEST_F(UmlautFolder, AFileBeyondTheClassicPathLimitIsWrittenAndRead) {
  // Nested folders of 50 characters each, past 260 characters in all.
  fs::path deep = folder_;
  for (int level = 0; level < 6; ++level) {
    // Each level adds 49 letters, one umlaut and a separator, 51 characters in all; six levels add
    // 306, which passes the check for 300 below whatever the base folder's length.
    deep /= std::wstring(49, static_cast<wchar_t>(L'a' + level)) + L"\u00e4";
    ASSERT_NE(CreateDirectoryW(platform::LongPath(deep).c_str(), nullptr), 0) << platform::LastErrorText();
    deepFolders_.push_back(deep);
  }
  ASSERT_GT(deep.wstring().size(), 300u);
  const fs::path written = platform::WriteFileReplacing(deep,
                                                        "Hauptmotor S\xC3\xBC"
                                                        "d.VXR",
                                                        "long\r\n");
  platform::ReadOnlyFile file(platform::Utf8FromPath(written));
  std::vector<std::uint8_t> bytes(file.size());
  std::string why;
  EXPECT_EQ(file.ReadAt(0, bytes, why), bytes.size()) << why;
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "long\r\n");
  // rfind with position 0 can match only at the start, so this tests for the prefix.
  EXPECT_EQ(platform::LongPath(written).rfind(L"\\\\?\\", 0), 0u);
  // The deepest folder must be empty before TearDown can remove it.
  EXPECT_EQ(DeleteFileW(platform::LongPath(written).c_str()) != 0, true);
}

TEST_F(UmlautFolder, AWriteIntoAMissingFolderNamesThePathAndTheReason) {
  try {
    platform::WriteFileReplacing(folder_ / L"absent", "x.VXR", "x");
    ADD_FAILURE() << "no error";
  } catch (const platform::FileWriteError& error) {
    // The error must name the final file, not a temporary one.
    EXPECT_EQ(error.path(), folder_ / L"absent" / L"x.VXR");
    EXPECT_FALSE(error.reason().empty());
  }
}

std::wstring Environment(const wchar_t* name) {
  wchar_t value[1024];
  const DWORD length = GetEnvironmentVariableW(name, value, 1024);
  // On success the call returns the length without the terminator; for a short buffer it returns
  // the size needed, which is above 1024 here. Unset, empty and overlong values therefore all give
  // an empty string.
  return length > 0 && length < 1024 ? std::wstring(value, length) : std::wstring();
}

TEST(UserFolders, AreTheRoamingAndLocalApplicationDataFolders) {
  const std::wstring appData = Environment(L"APPDATA");
  const std::wstring localAppData = Environment(L"LOCALAPPDATA");
  ASSERT_FALSE(appData.empty());
  ASSERT_FALSE(localAppData.empty());
  EXPECT_EQ(platform::UserConfigFolder(), fs::path(appData));
  EXPECT_EQ(platform::UserDataFolder(), fs::path(localAppData));
  EXPECT_NE(platform::UserConfigFolder(), platform::UserDataFolder());
}

// The system's own short date and long time text of a moment in the user's locale.
std::string SystemDateAndTime(const SYSTEMTIME& moment) {
  wchar_t date[80] = {}, time[80] = {};
  GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, DATE_SHORTDATE, &moment, nullptr, date, 80, nullptr);
  GetTimeFormatEx(LOCALE_NAME_USER_DEFAULT, 0, &moment, nullptr, time, 80);
  return platform::Narrow(date) + " " + platform::Narrow(time);
}

// Regional settings of the user's locale, which wine takes from LC_ALL. ctest runs this program
// under de_DE.UTF-8 and en_GB.UTF-8. The separators are those of German (Germany) and English
// (United Kingdom); the date and time texts must be the ones the system itself lays out from the
// same locale (GetDateFormatEx, GetTimeFormatEx), which checks the translation of its patterns.
TEST(RegionalSettings, FollowTheUsersLocale) {
  const char* locale = std::getenv("LC_ALL");
  const std::string name = locale != nullptr ? locale : "";
  // This local name hides the namespace alias fs for the rest of the test.
  const TFormatSettings fs = TFormatSettings::FromEnvironment();
  SYSTEMTIME moment{};
  // wDayOfWeek counts from Sunday = 0, so Wednesday is 3.
  moment.wYear = 2016, moment.wMonth = 1, moment.wDay = 27, moment.wDayOfWeek = 3;
  moment.wHour = 14, moment.wMinute = 5, moment.wSecond = 9;
  const double value = EncodeDateTime(2016, 1, 27, 14, 5, 9);
  const std::string ours = DateToStr(value, fs) + " " + TimeToStr(value, fs);
  EXPECT_EQ(ours, SystemDateAndTime(moment));
  // The first moment has a one-digit month and an afternoon hour; this one has a one-digit day and
  // hour, so a wrong padding of either shows up.
  moment.wMonth = 11, moment.wDay = 3, moment.wDayOfWeek = 4, moment.wHour = 9;
  EXPECT_EQ(DateToStr(EncodeDateTime(2016, 11, 3, 9, 5, 9), fs) + " " +
                TimeToStr(EncodeDateTime(2016, 11, 3, 9, 5, 9), fs),
            SystemDateAndTime(moment));
  if (name.rfind("de_DE", 0) == 0) {
    EXPECT_EQ(fs.DecimalSeparator, ',');
    EXPECT_EQ(fs.ThousandSeparator, '.');
    EXPECT_EQ(fs.DateSeparator, '.');
    EXPECT_EQ(ours.substr(0, 3), "27.");  // day first
    // Month names count from 0, so index 2 is March.
    EXPECT_EQ(fs.LongMonthNames[2], "M\xC3\xA4rz");
  } else if (name.rfind("en_GB", 0) == 0) {
    EXPECT_EQ(fs.DecimalSeparator, '.');
    EXPECT_EQ(fs.ThousandSeparator, ',');
    EXPECT_EQ(fs.DateSeparator, '/');
    EXPECT_EQ(ours, "27/01/2016 14:05:09");
    EXPECT_EQ(fs.LongDayNames[3], "Wednesday");
  } else {
    // The skip leaves the test here, after the comparisons with the system's texts have already
    // run.
    GTEST_SKIP() << "run with LC_ALL=de_DE.UTF-8 or en_GB.UTF-8";
  }
  EXPECT_EQ(fs.TimeSeparator, ':');
  EXPECT_EQ(platform::AnsiCodePage(), 1252u);
  // Characters in code page 1252 map to their byte, such as the euro sign to 80. Those it lacks
  // become the nearest plain letter: the L with stroke turns into "L" and the accented z into "z".
  EXPECT_EQ(platform::Utf8ToAnsi("S\xC3\xBC"
                                 "d \xC5\x81\xC3\xB3\x64\xC5\xBA \xE2\x82\xAC"),
            "S\xFC"
            "d L\xF3"
            "dz \x80");
}

TEST(RegionalSettings, ANamedLocaleIsReadWhateverTheUsersIs) {
  const TFormatSettings us = TFormatSettings::FromLocale("en_US.UTF-8");
  const double value = EncodeDateTime(2016, 1, 27, 14, 5, 9);
  EXPECT_EQ(DateToStr(value, us), "1/27/2016");
  EXPECT_EQ(TimeToStr(value, us), "2:05:09 PM");
  const TFormatSettings de = TFormatSettings::FromLocale("de-DE");
  EXPECT_EQ(de.DecimalSeparator, ',');
  // An unknown name does not throw but yields the default short date format.
  const TFormatSettings unknown = TFormatSettings::FromLocale("xx_NOWHERE.UTF-8");
  EXPECT_EQ(unknown.ShortDateFormat, TFormatSettings{}.ShortDateFormat);
}

}  // namespace
}  // namespace pmx

int main(int argc, char** argv) {
  // Checked before GoogleTest starts, so that the child only holds the guard and does not run the
  // tests, which would start further children.
  if (argc == 2 && std::string(argv[1]) == "--hold-guard") return pmx::HoldGuardUntilKilled();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
