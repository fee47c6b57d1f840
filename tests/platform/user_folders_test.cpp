// The user's configuration and data folders: the XDG settings, the home folder, and the error
// when neither names a folder.
#include "platform/user_folders.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace pmx {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

#ifndef _WIN32

// Sets (or with nullptr removes) an environment variable for the life of the object.
class EnvSetting {
 public:
  EnvSetting(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value == nullptr)
      ::unsetenv(name);
    else
      ::setenv(name, value, 1);
  }
  ~EnvSetting() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  EnvSetting(const EnvSetting&) = delete;
  EnvSetting& operator=(const EnvSetting&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

struct FolderCase {
  const char* xdg;   // the XDG setting, nullptr for unset
  const char* home;  // HOME, nullptr for unset
  const char* configFolder;
  const char* dataFolder;  // nullptr: an error is expected for both
};

TEST(UserFolders, XdgSettingsFirstThenTheHomeFolder) {
  const FolderCase cases[] = {
      {"/x/cfg", "/home/op", "/x/cfg", "/x/cfg"},
      {"/x/cfg", nullptr, "/x/cfg", "/x/cfg"},
      {nullptr, "/home/op", "/home/op/.config", "/home/op/.local/share"},
      {"", "/home/op", "/home/op/.config", "/home/op/.local/share"},
      {"relative/cfg", "/home/op", "/home/op/.config",
       "/home/op/.local/share"},  // XDG ignores relative paths
  };
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(std::string(c.xdg != nullptr ? c.xdg : "(unset)") + " / " +
                 (c.home != nullptr ? c.home : "(unset)"));
    EnvSetting home("HOME", c.home);
    {
      EnvSetting xdg("XDG_CONFIG_HOME", c.xdg);
      EXPECT_EQ(platform::UserConfigFolder(), fs::path(c.configFolder));
    }
    {
      EnvSetting xdg("XDG_DATA_HOME", c.xdg);
      EXPECT_EQ(platform::UserDataFolder(), fs::path(c.dataFolder));
    }
  }
}

TEST(UserFolders, NeitherSettingNorHomeIsAnErrorNamingBoth) {
  for (const char* home : {static_cast<const char*>(nullptr), "", "relative/home"}) {
    SCOPED_TRACE(home != nullptr ? home : "(unset)");
    EnvSetting homeSetting("HOME", home);
    EnvSetting config("XDG_CONFIG_HOME", nullptr);
    EnvSetting data("XDG_DATA_HOME", "relative/data");
    EXPECT_THAT([] { (void)platform::UserConfigFolder(); },
                ThrowsMessage<platform::UserFolderError>(
                    AllOf(HasSubstr("configuration folder"), HasSubstr("neither XDG_CONFIG_HOME nor HOME"))));
    EXPECT_THAT([] { (void)platform::UserDataFolder(); },
                ThrowsMessage<platform::UserFolderError>(
                    AllOf(HasSubstr("data folder"), HasSubstr("neither XDG_DATA_HOME nor HOME"))));
  }
}

#else

// The shell's known folders of the user running the test: two different existing folders, the
// roaming one for settings, the local one for data.
TEST(UserFolders, TheShellsRoamingAndLocalApplicationDataFolders) {
  const fs::path config = platform::UserConfigFolder();
  const fs::path data = platform::UserDataFolder();
  EXPECT_TRUE(config.is_absolute()) << config;
  EXPECT_TRUE(data.is_absolute()) << data;
  EXPECT_NE(config, data);
  EXPECT_TRUE(fs::is_directory(config)) << config;
  EXPECT_TRUE(fs::is_directory(data)) << data;
  EXPECT_EQ(config.filename(), fs::path(L"Roaming"));
  EXPECT_EQ(data.filename(), fs::path(L"Local"));
}

#endif

}  // namespace
}  // namespace pmx
