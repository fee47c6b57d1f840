// The maker's application utilities: file version text, program name, identifiers, naps, enabled
// state of control trees and the service registration over the registry stand-in.
#include "app_utilities/orvo_utilities_application.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <vector>

#include "platform/registry.h"
#include "tests/platform/elf_builder.h"
#include "tests/platform/scoped_config_home.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using pmx::app_utilities::IControlNode;
using pmx::app_utilities::TOrvoUtilitiesApplication;

namespace {

TEST(GetFmtFileVersionTest, OwnProgramFileCarriesTheProjectVersion) {
  EXPECT_EQ(TOrvoUtilitiesApplication::GetFmtFileVersion("", "%d.%d.%d.%d"), "1.0.0.0");
  EXPECT_EQ(TOrvoUtilitiesApplication::GetFmtFileVersion("", "%d.%d"), "1.0");
#ifdef _WIN32
  EXPECT_EQ(
      TOrvoUtilitiesApplication::GetFmtFileVersion(TOrvoUtilitiesApplication::GetApplicationName(), "v%d-%d"),
      "v1-0");
#else
  // On Linux this link leads to the running executable, so the path form must read the same stamp
  // as the calls above.
  EXPECT_EQ(TOrvoUtilitiesApplication::GetFmtFileVersion("/proc/self/exe", "v%d-%d"), "v1-0");
#endif
}

TEST(GetFmtFileVersionTest, AnotherProgramsVersionPrintsPlainDecimals) {
  struct Case {
    const char* fmt;
    const char* expected;
  };
  // Conversions consume the parts in order, whatever their kind: 2 as %u, 10 as %x gives "a", 300
  // as %X gives "12C", and 4000 as %05d is padded to "04000". "%%" prints one percent sign and
  // uses up no part.
  const Case cases[] = {
      {"%d.%d.%d.%d", "2.10.300.4000"},
      {"%d.%d", "2.10"},
      {"Version %d.%d (build %d) %%", "Version 2.10 (build 300) %"},
      {"%u/%x/%X/%05d", "2/a/12C/04000"},
      {"no numbers", "no numbers"},
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TOrvoUtilitiesApplication::GetFmtFileVersion(PMX_VERSION_PROBE, c.fmt), c.expected) << c.fmt;
}

TEST(GetFmtFileVersionTest, FilesWithoutVersionGiveTheEmptyText) {
  // A file that cannot be found is not an error here: the result is empty text and no exception,
  // the same as for an existing file without a stamp.
  EXPECT_EQ(TOrvoUtilitiesApplication::GetFmtFileVersion("/no/such/file.exe", "%d.%d.%d.%d"), "");
#ifndef _WIN32  // ELF files: the Linux form's stamp
  EXPECT_EQ(TOrvoUtilitiesApplication::GetFmtFileVersion("/bin/sh", "%d.%d.%d.%d"), "");
  const pmx::testsupport::TempDir temp("pmx-fmtver");
  const fs::path& dir = temp.path();
  pmx::testing::ElfSpec spec;
  // 65535 is the largest value 16 bits can hold; read as a signed 16-bit number it would print as
  // -1. The 0 after it checks that a zero part is still printed.
  spec.parts[0] = 65535;
  spec.parts[1] = 0;
  spec.parts[2] = 7;
  spec.parts[3] = 1;
  const auto bytes = pmx::testing::BuildElf(spec);
  // The stream is a temporary, destroyed at the end of this statement, so the bytes are flushed
  // and the file closed before the version is read back.
  std::ofstream(dir / "crafted.so", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  EXPECT_EQ(TOrvoUtilitiesApplication::GetFmtFileVersion((dir / "crafted.so").string(), "%d.%d.%d.%d"),
            "65535.0.7.1");
#endif
}

// The probe does carry a version, so the throw comes from the format alone. The cases are
// conversions of the wrong type (%s, %f), one that writes through a pointer (%n), a fifth integer,
// a lone percent sign at the end, an enormous width, and a width taken from an extra argument
// (%*d).
TEST(GetFmtFileVersionTest, FormatsThatDoNotTakeFourIntegersAreRefused) {
  for (const char* fmt : {"%s", "%d.%d.%d.%d.%d", "%f", "%n", "%d%", "%99999d", "%*d"})
    EXPECT_THROW(TOrvoUtilitiesApplication::GetFmtFileVersion(PMX_VERSION_PROBE, fmt), std::invalid_argument)
        << fmt;
}

TEST(GetApplicationNameTest, FullPathOfTheRunningProgram) {
  const std::string name = TOrvoUtilitiesApplication::GetApplicationName();
  EXPECT_TRUE(fs::path(name).is_absolute());
#ifdef _WIN32
  EXPECT_EQ(fs::path(name).filename(), "app_utilities_test.exe");
#else
  EXPECT_EQ(fs::path(name).filename(), "app_utilities_test");
  // Compares the identity of the files rather than the spelling of the paths, so the link and the
  // real path count as equal.
  EXPECT_TRUE(fs::equivalent(name, "/proc/self/exe"));
#endif
}

TEST(NewGuidTest, BracedUpperCaseVersionFourAndDistinct) {
  // The fixed 4 is the version digit, and [89AB] holds the variant bits 10 in its top two bits.
  // The size checked below is 32 digits, 4 hyphens and 2 braces: 38.
  const std::regex form("\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string guid = TOrvoUtilitiesApplication::NewGuid();
    ASSERT_EQ(guid.size(), 38u);
    EXPECT_TRUE(std::regex_match(guid, form)) << guid;
    seen.insert(guid);
  }
  // The set drops duplicates, so a single repeated identifier would make it smaller than the
  // number of rounds.
  EXPECT_EQ(seen.size(), 200u);
}

class TakeNapTest : public ::testing::Test {
 protected:
  // The pump outlives a single test, while the lambdas installed below capture that test's locals
  // by reference. Clearing it here, which also happens after a failed assertion, keeps a later nap
  // from calling a lambda whose variables are gone.
  void TearDown() override { pmx::app_utilities::SetMessagePump(nullptr); }
};

TEST_F(TakeNapTest, ZeroOrNegativeReturnsWithoutPumping) {
  int pumped = 0;
  pmx::app_utilities::SetMessagePump([&] { ++pumped; });
  for (const double nap : {0.0, -1.0, -0.001}) TOrvoUtilitiesApplication::TakeNap(nap);
  EXPECT_EQ(pumped, 0);
}

TEST_F(TakeNapTest, LastsAtLeastTheNapAndPumpsMessagesMeanwhile) {
  int pumped = 0;
  bool nested = false;
  pmx::app_utilities::SetMessagePump([&] {
    // A handler run from the pump may nap again.
    if (++pumped == 1) {
      // The counter was raised before this call, so pumps made during the nested nap see 2 or more
      // and do not nest again.
      TOrvoUtilitiesApplication::TakeNap(0.02);
      nested = true;
    }
  });
  const auto start = std::chrono::steady_clock::now();
  TOrvoUtilitiesApplication::TakeNap(0.06);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // Naps are given in seconds, so 0.06 is 60 ms. Only the lower bound is checked, as a busy
  // machine may stretch the sleep.
  EXPECT_GE(elapsed, std::chrono::milliseconds(60));
  // Each nap sleeps before it pumps, so the outer nap pumps once and the nested one at least once;
  // how many more depends on how long the sleeps really take on a loaded machine.
  EXPECT_GE(pumped, 2);
  EXPECT_TRUE(nested);
}

// A control for EnabledAsParent: windowed or not, container or not.
class Node : public IControlNode {
 public:
  Node(bool windowed, bool accepts, bool enabled = true)
      : windowed_(windowed), accepts_(accepts), enabled_(enabled) {}
  // Each child is held by its own unique_ptr, so the returned reference stays valid when later
  // additions make the vector reallocate. Children start enabled, and a child is added even if
  // this node does not accept controls.
  Node& Add(bool windowed, bool accepts) {
    children_.push_back(std::make_unique<Node>(windowed, accepts));
    return *children_.back();
  }
  bool enabled() const override { return enabled_; }
  void SetEnabled(bool enabled) override { enabled_ = enabled; }
  bool acceptsControls() const override { return accepts_; }
  bool isWindowed() const override { return windowed_; }
  std::size_t childCount() const override { return children_.size(); }
  IControlNode& child(std::size_t index) override { return *children_.at(index); }

 private:
  bool windowed_, accepts_, enabled_;
  std::vector<std::unique_ptr<Node>> children_;
};

TEST(EnabledAsParentTest, DisabledPanelDisablesNestedGroupBoxAndEdit) {
  Node panel(true, true, false);
  Node& group = panel.Add(true, true);
  Node& edit = group.Add(true, false);
  Node& label = panel.Add(false, false);
  TOrvoUtilitiesApplication::EnabledAsParent(panel);
  EXPECT_FALSE(group.enabled());
  EXPECT_FALSE(edit.enabled());
  EXPECT_FALSE(label.enabled());

  // SetEnabled on a node changes that node alone, so the state reaches the descendants only with
  // the second EnabledAsParent call.
  panel.SetEnabled(true);
  TOrvoUtilitiesApplication::EnabledAsParent(panel);
  EXPECT_TRUE(group.enabled());
  EXPECT_TRUE(edit.enabled());
}

TEST(EnabledAsParentTest, SetsButDoesNotDescendIntoNonContainersOrPaintedContainers) {
  Node panel(true, true, false);
  Node& button = panel.Add(true, false);  // windowed, no children accepted
  Node& inButton = button.Add(true, false);
  Node& painted = panel.Add(false, true);  // accepts children, but has no window
  Node& inPainted = painted.Add(true, false);
  TOrvoUtilitiesApplication::EnabledAsParent(panel);
  EXPECT_FALSE(button.enabled());
  EXPECT_FALSE(painted.enabled());
  // Both grandchildren keep their initial enabled state: descending needs a child that is windowed
  // and accepts controls, and each parent here lacks one of the two.
  EXPECT_TRUE(inButton.enabled());
  EXPECT_TRUE(inPainted.enabled());
}

const char* const kEventLog = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";
const char* const kServices = "SYSTEM\\CurrentControlSet\\Services\\";

TEST(ServiceRegistrationTest, InstallWritesSourceAndDescriptionUninstallRemovesOnlyTheSource) {
  pmx::testing::ScopedConfigHome home;
  using namespace pmx::platform;
  TOrvoUtilitiesApplication::AfterServiceInstalled("PmxSvc", "Collects things");

  TRegistry reg;
  reg.SetRootKey(RegistryRoot::LocalMachine);
  ASSERT_TRUE(reg.OpenKey(std::string(kEventLog) + "PmxSvc", false));
  const auto file = reg.ReadValue("EventMessageFile");
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->type, RegistryValueType::ExpandString);
  EXPECT_EQ(file->text, TOrvoUtilitiesApplication::GetApplicationName());
  const auto types = reg.ReadValue("TypesSupported");
  ASSERT_TRUE(types.has_value());
  EXPECT_EQ(types->type, RegistryValueType::DWord);
  EXPECT_EQ(types->number, 7u);
  // Paths without a leading backslash are resolved from the open key, so it must be closed before
  // the next path can start at the root again.
  reg.CloseKey();
  ASSERT_TRUE(reg.OpenKey(std::string(kServices) + "PmxSvc", false));
  const auto description = reg.ReadValue("Description");
  ASSERT_TRUE(description.has_value());
  EXPECT_EQ(description->type, RegistryValueType::ExpandString);
  EXPECT_EQ(description->text, "Collects things");
  reg.CloseKey();

  // Passing true creates the missing key. The extra level shows that uninstalling removes the
  // source together with its subkeys.
  ASSERT_TRUE(reg.OpenKey(std::string(kEventLog) + "PmxSvc\\Nested", true));
  reg.CloseKey();
  TOrvoUtilitiesApplication::AfterServiceUninstall("PmxSvc");
  EXPECT_FALSE(reg.KeyExists(std::string(kEventLog) + "PmxSvc\\Nested"));
  EXPECT_FALSE(reg.KeyExists(std::string(kEventLog) + "PmxSvc"));
  EXPECT_TRUE(reg.KeyExists(std::string(kEventLog)));
  // The leading backslash makes the path start at the root key. The service's own key must still
  // be there, since uninstalling removes only the event source.
  ASSERT_TRUE(reg.OpenKey("\\" + std::string(kServices) + "PmxSvc", false));
  EXPECT_FALSE(reg.OpenKey(std::string(kServices) + "PmxSvc", false));  // relative to the open key
  // The failed open above leaves the earlier key current, so the description can still be read
  // from it.
  EXPECT_TRUE(reg.ReadValue("Description").has_value());
}

TEST(ServiceRegistrationTest, UninstallWithoutTheKeysDoesNothing) {
  pmx::testing::ScopedConfigHome home;
  EXPECT_NO_THROW(TOrvoUtilitiesApplication::AfterServiceUninstall("Unknown"));
  // Removing keys that do not exist must not create the store file as a side effect.
  EXPECT_FALSE(fs::exists(pmx::platform::RegistryStorePath()));
}

// A plain file in the folder's place blocks creation for every account, whereas a read-only folder
// could still be written to by root.
TEST(ServiceRegistrationTest, KeysThatCannotBeCreatedAreSkippedSilently) {
  pmx::testing::ScopedConfigHome home;
  // The store's folder is a plain file: no key can be created, so nothing is written and
  // nothing is raised.
  std::ofstream(home.dir() / "PMX_Velmora_Converter") << "not a folder";
  EXPECT_NO_THROW(TOrvoUtilitiesApplication::AfterServiceInstalled("PmxSvc", "d"));
}

}  // namespace
