// Runs of the built pmx-velmora-export over a small Paradox fixture database: listing, exporting
// one data set (compared byte for byte with a hand-derived reference file), batches, and the
// failures that must end with a message and a non-zero exit code.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "tests/export/px_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unprivileged.h"
#include "tools/demo-db/demo_db.h"
#include "tools/pxwriter/byte_order.h"

namespace fs = std::filesystem;
using pmx::testsupport::ReadFile;

namespace {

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
    database_ = root_ / "db";
    out_ = root_ / "out";
    fs::create_directories(database_);
    fs::create_directories(out_);
    fs::create_directories(root_ / "home");
    pmx::testfixtures::WriteAliasFile(root_ / "aliases.ini", "PMX", database_);
  }
  // The regional settings of de_DE: "," decimal separator, dd.mm.yyyy, hh:nn:ss, Windows-1252.
  CliRun Cli(const std::string& args, const std::string& prefix = "") const {
    const std::string command =
        "cd " + Quote(root_.string()) + " && env -u LANG -u LC_NUMERIC -u LC_TIME" +
        " LC_ALL=de_DE.UTF-8 HOME=" + Quote((root_ / "home").string()) +
        " XDG_DATA_HOME=" + Quote((root_ / "home").string()) + " PARADOX_ALIAS_FILE=" +
        Quote(aliasFile_.empty() ? (root_ / "aliases.ini").string() : aliasFile_.string()) + " " + prefix +
        Quote(PMX_CLI_PATH) + " " + args + " >stdout.txt 2>stderr.txt";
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
  pmx::testsupport::TempDir dir_{"pmx_cli"};
  fs::path root_ = dir_.path();
  fs::path aliasFile_;  // the alias file the runs use; empty: root_/aliases.ini
  fs::path database_;
  fs::path out_;
};

#define EXPECT_CONTAINS(text, part) EXPECT_NE((text).find(part), std::string::npos) << (text)

TEST_F(CliTest, HelpAndVersionAnswerWithCodeZero) {
  CliRun run = Cli("--help");
  EXPECT_EQ(run.exitCode, 0);
  for (const char* part : {"list", "export", "alias", "--version", "--quiet"}) EXPECT_CONTAINS(run.out, part);
  run = Cli("export -h");
  EXPECT_EQ(run.exitCode, 0);
  for (const char* part : {"-o,--out", "-e,--engine", "-d,--dataset", "-a,--all", "--db"}) {
    EXPECT_CONTAINS(run.out, part);
  }
  run = Cli("--version");
  EXPECT_EQ(run.exitCode, 0);
  // The version stamp of the build (1.0.0.0) and, in brackets, the sources' Git description.
  EXPECT_EQ(run.out.rfind("pmx-velmora-export 1.0.0.0 (", 0), 0u) << run.out;
  EXPECT_EQ(run.out.substr(run.out.size() - 2), ")\n");
}

// A slip is answered by one line that says what is wrong and where help is, and code 2.
TEST_F(CliTest, UsageErrorsAreOneLineWithCodeTwo) {
  struct Case {
    const char* args;
    const char* says;
  } const cases[] = {
      {"", "subcommand"},
      {"frobnicate", "unknown command \"frobnicate\"; the commands are list, export and alias"},
      {"-q frobnicate --all", "unknown command \"frobnicate\""},
      {"alias frobnicate", "unknown command \"frobnicate\"; the alias commands are set, list and remove"},
      {"alias", "subcommand"},
      {"export --engine 1", "export needs --dataset (with --engine) or --all"},
      {"export --dataset 101", "--engine"},
      {"export --engine 1 --dataset 101 --all", "--all"},
      {"list --out x", "--out"},
      {"list --format xml", "xml"},
      {"list --alias PMX --db db", "--db"},
      {"list --db missing", "missing"},
      {"export --all --out", "--out"},
      {"-q -v list", "--quiet"},
      {"alias set PMX", "DIR"},
  };
  for (const Case& c : cases) {
    const CliRun run = Cli(c.args);
    EXPECT_EQ(run.exitCode, 2) << c.args;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.args << ": " << run.err;
    EXPECT_EQ(run.err.rfind("pmx-velmora-export: ", 0), 0u) << run.err;
    EXPECT_CONTAINS(run.err, c.says);
    EXPECT_CONTAINS(run.err, "(see pmx-velmora-export --help)\n");
    EXPECT_EQ(run.out, "") << c.args;
  }
}

// Short options, --opt=value and long options with a separate value choose the same data set.
TEST_F(CliTest, OptionSpellingsAgree) {
  pmx::testfixtures::WriteTwoStrokeParadox(database_);
  for (const char* args :
       {"export -o out -e MainEngine1 -d 101", "export --out=out --engine=MainEngine1 --dataset=101",
        "export --out out --engine mainengine1 --dataset 101", "-q export -o out -e 1 -d 270116_1405"}) {
    fs::remove_all(out_);
    fs::create_directories(out_);
    const CliRun run = Cli(args);
    ASSERT_EQ(run.exitCode, 0) << args << ": " << run.err;
    EXPECT_EQ(run.out, "out/MainEngine1_270116_1405.VXR\n") << args;
    EXPECT_EQ(ExportFiles(), 1u) << args;
  }
}

// Without --out the files go where the window puts them: VelmoraExport in the database folder,
// created when missing. --db names the database folder without an alias.
TEST_F(CliTest, DefaultOutIsTheWindowsExportFolderAndDbNeedsNoAlias) {
  pmx::testfixtures::WriteTwoStrokeParadox(database_);
  fs::remove(root_ / "aliases.ini");
  CliRun run = Cli("export --engine 1 --dataset 101");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_CONTAINS(run.err, "alias set PMX DIR");
  run = Cli("export --db db -e 1 -d 101");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const fs::path written = database_ / "VelmoraExport" / "MainEngine1_270116_1405.VXR";
  EXPECT_EQ(run.out, written.string() + "\n");
  EXPECT_TRUE(fs::is_regular_file(written));
  EXPECT_EQ(Cli("list --db db").exitCode, 0);
}

// The alias file: a missing one is named as missing (not as a file without the alias); a named
// pipe in its place is refused at once instead of waiting for a writer.
TEST_F(CliTest, AliasFileMissingOrNotARegularFileIsNamed) {
  pmx::testfixtures::WriteTwoStrokeParadox(database_);
  fs::remove(root_ / "aliases.ini");
  CliRun run = Cli("list");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_CONTAINS(run.err, "database alias \"PMX\" is not defined: the alias file " +
                               (root_ / "aliases.ini").string() + " does not exist; define it with");
  aliasFile_ = root_ / "pipe.ini";
  ASSERT_EQ(::mkfifo(aliasFile_.c_str(), 0600), 0);
  run = Cli("list", "timeout 20 ");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "pmx-velmora-export: alias registry \"" + aliasFile_.string() +
                         "\" cannot be read: not a regular file\n");
}

// An error log that cannot be written is one warning with one "error log:" prefix; the export
// itself goes on.
TEST_F(CliTest, AnUnwritableErrorLogIsOneWarningWithOnePrefix) {
  pmx::testfixtures::WriteTwoStrokeParadox(database_, "9\r\n8\r\nabc\r\n6\r\n");  // makes a report
  std::ofstream(root_ / "home" / "pmx") << "a file where the log's folder belongs";
  const CliRun run = Cli("export --out out --all");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_CONTAINS(run.err, "pmx-velmora-export: warning: error log: cannot write " +
                               (root_ / "home" / "pmx" / "errlog.txt").string() + ": Not a directory\n");
  EXPECT_EQ(run.err.find("error log: error log:"), std::string::npos) << run.err;
  std::size_t prefixes = 0;
  for (std::size_t at = run.err.find("error log:"); at != std::string::npos;
       at = run.err.find("error log:", at + 1))
    ++prefixes;
  EXPECT_EQ(prefixes, 1u) << run.err;
  EXPECT_EQ(ExportFiles(), 2u);
}

// Reports the error log cannot take are not said to be logged: the summary says the log received
// none of them, the warning right after it names the log and the reason of the call that failed,
// and nothing is written where a planted link points. The files are written, so the exit code
// stays 0 (the manual: "The export itself went on"). Each case once with a working log first: the
// reports the log then holds are the count the summary must give.
TEST_F(CliTest, ReportsTheErrorLogCannotTakeAreSaidToBeLostWithTheReason) {
  pmx::testfixtures::WriteTwoStrokeParadox(database_, "1\r\n1\r\n1\r\n1\r\n");
  const fs::path home = root_ / "home";
  const fs::path log = home / "pmx" / "errlog.txt";
  const fs::path elsewhere = root_ / "elsewhere.txt";
  const fs::path dangling = root_ / "made-by-the-log.txt";
  std::ofstream(elsewhere) << "the user's own text\n";

  // Under de_DE's "," every number text makes a report as well: many reports from each data set.
  // The run with a working log says how many the export made; the log holds them all (and those
  // the program made outside the export).
  const CliRun working = Cli("export --out out --all");
  ASSERT_EQ(working.exitCode, 0) << working.err;
  const std::string head = "pmx-velmora-export: the error log received ";
  const std::size_t at = working.err.find(head);
  ASSERT_NE(at, std::string::npos) << working.err;
  const std::uint64_t made = std::stoull(working.err.substr(at + head.size()));
  std::uint64_t logged = 0;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    const std::size_t repeated = line.rfind("\trepeated ");
    logged += 1 + (repeated == std::string::npos ? 0 : std::stoull(line.substr(repeated + 10)));
  }
  ASSERT_GT(made, 1u);
  ASSERT_GE(logged, made);
  const std::string received = head + std::to_string(made) + " reports (" + log.string() + "), from:\n";
  ASSERT_EQ(working.err.find(received), at) << working.err;
  // The data sets that made them, to the end of the run's messages.
  const std::string from = working.err.substr(at + received.size());
  ASSERT_EQ(from.find("pmx-velmora-export"), std::string::npos) << working.err;

  const struct Case {
    const char* what;
    std::function<void()> plant;
    std::string reason;
    bool unprivileged = false;
  } cases[] = {
      {"the log's folder is a file", [&] { std::ofstream(home / "pmx") << "x"; }, "Not a directory"},
      {"the log is a folder", [&] { fs::create_directories(log); }, "Is a directory"},
      {"the log is a link to a file elsewhere",
       [&] {
         fs::create_directories(log.parent_path());
         fs::create_symlink(elsewhere, log);
       },
       "a symbolic link, not followed"},
      {"the log is a dangling link",
       [&] {
         fs::create_directories(log.parent_path());
         fs::create_symlink(dangling, log);
       },
       "a symbolic link, not followed"},
      {"the log's folder is read-only",
       [&] {
         fs::create_directories(log.parent_path());
         fs::permissions(log.parent_path(), fs::perms::owner_read | fs::perms::owner_exec |
                                                fs::perms::group_read | fs::perms::group_exec |
                                                fs::perms::others_read | fs::perms::others_exec);
         // The rest as an ordinary user needs it: readable database, writable output.
         for (const fs::path& f : {root_, database_, home})
           fs::permissions(f, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
         fs::permissions(out_, fs::perms::all);
       },
       "Permission denied", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::permissions(home, fs::perms::owner_all);
    if (fs::exists(home / "pmx")) fs::permissions(home / "pmx", fs::perms::owner_all);
    fs::remove_all(home / "pmx");
    fs::remove_all(out_);
    fs::create_directories(out_);
    c.plant();
    const CliRun run =
        Cli("export --out out --all", c.unprivileged ? pmx::testsupport::UnprivilegedCommandPrefix() : "");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ExportFiles(), 3u);
    EXPECT_CONTAINS(run.err, "pmx-velmora-export: the error log received none of the " +
                                 std::to_string(made) + " reports, from:\n" + from +
                                 "pmx-velmora-export: warning: error log: cannot write " + log.string() +
                                 ": " + c.reason + "\n");
    EXPECT_EQ(run.err.find("reports ("), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("warning: error log:"), run.err.rfind("warning: error log:")) << run.err;
    EXPECT_EQ(ReadFile(elsewhere), "the user's own text\n");
    EXPECT_FALSE(fs::exists(fs::symlink_status(dangling)));
  }
}

// One report that the log cannot take, from a data set exported on its own.
TEST_F(CliTest, ASingleReportTheErrorLogCannotTakeIsSaidToBeLost) {
  pmx::testfixtures::WriteTwoStrokeParadox(database_, "1\r\n1\r\n1\r\n1\r\n");
  std::ofstream(root_ / "home" / "pmx") << "a file where the log's folder belongs";
  // "." as the separator: data set 201's zero level is its only report.
  const CliRun run = Cli("export --out out -e 2 -d 201", "env LC_ALL=C.UTF-8 ");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err,
            "pmx-velmora-export: the error log did not receive the report, from:\n"
            "  engine 2 \"AuxEngine 2\" data set 201: 1 report\n"
            "pmx-velmora-export: warning: error log: cannot write " +
                (root_ / "home" / "pmx" / "errlog.txt").string() + ": Not a directory\n");
}

// A read-only file system where the log's folder would be made: named as such, not as a file
// that is missing. Needs a mount of its own (root).
TEST_F(CliTest, AReadOnlyDataFolderIsNamedAsSuch) {
  pmx::testfixtures::WriteTwoStrokeParadox(database_, "1\r\n1\r\n1\r\n1\r\n");
  const fs::path data = root_ / "home";
  if (::mount("tmpfs", data.c_str(), "tmpfs", MS_RDONLY, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount a small file system here";
  const CliRun run = Cli("export --out out -e 2 -d 201", "env LC_ALL=C.UTF-8 ");
  ::umount2(data.c_str(), MNT_DETACH);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_CONTAINS(run.err, "the error log did not receive the report, from:");
  EXPECT_CONTAINS(run.err, "warning: error log: cannot write " + (data / "pmx" / "errlog.txt").string() +
                               ": Read-only file system\n");
  EXPECT_EQ(ExportFiles(), 1u);
}

// An engine that is not there: the message names the closest name and points to `list`.
TEST_F(CliTest, UnknownEngineNamesTheClosestAndPointsToList) {
  pmx::testfixtures::WriteTwoStrokeParadox(database_);
  const CliRun run = Cli("export -o out -e MainEngin1 -a");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_CONTAINS(run.err, "no engine named or numbered \"MainEngin1\"");
  EXPECT_CONTAINS(run.err, "\"MainEngine1\"");
  EXPECT_CONTAINS(run.err, "pmx-velmora-export list");
  EXPECT_EQ(ExportFiles(), 0u);
}

// Scripts get plain values: numbers with "." whatever the regional settings (de_DE here), no units.
TEST_F(CliTest, ListForScriptsInJsonAndTsv) {
  pmx::testfixtures::WriteTwoStrokeParadox(database_);
  CliRun run = Cli("list --format tsv");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out,
            "engine_id\tengine_name\tengine_type\tmeasure_key\tdate\ttime\tcylinders\tspeed\tpower\tselect\n"
            "1\tMainEngine1\tTWO-6S50\t101\t2016-01-27\t14:05\t1-3\t0.0\t0\t270116_1405\n"
            "1\tMainEngine1\tTWO-6S50\t102\t2016-02-01\t09:00\t1-3\t0.0\t0\t010216_0900\n"
            "2\tAuxEngine 2\tFOUR-6L23\t201\t2015-01-01\t08:00\t1-2\t0.0\t0\t010115_0800\n");
  run = Cli("list --format=json");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(
      run.out,
      "[\n"
      "  {\"id\": 1, \"name\": \"MainEngine1\", \"type\": \"TWO-6S50\", \"data_sets\": [\n"
      "    {\"measure_key\": 101, \"date\": \"2016-01-27\", \"time\": \"14:05\", \"cylinders\": \"1-3\", "
      "\"speed\": 0.0, \"power\": 0, \"select\": \"270116_1405\"},\n"
      "    {\"measure_key\": 102, \"date\": \"2016-02-01\", \"time\": \"09:00\", \"cylinders\": \"1-3\", "
      "\"speed\": 0.0, \"power\": 0, \"select\": \"010216_0900\"}\n"
      "  ]},\n"
      "  {\"id\": 2, \"name\": \"AuxEngine 2\", \"type\": \"FOUR-6L23\", \"data_sets\": [\n"
      "    {\"measure_key\": 201, \"date\": \"2015-01-01\", \"time\": \"08:00\", \"cylinders\": \"1-2\", "
      "\"speed\": 0.0, \"power\": 0, \"select\": \"010115_0800\"}\n"
      "  ]}\n"
      "]\n");
}

// Names from the database with control characters and with characters that Windows refuses in a
// file name: the listings and messages show the control characters as \xHH (nothing reaches the
// terminal raw), the file names leave both kinds out.
TEST_F(CliTest, HostileEngineNamesAreShownEscapedAndLeftOutOfFileNames) {
  pmx::testfixtures::FixtureDatabase fixture =
      pmx::testfixtures::TwoStrokeFixture("ctl\x01\x07\x1b[31m\x7f\tend");
  fixture.engines[1].name = "a:b*c?d<e>f|g\"h";
  // Data set 102's first cylinder: a curve line with an escape sequence and a NUL byte.
  fixture.cylinders[0].raw = std::string("1\r\n\x1b[2J") + '\0' + "x\r\n3\r\n";
  pmx::testfixtures::WriteParadox(database_, fixture);
  const auto noRawControls = [](const std::string& text) {
    return std::none_of(text.begin(), text.end(), [](char c) {
      const auto u = static_cast<unsigned char>(c);
      return (u < 0x20 && c != '\n' && c != '\t') || u == 0x7F;
    });
  };

  CliRun run = Cli("list");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(noRawControls(run.out)) << run.out;
  EXPECT_CONTAINS(run.out,
                  "Engine 1 \"ctl\\x01\\x07\\x1B[31m\\x7F\\x09end\", type \"TWO-6S50\", 2 data sets\n");
  EXPECT_CONTAINS(run.out, "Engine 2 \"a:b*c?d<e>f|g\"h\", type \"FOUR-6L23\", 1 data set\n");
  run = Cli("list --format tsv");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(noRawControls(run.out)) << run.out;
  EXPECT_CONTAINS(run.out, "\n1\tctl\\x01\\x07\\x1B[31m\\x7F\\tend\tTWO-6S50\t101\t");
  run = Cli("list --format json");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(noRawControls(run.out)) << run.out;
  EXPECT_CONTAINS(run.out, "\"name\": \"ctl\\u0001\\u0007\\u001b[31m\\u007f\\u0009end\"");
  EXPECT_CONTAINS(run.out, "\"name\": \"a:b*c?d<e>f|g\\\"h\"");

  run = Cli("export --out out --all");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "out/ctl[31mend_270116_1405.VXR\nout/abcdefgh_010115_0800.VXR\n");
  EXPECT_TRUE(fs::is_regular_file(out_ / "ctl[31mend_270116_1405.VXR"));
  EXPECT_TRUE(fs::is_regular_file(out_ / "abcdefgh_010115_0800.VXR"));
  EXPECT_EQ(ExportFiles(), 2u);
  EXPECT_TRUE(noRawControls(run.err)) << run.err;
  EXPECT_CONTAINS(run.err,
                  "pmx-velmora-export: engine 1 \"ctl\\x01\\x07\\x1B[31m\\x7F\\x09end\" data set 102: ");
  EXPECT_CONTAINS(run.err, "CylinderRAW line 2: '\\x1B[2J\\x00x' is not a valid floating point value\n");
  EXPECT_CONTAINS(run.err, "engine \"ctl\\x01\\x07\\x1B[31m\\x7F\\x09end\" data set 010216_0900, cylinder 1");

  // A selection that names no engine quotes the word given and the closest name, escaped.
  run = Cli("export --out out --engine \"$(printf 'ctl\\033')\" --all");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(noRawControls(run.err)) << run.err;
  EXPECT_CONTAINS(run.err, "\"ctl\\x1B\"");
}

// A memo line of 5 MB without a line break: the message quotes its start and says its length.
TEST_F(CliTest, ALongValueInAMessageIsCut) {
  pmx::testfixtures::FixtureDatabase fixture = pmx::testfixtures::TwoStrokeFixture();
  fixture.cylinders[2].raw = std::string(5 * 1024 * 1024, '7') + "x";  // data set 101, cylinder 1
  pmx::testfixtures::WriteParadox(database_, fixture);
  const CliRun run = Cli("export --out out --engine 1 --dataset 101");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_LT(run.err.size(), 2000u) << run.err.substr(0, 2000);
  EXPECT_CONTAINS(run.err,
                  "CylinderRAW line 1: '" + std::string(255, '7') + "...' (5242881 characters in all) ");
  EXPECT_EQ(ExportFiles(), 0u);
}

// `alias set` refuses a name or folder that the file cannot hold, saying why, and then the file
// is byte for byte what it was; every alias stays usable.
TEST_F(CliTest, AliasSetRefusesWhatTheFileCannotHoldAndLeavesItAlone) {
  pmx::testfixtures::WriteTwoStrokeParadox(database_);
  fs::create_directories(root_ / "DIR2");
  const std::string before = ReadFile(root_ / "aliases.ini");
  ASSERT_FALSE(before.empty());
  // A folder whose name holds an escape character exists, but cannot be kept.
  const std::string oddFolder = "odd\x1b[1m";
  fs::create_directories(root_ / oddFolder);
  const struct {
    std::string args, says;
  } cases[] = {
      {"alias set \"$(printf 'N\\n[PMX]\\nPATH=OTHER\\n[Y')\" DIR2",
       "pmx-velmora-export: alias name \"N\\x0A[PMX]\\x0APATH=OTHER\\x0A[Y\" cannot be kept in the alias "
       "file: "
       "it holds a line break\n"},
      {"alias set \"$(printf 'N\\n[PMX]')\" missing", "it holds a line break\n"},
      {"alias set 'X]' DIR2", "alias name \"X]\" cannot be kept in the alias file: it holds ']'\n"},
      {"alias set '' DIR2", "alias name \"\" cannot be kept in the alias file: it is empty\n"},
      {"alias set SHIP2 \"$(printf 'odd\\033[1m')\"",
       "cannot be kept in the alias file: it holds the control "
       "character \\x1B\n"},
  };
  for (const auto& c : cases) {
    const CliRun run = Cli(c.args);
    EXPECT_EQ(run.exitCode, 1) << c.args;
    EXPECT_CONTAINS(run.err, c.says);
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(ReadFile(root_ / "aliases.ini"), before) << c.args;
  }
  EXPECT_EQ(Cli("alias list").exitCode, 0);
  EXPECT_EQ(Cli("list").exitCode, 0);
}

// Two sections of one alias: neither is taken; `list` and `alias list` say so with the lines and
// fail, `alias set` makes them one with its folder and says so.
TEST_F(CliTest, AnAliasOfTwoSectionsIsReported) {
  pmx::testfixtures::WriteTwoStrokeParadox(database_);
  const std::string file = (root_ / "aliases.ini").string();
  std::ofstream(root_ / "aliases.ini", std::ios::binary | std::ios::trunc)
      << "[PMX]\nPATH=" << database_.string() << "\n[SHIP2]\nPATH=/s\n[pmx]\nPATH=/elsewhere\n";
  CliRun run = Cli("list");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "pmx-velmora-export: alias \"PMX\" is defined 2 times in \"" + file +
                         "\" (sections at lines 1 and 5); keep one of them\n");
  run = Cli("alias list");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "PMX\t" + database_.string() + "\nSHIP2\t/s\npmx\t/elsewhere\n");
  EXPECT_EQ(run.err, "pmx-velmora-export: alias \"PMX\" is defined 2 times in \"" + file +
                         "\" (sections at lines 1 and 5)\n");
  run = Cli("alias set pmx db");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_CONTAINS(run.err,
                  "pmx-velmora-export: alias \"pmx\" is defined 2 times in \"" + file +
                      "\" (sections at lines 1 and 5); its sections are now one, with this folder\n");
  EXPECT_EQ(ReadFile(root_ / "aliases.ini"), "; Database aliases of the table storage\n[PMX]\nPATH=" +
                                                 database_.string() + "\n[SHIP2]\nPATH=/s\n");
  EXPECT_EQ(Cli("list").exitCode, 0);
}

// A NUL byte in the alias's PATH: the message says so, whole, with the path escaped.
TEST_F(CliTest, ANulByteInThePathIsNamed) {
  pmx::testfixtures::WriteTwoStrokeParadox(database_);
  std::ofstream(root_ / "aliases.ini", std::ios::binary | std::ios::trunc)
      << "[PMX]\nPATH=" << database_.string() << std::string("\0x", 2) << "\n";
  const CliRun run = Cli("list");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "pmx-velmora-export: cannot open \"MeasData.DB\": the PATH of alias \"PMX\", \"" +
                         database_.string() + "\\x00x\", holds a NUL byte\n");
}

// The alias file is written in one step, its folder made when missing; quoted values read back.
TEST_F(CliTest, AliasSetListRemove) {
  pmx::testfixtures::WriteTwoStrokeParadox(database_);
  const fs::path file = root_ / "config" / "pmx" / "aliases.ini";
  aliasFile_ = file;
  auto cli = [&](const std::string& args) { return Cli("alias " + args).exitCode; };
  EXPECT_EQ(cli("set PMX db"), 0);
  EXPECT_EQ(ReadFile(file),
            "; Database aliases of the table storage\n[PMX]\nPATH=" + database_.string() + "\n");
  EXPECT_EQ(cli("set SHIP2 \"" + (root_ / "out").string() + "/\""), 0);
  CliRun run = Cli("alias list");
  EXPECT_EQ(run.out, "PMX\t" + database_.string() + "\nSHIP2\t" + out_.string() + "\n");
  EXPECT_EQ(Cli("list").exitCode, 0);
  EXPECT_EQ(cli("remove pmx"), 0);
  EXPECT_EQ(Cli("alias list").out, "SHIP2\t" + out_.string() + "\n");
  run = Cli("alias remove PMX");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_CONTAINS(run.err, "alias \"PMX\" is not defined");
  run = Cli("alias set PMX missing");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_CONTAINS(run.err, "is not a folder");
  // Nothing but the alias file itself is left in its folder (no temporary files).
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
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
  EXPECT_CONTAINS(run.err, "3 of 3 data sets written");
  // Not a terminal: no progress line.
  EXPECT_EQ(run.err.find("written 1 of"), std::string::npos) << run.err;
  EXPECT_EQ(ExportFiles(), 3u);
}

TEST_F(CliTest, BatchGoesOnPastAFailureAndSaysWhatFailed) {
  pmx::testfixtures::WriteTwoStrokeParadox(database_, "9\r\n8\r\nabc\r\n6\r\n");
  const CliRun run = Cli("export --out out --all");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "out/MainEngine1_270116_1405.VXR\nout/MainEngine1_010216_0900.VXR\n");
  EXPECT_CONTAINS(run.err, "engine 2 \"AuxEngine 2\" data set 201: cannot export");
  EXPECT_CONTAINS(run.err,
                  "MeasData.DB, engine \"AuxEngine 2\" data set 010115_0800, cylinder 1, CylinderRAW "
                  "line 3: 'abc' is not a valid floating point value");
  EXPECT_CONTAINS(run.err, "2 of 3 data sets written, 1 failed:\n  engine 2 \"AuxEngine 2\" data set 201\n");
  EXPECT_EQ(ExportFiles(), 2u);
}

// A speed stored as +infinity (the writer refuses to write one, so its bytes are put into the
// table): the data set fails naming the table, the field and the value, exit code 1, no file.
TEST_F(CliTest, ASpeedThatIsNotAFiniteNumberFailsTheDataSetNamingIt) {
  pmx::testfixtures::FixtureDatabase fixture = pmx::testfixtures::TwoStrokeFixture();
  constexpr double kMarker = 12345.671875;  // exact, and nowhere else in the table
  for (pmx::testfixtures::CylinderRow& c : fixture.cylinders) {
    if (c.measureKey == 101 && c.cylinderNo == 2) c.rpm = kMarker;
  }
  pmx::testfixtures::WriteParadox(database_, fixture);
  {
    std::uint8_t marker[8], infinity[8];
    pmx::pxwriter::detail::PutFlippedDouble(marker, kMarker);
    pmx::pxwriter::detail::PutFlippedDouble(infinity, std::numeric_limits<double>::infinity());
    std::string table = ReadFile(database_ / "MeasData.DB");
    const std::string from(marker, marker + 8);
    const std::size_t at = table.find(from);
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(table.find(from, at + 1), std::string::npos);
    table.replace(at, 8, std::string(infinity, infinity + 8));
    std::ofstream(database_ / "MeasData.DB", std::ios::binary | std::ios::trunc) << table;
  }
  const CliRun run = Cli("export --out out --engine 1 --dataset 101");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "pmx-velmora-export: engine 1 \"MainEngine1\" data set 101: cannot export "
            "'out/MainEngine1_270116_1405.VXR': MeasData.DB, RPM: +INF is not a finite number\n");
  EXPECT_EQ(ExportFiles(), 0u);
}

// The number of jobs changes nothing a person or a script sees: files, printed paths, messages,
// the end-of-run notes, the error log's lines (their times aside) and the exit code; under the
// "," separator, whose reports come from every number text. A number of jobs below 1 is a usage
// error.
TEST_F(CliTest, AnyNumberOfJobsWritesAndSaysTheSame) {
  // Data set 201 fails on its third sample; the others are written.
  pmx::testfixtures::WriteTwoStrokeParadox(database_, "9\r\n8\r\nabc\r\n6\r\n");
  const fs::path log = root_ / "home" / "pmx" / "errlog.txt";
  struct Seen {
    CliRun run;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> logLines;
  };
  auto exportAll = [&](const std::string& jobs) {
    fs::remove_all(out_);
    fs::create_directories(out_);
    fs::remove(log);
    Seen seen;
    seen.run = Cli("export --out out --all" + jobs);
    for (const auto& entry : fs::directory_iterator(out_))
      seen.files.emplace_back(entry.path().filename().string(), ReadFile(entry.path()));
    std::sort(seen.files.begin(), seen.files.end());
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) seen.logLines.push_back(line.substr(line.find('\t')));
    return seen;
  };
  const Seen one = exportAll(" --jobs 1");
  EXPECT_EQ(one.run.exitCode, 1);
  EXPECT_EQ(one.files.size(), 2u);
  EXPECT_CONTAINS(one.run.err, "2 of 3 data sets written, 1 failed:");
  EXPECT_FALSE(one.logLines.empty());
  for (const std::string jobs : {" --jobs 2", " -j 4", ""}) {
    SCOPED_TRACE(jobs);
    const Seen many = exportAll(jobs);
    EXPECT_EQ(many.run.exitCode, one.run.exitCode);
    EXPECT_EQ(many.run.out, one.run.out);
    EXPECT_EQ(many.run.err, one.run.err);
    EXPECT_TRUE(many.files == one.files);
    EXPECT_EQ(many.logLines, one.logLines);
  }
  EXPECT_EQ(Cli("export --out out --all --jobs 0").exitCode, 2);
}

// At the end of a run: how many reports the error log received, where it is and which data sets
// made them (not with --quiet); data sets whose records look incomplete are listed and make the
// exit code 1, although their files are written.
TEST_F(CliTest, ReportsAndIncompleteDataSetsAreToldAtTheEnd) {
  using pmx::pxwriter::TimeMs;
  using pmx::pxwriter::Ymd;
  using I = std::int64_t;
  // Data set 201: sensor flag set and a zero level of 1, between 0.8 and 2.5: one report.
  pmx::testfixtures::WriteTwoStrokeParadox(database_, "1\r\n1\r\n1\r\n1\r\n");
  const std::string log = (root_ / "home" / "pmx" / "errlog.txt").string();
  // Under a "," separator every written number is reported too; "." keeps the count to the curve's.
  const std::string dot = "env LC_ALL=C.UTF-8 ";
  CliRun run = Cli("export --out out --all", dot);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_CONTAINS(run.err, "3 of 3 data sets written\npmx-velmora-export: the error log received 1 report (" +
                               log + "), from:\n  engine 2 \"AuxEngine 2\" data set 201: 1 report\n");
  EXPECT_EQ(run.err.find("incomplete"), std::string::npos) << run.err;
  run = Cli("export --quiet --out out --all", dot);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "");
  run = Cli("export --out out -e 2 -d 201", dot);  // one data set on its own
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "pmx-velmora-export: the error log received 1 report (" + log +
                         "), from:\n  engine 2 \"AuxEngine 2\" data set 201: 1 report\n");

  // Data set 101 says six cylinders and has three records; 103 has none.
  pmx::demodb::WriteSchemaTable(database_, "MeanData.DB",
                                {{{"MeasureKey", I{101}},
                                  {"EngineNo", I{1}},
                                  {"Cylinders", std::string("6")},
                                  {"MeasureDate", Ymd{2016, 1, 27}},
                                  {"MeasureTime", TimeMs{pmx::pxwriter::TimeMsOf(14, 5)}}},
                                 {{"MeasureKey", I{103}},
                                  {"EngineNo", I{1}},
                                  {"Cylinders", std::string("6")},
                                  {"MeasureDate", Ymd{2016, 3, 1}},
                                  {"MeasureTime", TimeMs{pmx::pxwriter::TimeMsOf(10, 0)}}}});
  const std::string incomplete =
      "pmx-velmora-export: 2 data sets may be incomplete (written as far as the records go):\n"
      "  engine 1 \"MainEngine1\" data set 101: 3 cylinder records in MeasData.DB for 6 cylinders\n"
      "  engine 1 \"MainEngine1\" data set 103: no cylinder records in MeasData.DB\n";
  for (const char* quiet : {"", "--quiet "}) {
    SCOPED_TRACE(quiet);
    fs::remove_all(out_);
    fs::create_directories(out_);
    run = Cli(std::string("export ") + quiet + "--out out --engine 1 --all", dot);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "out/MainEngine1_270116_1405.VXR\nout/MainEngine1_010316_1000.VXR\n");
    EXPECT_CONTAINS(run.err, incomplete);
    EXPECT_EQ(ExportFiles(), 2u);
  }
}

// A table that is damaged but still readable: every command names it with what was found, once,
// writes (or lists) what it can, and ends with exit code 1; the error log gets the finding too.
TEST_F(CliTest, ADamagedTableIsNamedOnceAndTheRunFails) {
  pmx::testfixtures::WriteTwoStrokeParadox(database_);
  {
    // The header of MeanData.DB claims 200 records (a count at offset 6); its blocks hold 3.
    std::fstream table(database_ / "MeanData.DB", std::ios::binary | std::ios::in | std::ios::out);
    table.seekp(6);
    const char count[4] = {static_cast<char>(200), 0, 0, 0};
    table.write(count, 4);
  }
  const std::string finding =
      "pmx-velmora-export: damaged table MeanData.DB (record count): MeanData.DB: the header counts 200 "
      "records, the data blocks hold 3\n";
  for (const char* args : {"export --out out --all", "export --quiet --out out --all", "list"}) {
    SCOPED_TRACE(args);
    const CliRun run = Cli(args);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_CONTAINS(run.err, finding);
    EXPECT_EQ(run.err.find(finding), run.err.rfind(finding)) << run.err;  // once
    EXPECT_EQ(run.err.find("warning"), std::string::npos) << run.err;
  }
  EXPECT_EQ(ExportFiles(), 3u);  // written all the same
  const std::string log = ReadFile(root_ / "home" / "pmx" / "errlog.txt");
  EXPECT_CONTAINS(log, "MeanData.DB: the header counts 200 records, the data blocks hold 3");
}

// A data set whose EngineNo is no engine's number cannot be reached from any engine: a listing or
// export of the whole database names it and ends with exit code 1; an export of one engine does
// not concern it.
TEST_F(CliTest, DataSetsOfNoEngineAreNamed) {
  using pmx::pxwriter::TimeMs;
  using pmx::pxwriter::Ymd;
  using I = std::int64_t;
  pmx::testfixtures::WriteTwoStrokeParadox(database_);
  pmx::demodb::WriteSchemaTable(database_, "MeanData.DB",
                                {{{"MeasureKey", I{101}},
                                  {"EngineNo", I{1}},
                                  {"Cylinders", std::string("1-3")},
                                  {"MeasureDate", Ymd{2016, 1, 27}},
                                  {"MeasureTime", TimeMs{pmx::pxwriter::TimeMsOf(14, 5)}}},
                                 {{"MeasureKey", I{301}},
                                  {"EngineNo", I{9}},
                                  {"MeasureDate", Ymd{2016, 3, 1}},
                                  {"MeasureTime", TimeMs{pmx::pxwriter::TimeMsOf(10, 0)}}}});
  const std::string note =
      "pmx-velmora-export: MeanData.DB: 1 data set with EngineNo 9, which no engine has (MeasureKey 301): ";
  CliRun run = Cli("export --quiet --out out --all");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "out/MainEngine1_270116_1405.VXR\n");
  EXPECT_EQ(run.err, note + "not exported\n");
  run = Cli("list --format tsv");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, note + "not listed\n");
  run = Cli("export --quiet --out out --engine 1 --all");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "");
}

// Two data sets of one engine with the same date and time would share a file name: the batch
// writes the first and refuses to replace it with the second.
TEST_F(CliTest, BatchDoesNotReplaceAFileItWroteItself) {
  using pmx::pxwriter::TimeMs;
  using pmx::pxwriter::Ymd;
  using I = std::int64_t;
  pmx::testfixtures::WriteTwoStrokeParadox(database_);
  pmx::demodb::WriteSchemaTable(database_, "MeanData.DB",
                                {{{"MeasureKey", I{101}},
                                  {"EngineNo", I{1}},
                                  {"MeasureDate", Ymd{2016, 1, 27}},
                                  {"MeasureTime", TimeMs{pmx::pxwriter::TimeMsOf(14, 5)}}},
                                 {{"MeasureKey", I{103}},
                                  {"EngineNo", I{1}},
                                  {"MeasureDate", Ymd{2016, 1, 27}},
                                  {"MeasureTime", TimeMs{pmx::pxwriter::TimeMsOf(14, 5, 30)}}}});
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
  pmx::pxwriter::TableSpec spec = pmx::demodb::SchemaTableSpec("Engines.DB");
  std::erase_if(spec.fields,
                [](const pmx::pxwriter::FieldDef& f) { return f.name == "ScreenSystemTabName"; });
  pmx::pxwriter::WriteTable(database_, spec, {});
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
