// Beside the damaged databases: a sound database whose engine names are hostile (every control
// character, the characters Windows and network shares refuse in a file name, a name of
// nothing but such characters), exported whole in-process as the exporter does. Every
// data set must be written under a name that every system accepts, derived here independently
// of the program's own cleaner, and no label or message may carry a control character raw.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "data/alias.h"
#include "data/data_module.h"
#include "data/paradox_storage.h"
#include "errlog/basecom_interface.h"
#include "export/batch.h"
#include "platform/path.h"
#include "runtime/format_settings.h"
#include "tests/export/px_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_scopes.h"

namespace fs = std::filesystem;

namespace {

// A control character (C0, DEL, or C1 in its UTF-8 form) anywhere in the text.
bool HasRawControl(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto u = static_cast<unsigned char>(text[i]);
    if (u < 0x20 || u == 0x7F) return true;
    if (u == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(text[i + 1]) <= 0x9F)
      return true;
  }
  return false;
}

// The engine's part of the file name as Windows and a share accept it: its name without the
// characters they refuse (C0 controls, DEL, < > : " / \ | ? *) and without points and blanks,
// which the file name has always left out.
std::string Accepted(const std::string& name) {
  std::string out;
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || std::string("<>:\"/\\|?*. ").find(c) != std::string::npos) continue;
    out += c;
  }
  return out;
}

TEST(HostileNames, EveryDataSetWrittenUnderAPortableNameAndNoControlCharacterShownRaw) {
  const pmx::testing::RegionalSeparator regional('.');
  const pmx::testing::RecordedReports log;
  pmx::testsupport::TempDir dir("pmx_hostile");
  const fs::path database = dir.path() / "db", out = dir.path() / "out";
  fs::create_directories(database);
  fs::create_directories(out);

  // One name per control character, with text around it so that no two names clean alike; then
  // the refused printable characters, a name beyond ASCII and one that cleans to nothing.
  std::vector<std::string> names;
  for (int c = 0; c < 0x20; ++c)
    names.push_back("c" + std::to_string(c) + std::string(1, static_cast<char>(c)) + "x");
  names.push_back(
      "del\x7f"
      "x");
  names.push_back("a:b*c?d<e>f|g\"h/i\\j");
  names.push_back("M\xC3\xB6t\xC3\xB6r:1");  // "Mötör:1"
  names.push_back("ctl\x01\x07\x1b[31m\x7f\tend");
  names.push_back(":*?<>|\"\x1b");

  pmx::testfixtures::FixtureDatabase fixture = pmx::testfixtures::TwoStrokeFixture();
  fixture.engines.clear();
  fixture.dataSets.clear();
  fixture.cylinders.clear();
  for (std::size_t i = 0; i < names.size(); ++i) {
    const int id = static_cast<int>(i) + 1, key = 1000 + id;
    fixture.engines.push_back({id, names[i], "TWO-6S50"});
    fixture.dataSets.push_back(
        {key, id, "1", {2020, 1, 1 + static_cast<int>(i % 28)}, {10, static_cast<int>(i % 60)}, 1});
    // The second line fails for every tenth engine: its message quotes the engine's name.
    fixture.cylinders.push_back(
        {key, 1, 90.0, i % 10 == 0 ? "1\r\nbad\x1b\r\n" : "1\r\n2\r\n", "1\r\n2\r\n"});
  }
  pmx::testfixtures::WriteParadox(database, fixture);

  const pmx::data::ParadoxStorage storage(
      pmx::data::AliasRegistry::Single("PMX", pmx::platform::Utf8FromPath(database), "test"));
  pmx::data::TDM dm(storage);
  pmx::data::DMScope scope(dm);
  const pmx::vxr::BatchSummary summary = pmx::vxr::ExportBatch(dm, out, pmx::vxr::AllDataSets(dm));
  ASSERT_EQ(summary.total, names.size());

  std::set<std::string> expected, failedNames;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string date = (i % 28 + 1 < 10 ? "0" : "") + std::to_string(i % 28 + 1) + "0120_10" +
                             (i % 60 < 10 ? "0" : "") + std::to_string(i % 60);
    (i % 10 == 0 ? failedNames : expected).insert(Accepted(names[i]) + "_" + date + ".VXR");
  }
  std::set<std::string> written;
  for (const fs::directory_entry& e : fs::directory_iterator(out))
    written.insert(pmx::platform::Utf8FromPath(e.path().filename()));
  EXPECT_EQ(written, expected);
  for (const std::string& w : written) EXPECT_FALSE(HasRawControl(w)) << w;

  EXPECT_EQ(summary.failures.size(), failedNames.size());
  for (const pmx::vxr::BatchFailure& f : summary.failures) {
    EXPECT_FALSE(HasRawControl(f.label)) << f.label;
    EXPECT_FALSE(HasRawControl(f.reason)) << f.reason;
    EXPECT_NE(f.reason.find("'bad\\x1B' is not a valid floating point value"), std::string::npos) << f.reason;
  }
}

}  // namespace
