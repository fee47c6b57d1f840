// The registry stand-in: keys with values in a file in the user's config folder.
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/platform/scoped_config_home.h"

namespace fs = std::filesystem;
using namespace pmx::platform;

namespace {

TEST(RegistryTest, StoreLivesInTheConfigFolder) {
  pmx::testing::ScopedConfigHome home;
  EXPECT_EQ(RegistryStorePath(), (home.dir() / "PMX_Velmora_Converter" / "registry.ini").string());
}

TEST(RegistryTest, WrittenValuesAreReadBackThroughANewObject) {
  pmx::testing::ScopedConfigHome home;
  {
    TRegistry reg;
    reg.SetRootKey(RegistryRoot::LocalMachine);
    ASSERT_TRUE(reg.OpenKey("SYSTEM\\Services\\Svc\\", true));
    reg.WriteExpandString("EventMessageFile", "C:\\Program Files\\x=1%\nnext");
    reg.WriteInteger("TypesSupported", 7);
    reg.WriteInteger("typessupported", 9);  // names compare without regard to case
  }
  TRegistry reg;
  reg.SetRootKey(RegistryRoot::LocalMachine);
  EXPECT_TRUE(reg.KeyExists("SYSTEM\\Services"));  // parents exist too
  EXPECT_FALSE(reg.OpenKey("system\\services\\missing", false));
  ASSERT_TRUE(reg.OpenKey("system\\services\\svc", false));
  const auto text = reg.ReadValue("EventMessageFile");
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->type, RegistryValueType::ExpandString);
  EXPECT_EQ(text->text, "C:\\Program Files\\x=1%\nnext");
  const auto number = reg.ReadValue("TypesSupported");
  ASSERT_TRUE(number.has_value());
  EXPECT_EQ(number->type, RegistryValueType::DWord);
  EXPECT_EQ(number->number, 9u);
  EXPECT_FALSE(reg.ReadValue("Other").has_value());

  // The same path under the other root is another key.
  TRegistry user;
  user.SetRootKey(RegistryRoot::CurrentUser);
  EXPECT_FALSE(user.KeyExists("SYSTEM\\Services\\Svc"));
}

TEST(RegistryTest, DeleteKeyRemovesTheWholeSubtreeOnly) {
  pmx::testing::ScopedConfigHome home;
  TRegistry reg;
  reg.SetRootKey(RegistryRoot::LocalMachine);
  ASSERT_TRUE(reg.OpenKey("A\\B\\C\\D", true));
  ASSERT_TRUE(reg.OpenKey("\\A\\BB", true));
  reg.CloseKey();
  ASSERT_TRUE(reg.OpenKey("A", false));
  EXPECT_TRUE(reg.DeleteKey("B"));
  EXPECT_FALSE(reg.DeleteKey("B"));
  reg.CloseKey();
  EXPECT_FALSE(reg.KeyExists("A\\B\\C\\D"));
  EXPECT_FALSE(reg.KeyExists("A\\B"));
  EXPECT_TRUE(reg.KeyExists("A\\BB"));
  EXPECT_TRUE(reg.KeyExists("A"));
}

TEST(RegistryTest, AValueThatCannotBeWrittenRaisesNamingIt) {
  pmx::testing::ScopedConfigHome home;
  TRegistry reg;
  reg.SetRootKey(RegistryRoot::LocalMachine);
  ASSERT_TRUE(reg.OpenKey("K", true));
  // The store's folder is replaced by a plain file: nothing can be written there, even by root.
  const fs::path folder = home.dir() / "PMX_Velmora_Converter";
  fs::remove_all(folder);
  std::ofstream(folder) << "not a folder";
  try {
    reg.WriteExpandString("Description", "x");
    ADD_FAILURE() << "no error raised";
  } catch (const ERegistryException& e) {
    EXPECT_STREQ(e.what(), "Failed to set data for 'Description'");
  }
  fs::remove(folder);
  // Without an open key nothing can be written either.
  TRegistry closed;
  EXPECT_THROW(closed.WriteInteger("TypesSupported", 7), ERegistryException);
  // Nor with access rights that lack KEY_SET_VALUE.
  {
    TRegistry writable;
    writable.SetRootKey(RegistryRoot::LocalMachine);
    ASSERT_TRUE(writable.OpenKey("K", true));
  }
  TRegistry readOnly(0x20019);
  readOnly.SetRootKey(RegistryRoot::LocalMachine);
  ASSERT_TRUE(readOnly.OpenKey("K", false));
  EXPECT_THROW(readOnly.WriteInteger("TypesSupported", 7), ERegistryException);
}

}  // namespace
