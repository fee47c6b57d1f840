// Runs of the built pmx-velmora-export over a small Paradox fixture database: listing, exporting
// one data set (compared byte for byte with a hand-derived reference file), batches, and the
// failures that must end with a message and a non-zero exit code.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/export/px_fixture.h"
#include "tests/support/unprivileged.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

struct CliRun {
  int exitCode = -1;
  std::string out, err;
};

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("pmx_cli_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    database_ = root_ / "db";
    out_ = root_ / "out";
    fs::create_directories(database_);
    fs::create_directories(out_);
    fs::create_directories(root_ / "home");
    pmx::testfixtures::WriteAliasFile(root_ / "aliases.ini", "PMX", database_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(out_, fs::perms::owner_all, ec);
    fs::remove_all(root_, ec);
  }
  // The regional settings of de_DE: "," decimal separator, dd.mm.yyyy, hh:nn:ss, Windows-1252.
  CliRun Cli(const std::string& args, const std::string& prefix = "") const {
    const std::string command = "cd " + Quote(root_.string()) + " && env -u LANG -u LC_NUMERIC -u LC_TIME" +
                                " LC_ALL=de_DE.UTF-8 HOME=" + Quote((root_ / "home").string()) +
                                " XDG_DATA_HOME=" + Quote((root_ / "home").string()) +
                                " PARADOX_ALIAS_FILE=" + Quote((root_ / "aliases.ini").string()) + " " +
                                prefix + Quote(PMX_CLI_PATH) + " " + args + " >stdout.txt 2>stderr.txt";
    CliRun run;
    const int status = std::system(command.c_str());
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadFile(root_ / "stdout.txt");
    run.err = ReadFile(root_ / "stderr.txt");
    return run;
  }
  std::size_t ExportFiles() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(out_), fs::directory_iterator()));
  }
  fs::path root_;
  fs::path database_;
  fs::path out_;
};

#define EXPECT_CONTAINS(text, part) EXPECT_NE((text).find(part), std::string::npos) << (text)

TEST_F(CliTest, HelpExplainsTheCommands) {
  const CliRun run = Cli("--help");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_CONTAINS(run.out,
                  "pmx-velmora-export export [--alias NAME] --out DIR --engine ENGINE --dataset DATASET");
}

TEST_F(CliTest, UsageErrorsExitWithTwo) {
  for (const char* args : {"", "frobnicate", "export --engine 1 --all", "export --out x --engine 1",
                           "list --out x", "export --out x --dataset 101"}) {
    const CliRun run = Cli(args);
    EXPECT_EQ(run.exitCode, 2) << args;
    EXPECT_CONTAINS(run.err, "Usage:");
  }
}

TEST_F(CliTest, ListShowsEnginesAndDataSetsInDateTimeOrder) {
  pmx::testfixtures::WriteTwoStrokeParadox(database_);
  const CliRun run = Cli("list");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out,
            "Engine 1 \"MainEngine1\", type \"TWO-6S50\", 2 data sets\n"
            "  MeasureKey\tDate\tTime\tCylinders\tSpeed\tPower\tSelect as\n"
            "  101\t27 Jan 2016\t14:05\t1-3\t0,0\t0 kW\t270116_1405\n"
            "  102\t01 Feb 2016\t09:00\t1-3\t0,0\t0 kW\t010216_0900\n"
            "Engine 2 \"AuxEngine 2\", type \"FOUR-6L23\", 1 data set\n"
            "  MeasureKey\tDate\tTime\tCylinders\tSpeed\tPower\tSelect as\n"
            "  201\t01 Jan 2015\t08:00\t1-2\t0,0\t0 kW\t010115_0800\n");
  EXPECT_EQ(run.err, "");
}

// The exported file is the hand-derived reference of the export tests for these settings.
TEST_F(CliTest, ExportOneDataSetByNameAndDateOrByNumbers) {
  pmx::testfixtures::WriteTwoStrokeParadox(database_);
  const std::string expected = ReadFile(fs::path(PMX_GOLDEN_DIR) / "comma_separator.vxr");
  ASSERT_FALSE(expected.empty());
  for (const char* select : {"--engine MainEngine1 --dataset 270116_1405", "--engine 1 --dataset 101"}) {
    const CliRun run = Cli("export --out out " + std::string(select));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "out/MainEngine1_270116_1405.VXR\n");
    EXPECT_EQ(ReadFile(out_ / "MainEngine1_270116_1405.VXR"), expected);
    EXPECT_EQ(ExportFiles(), 1u);
  }
}

TEST_F(CliTest, ExportAllDataSetsOfOneEngineOrOfTheDatabase) {
  pmx::testfixtures::WriteTwoStrokeParadox(database_);
  CliRun run = Cli("export --out out --engine \"AuxEngine 2\" --all");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "out/AuxEngine2_010115_0800.VXR\n");
  run = Cli("export --out out --all");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(
      run.out,
      "out/MainEngine1_270116_1405.VXR\nout/MainEngine1_010216_0900.VXR\nout/AuxEngine2_010115_0800.VXR\n");
  EXPECT_CONTAINS(run.err, "exported 3/3");
  EXPECT_EQ(ExportFiles(), 3u);
}

TEST_F(CliTest, BatchGoesOnPastAFailureAndSaysWhatFailed) {
  pmx::testfixtures::WriteTwoStrokeParadox(database_, "9\r\n8\r\nabc\r\n6\r\n");
  const CliRun run = Cli("export --out out --all");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "out/MainEngine1_270116_1405.VXR\nout/MainEngine1_010216_0900.VXR\n");
  EXPECT_CONTAINS(run.err, "engine 2 \"AuxEngine 2\" data set 201: cannot export");
  EXPECT_CONTAINS(run.err, "'abc' is not a valid floating point value");
  EXPECT_CONTAINS(run.err, "2 of 3 data sets written, 1 failed:\n  engine 2 \"AuxEngine 2\" data set 201\n");
  EXPECT_EQ(ExportFiles(), 2u);
}

// Two data sets of one engine with the same date and time would share a file name: the batch
// writes the first and refuses to replace it with the second.
TEST_F(CliTest, BatchDoesNotReplaceAFileItWroteItself) {
  using pmx::pxwriter::TimeMs;
  using pmx::pxwriter::Ymd;
  using I = std::int64_t;
  pmx::testfixtures::WriteTwoStrokeParadox(database_);
  pmx::testfixtures::WriteSchemaTable(database_, "MeanData.DB",
                                      {{{"MeasureKey", I{101}},
                                        {"EngineNo", I{1}},
                                        {"MeasureDate", Ymd{2016, 1, 27}},
                                        {"MeasureTime", TimeMs{pmx::pxwriter::timeMs(14, 5)}}},
                                       {{"MeasureKey", I{103}},
                                        {"EngineNo", I{1}},
                                        {"MeasureDate", Ymd{2016, 1, 27}},
                                        {"MeasureTime", TimeMs{pmx::pxwriter::timeMs(14, 5, 30)}}}});
  const CliRun run = Cli("export --out out --engine 1 --all");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "out/MainEngine1_270116_1405.VXR\n");
  EXPECT_CONTAINS(run.err, "data set 103: not written");
  EXPECT_CONTAINS(run.err, "1 of 2 data sets written, 1 failed");
  const CliRun ambiguous = Cli("export --out out --engine 1 --dataset 270116_1405");
  EXPECT_EQ(ambiguous.exitCode, 1);
  EXPECT_CONTAINS(ambiguous.err, "is ambiguous (MeasureKey 101, 103)");
}

TEST_F(CliTest, FailuresEndWithAMessageAndExitCodeOne) {
  pmx::testfixtures::WriteTwoStrokeParadox(database_);
  std::ofstream(root_ / "file") << "x";
  struct Case {
    const char* args;
    const char* message;
  } const cases[] = {
      {"list --alias NOPE", "database alias \"NOPE\" is not defined"},
      {"export --out out --engine Nobody --all", "no engine named or numbered \"Nobody\""},
      {"export --out out --engine 1 --dataset 999", "no data set \"999\" for engine 1 \"MainEngine1\""},
      {"export --out out --engine 1 --dataset 311299_2359", "no data set \"311299_2359\""},
      {"export --out missing --all", "does not exist"},
      {"export --out file --all", "is not a folder"},
      {"export --out db --all", "refusing to write into the database folder"},
  };
  for (const Case& c : cases) {
    const CliRun run = Cli(c.args);
    EXPECT_EQ(run.exitCode, 1) << c.args;
    EXPECT_CONTAINS(run.err, c.message);
    EXPECT_EQ(run.out, "") << c.args;
  }
  EXPECT_EQ(ExportFiles(), 0u);
}

TEST_F(CliTest, MissingOrCorruptTableIsReported) {
  pmx::testfixtures::WriteTwoStrokeParadox(database_);
  fs::remove(database_ / "General.DB");
  CliRun run = Cli("list");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_CONTAINS(run.err, "General.DB");

  pmx::testfixtures::WriteTwoStrokeParadox(database_);
  fs::resize_file(database_ / "Engines.DB", 100);
  run = Cli("list");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_CONTAINS(run.err, "Engines.DB");
  EXPECT_EQ(run.out, "");
}

TEST_F(CliTest, MissingFieldIsReported) {
  pmx::testfixtures::WriteTwoStrokeParadox(database_);
  // An Engines table without ScreenSystemTabName, which is declared although never read.
  pmx::pxwriter::TableSpec spec;
  spec.name = "Engines";
  for (const auto& f : pmx::data::FindSchemaTable("Engines.DB")->fields) {
    if (std::string(f.name) != "ScreenSystemTabName") spec.fields.push_back(pmx::testfixtures::PxField(f));
  }
  pmx::pxwriter::writeTable(database_, spec, {});
  const CliRun run = Cli("list");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_CONTAINS(run.err, "ScreenSystemTabName");
}

// The exporter runs with an ordinary user's rights (root is refused nothing); the folders it
// reads are readable by everyone, its data folder writable by everyone.
TEST_F(CliTest, UnwritableFolderFailsWithoutPartialFile) {
  pmx::testfixtures::WriteTwoStrokeParadox(database_);
  constexpr fs::perms kReadOnly = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
  for (const fs::path& folder : {root_, database_})
    fs::permissions(folder, kReadOnly | fs::perms::owner_write);
  fs::permissions(root_ / "home", fs::perms::all);
  fs::permissions(out_, kReadOnly);
  const CliRun run =
      Cli("export --out out --engine 1 --dataset 101", pmx::testsupport::UnprivilegedCommandPrefix());
  fs::permissions(out_, fs::perms::owner_all);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_CONTAINS(run.err, "cannot export '" + (fs::path("out") / "MainEngine1_270116_1405.VXR").string() +
                               "': Permission denied");
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(ExportFiles(), 0u);
}

TEST_F(CliTest, OtherAliasIsUsed) {
  pmx::testfixtures::WriteTwoStrokeParadox(database_);
  pmx::testfixtures::WriteAliasFile(root_ / "aliases.ini", "SHIP2", database_);
  EXPECT_EQ(Cli("list").exitCode, 1);
  const CliRun run = Cli("export --alias SHIP2 --out out --engine 1 --dataset 101");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ExportFiles(), 1u);
}

}  // namespace
