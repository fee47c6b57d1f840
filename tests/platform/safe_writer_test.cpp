// Replacing a file's contents safely: the complete file or the earlier one, never a part, and
// errors that name the path and the reason.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "platform/path.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unprivileged.h"

namespace fs = std::filesystem;
using pmx::testsupport::ReadFile;
using ::testing::HasSubstr;

namespace pmx::platform {
namespace {

class SafeWriterTest : public ::testing::Test {
 protected:
  static std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
  }
  static void ExpectErrorNaming(const fs::path& folder, const std::string& name, const std::string& reason) {
    ExpectErrorNamingBytes(folder, name, "new contents\r\n", reason);
  }
  static void ExpectErrorNamingBytes(const fs::path& folder, const std::string& name,
                                     const std::string& bytes, const std::string& reason) {
    EXPECT_THAT([&] { WriteFileReplacing(folder, name, bytes); },
                ::testing::Throws<FileWriteError>(::testing::AllOf(
                    ::testing::Property(&std::exception::what,
                                        ::testing::AllOf(::testing::HasSubstr((folder / name).string()),
                                                         ::testing::HasSubstr(reason))),
                    ::testing::Property(&FileWriteError::path, folder / name))));
  }
  testsupport::TempDir dir_{"pmx_safe_writer"};
  fs::path folder_ = dir_.path();
};

TEST_F(SafeWriterTest, WritesExactBytesAndLeavesNoTemporaryFile) {
  const std::string bytes("A\r\n\0\xFF\r\n", 7);
  EXPECT_EQ(WriteFileReplacing(folder_, "X_270116_1405.VXR", bytes), folder_ / "X_270116_1405.VXR");
  EXPECT_EQ(ReadFile(folder_ / "X_270116_1405.VXR"), bytes);
  EXPECT_EQ(Names(folder_), std::set<std::string>{"X_270116_1405.VXR"});
}

TEST_F(SafeWriterTest, ReplacesAnEarlierFile) {
  WriteFileReplacing(folder_, "a.VXR", "first, longer contents\r\n");
  WriteFileReplacing(folder_, "a.VXR", "second\r\n");
  EXPECT_EQ(ReadFile(folder_ / "a.VXR"), "second\r\n");
  EXPECT_EQ(Names(folder_), std::set<std::string>{"a.VXR"});
}

TEST_F(SafeWriterTest, MissingFolderIsAnError) {
  ExpectErrorNaming(folder_ / "gone", "a.VXR", "No such file or directory");
  EXPECT_FALSE(fs::exists(folder_ / "gone"));
}

TEST_F(SafeWriterTest, FolderThatIsAFileIsAnError) {
  std::ofstream(folder_ / "plain") << "x";
  ExpectErrorNaming(folder_ / "plain", "a.VXR", "Not a directory");
}

TEST_F(SafeWriterTest, FolderWithoutWritePermissionIsAnErrorAndKeepsTheEarlierFile) {
  WriteFileReplacing(folder_, "a.VXR", "earlier\r\n");
  // Readable and searchable by everyone, writable by no one (root is refused nothing: the write
  // runs with an ordinary user's rights).
  constexpr fs::perms kReadOnly = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
  fs::permissions(folder_, kReadOnly);
  const std::string outcome = testsupport::AsUnprivilegedUser([&] {
    try {
      WriteFileReplacing(folder_, "a.VXR", "new contents\r\n");
      return std::string("written");
    } catch (const FileWriteError& e) {
      return std::string(e.what());
    }
  });
  fs::permissions(folder_, fs::perms::owner_all);
  EXPECT_THAT(outcome, HasSubstr((folder_ / "a.VXR").string()));
  EXPECT_THAT(outcome, HasSubstr("Permission denied"));
  EXPECT_EQ(ReadFile(folder_ / "a.VXR"), "earlier\r\n");
  EXPECT_EQ(Names(folder_), std::set<std::string>{"a.VXR"});
}

TEST_F(SafeWriterTest, NameTakenByAFolderIsAnErrorAndLeavesNoTemporaryFile) {
  fs::create_directories(folder_ / "a.VXR" / "inside");
  ExpectErrorNaming(folder_, "a.VXR", "Is a directory");
  EXPECT_EQ(Names(folder_), std::set<std::string>{"a.VXR"});
  EXPECT_TRUE(fs::exists(folder_ / "a.VXR" / "inside"));
}

// A write that fails part way (here the file-size limit; a full disk looks the same to the
// program): the earlier export stays whole and no partial file remains.
TEST_F(SafeWriterTest, WriteFailingPartWayKeepsTheEarlierFile) {
  WriteFileReplacing(folder_, "a.VXR", "earlier\r\n");
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto savedHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  EXPECT_THAT([&] { WriteFileReplacing(folder_, "a.VXR", std::string(100000, 'x')); },
              ::testing::ThrowsMessage<FileWriteError>(::testing::HasSubstr("File too large")));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, savedHandler);
  EXPECT_EQ(ReadFile(folder_ / "a.VXR"), "earlier\r\n");
  EXPECT_EQ(Names(folder_), std::set<std::string>{"a.VXR"});
}

TEST_F(SafeWriterTest, PathsLongerThan259CharactersWork) {
  fs::path deep = folder_;
  for (int i = 0; i < 6; ++i) deep /= std::string(60, static_cast<char>('a' + i));
  fs::create_directories(deep);
  const std::string name(200, 'n');
  const fs::path written = WriteFileReplacing(deep, name + ".VXR", "x\r\n");
  EXPECT_GT(written.string().size(), 259u);
  EXPECT_EQ(ReadFile(written), "x\r\n");
  EXPECT_EQ(Names(deep).size(), 1u);
}

TEST_F(SafeWriterTest, NameThatIsNotAPlainFileNameIsRefused) {
  for (const char* name : {"", ".", "..", "../escape.VXR", "sub/a.VXR"}) {
    EXPECT_THROW(WriteFileReplacing(folder_, name, "x"), FileWriteError) << name;
  }
  EXPECT_TRUE(Names(folder_).empty());
  EXPECT_FALSE(fs::exists(folder_.parent_path() / "escape.VXR"));
}

TEST_F(SafeWriterTest, BatchPutsFilesInPlaceOnlyAtCommit) {
  WriteFileReplacing(folder_, "b.VXR", "earlier b\r\n");
  FileBatch batch(folder_);
  batch.Stage("a.VXR", "new a\r\n");
  batch.Stage("b.VXR", "new b\r\n");
  EXPECT_THROW(batch.Stage("a.VXR", "again"), FileWriteError);
  EXPECT_EQ(batch.staged(), 2u);
  EXPECT_EQ(ReadFile(folder_ / "b.VXR"), "earlier b\r\n");  // still the earlier file
  EXPECT_FALSE(fs::exists(folder_ / "a.VXR"));
  const auto outcomes = batch.Commit();
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_EQ(outcomes[0].path, folder_ / "a.VXR");
  EXPECT_EQ(outcomes[0].error, "");
  EXPECT_EQ(outcomes[1].error, "");
  EXPECT_EQ(ReadFile(folder_ / "a.VXR"), "new a\r\n");
  EXPECT_EQ(ReadFile(folder_ / "b.VXR"), "new b\r\n");
  EXPECT_EQ(Names(folder_), (std::set<std::string>{"a.VXR", "b.VXR"}));
}

// A group taken out of the batch is committed on another thread while the batch stages the next
// files; a group dropped without a commit leaves nothing behind.
TEST_F(SafeWriterTest, BatchGroupsCommitApartFromTheStaging) {
  FileBatch batch(folder_);
  for (int i = 0; i < 50; ++i) batch.Stage("g1_" + std::to_string(i) + ".VXR", "one " + std::to_string(i));
  FileBatch::Group first = batch.TakeStaged();
  EXPECT_EQ(first.size(), 50u);
  EXPECT_EQ(batch.staged(), 0u);
  auto committing = std::async(std::launch::async, [&batch, group = std::move(first)]() mutable {
    return batch.Commit(std::move(group));
  });
  for (int i = 0; i < 50; ++i) batch.Stage("g2_" + std::to_string(i) + ".VXR", "two " + std::to_string(i));
  const std::vector<FileBatch::Outcome> outcomes = committing.get();
  ASSERT_EQ(outcomes.size(), 50u);
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(outcomes[static_cast<std::size_t>(i)].path, folder_ / ("g1_" + std::to_string(i) + ".VXR"));
    EXPECT_EQ(outcomes[static_cast<std::size_t>(i)].error, "");
    EXPECT_EQ(ReadFile(folder_ / ("g1_" + std::to_string(i) + ".VXR")), "one " + std::to_string(i));
  }
  {
    FileBatch::Group dropped = batch.TakeStaged();
    EXPECT_EQ(dropped.size(), 50u);
    FileBatch::Group moved = std::move(dropped);
    EXPECT_EQ(moved.size(), 50u);
  }  // not committed: its files go
  EXPECT_EQ(batch.Commit().size(), 0u);
  EXPECT_EQ(Names(folder_).size(), 50u);
  EXPECT_FALSE(fs::exists(folder_ / "g2_0.VXR"));
}

// Two groups flushed and named at once, each on a thread of its own, while a third is staged:
// every file of both gets its name and its bytes.
TEST_F(SafeWriterTest, BatchGroupsCommitSideBySide) {
  FileBatch batch(folder_);
  std::vector<std::future<std::vector<FileBatch::Outcome>>> commits;
  for (const std::string group : {"a", "b"}) {
    for (int i = 0; i < 80; ++i)
      batch.Stage(group + std::to_string(i) + ".VXR", group + " " + std::to_string(i));
    commits.push_back(std::async(std::launch::async, [&batch, taken = batch.TakeStaged()]() mutable {
      return batch.Commit(std::move(taken));
    }));
  }
  for (int i = 0; i < 80; ++i) batch.Stage("c" + std::to_string(i) + ".VXR", "c");
  for (std::size_t g = 0; g < 2; ++g) {
    const std::string group = g == 0 ? "a" : "b";
    const std::vector<FileBatch::Outcome> outcomes = commits[g].get();
    ASSERT_EQ(outcomes.size(), 80u);
    for (int i = 0; i < 80; ++i) {
      const std::string name = group + std::to_string(i) + ".VXR";
      EXPECT_EQ(outcomes[static_cast<std::size_t>(i)].path, folder_ / name);
      EXPECT_EQ(outcomes[static_cast<std::size_t>(i)].error, "");
      EXPECT_EQ(ReadFile(folder_ / name), group + " " + std::to_string(i));
    }
  }
  EXPECT_EQ(batch.Commit().size(), 80u);
  EXPECT_EQ(Names(folder_).size(), 240u);
}

TEST_F(SafeWriterTest, BatchFailureOfOneFileLeavesTheOthersAndNoTemporaryFile) {
  fs::create_directories(folder_ / "taken.VXR" / "inside");
  {
    FileBatch batch(folder_);
    batch.Stage("taken.VXR", "x\r\n");
    batch.Stage("ok.VXR", "y\r\n");
    const auto outcomes = batch.Commit();
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[0].error, "Is a directory");
    EXPECT_EQ(outcomes[1].error, "");
    batch.Stage("dropped.VXR", "never committed");
  }  // the batch ends without a commit: its staged file goes
  EXPECT_EQ(Names(folder_), (std::set<std::string>{"ok.VXR", "taken.VXR"}));
  EXPECT_THROW(FileBatch(folder_ / "gone"), FileWriteError);
}

// The exporter's way of writing, killed at a random moment again and again, each run in a fresh
// folder: files written under new names leave nothing behind. Replacing an earlier file takes a
// temporary name for an instant (a file cannot be linked over another); a kill in that instant
// leaves that one complete file, of this program's pattern, which the stale-file cleanup takes.
TEST_F(SafeWriterTest, BatchKilledAtAnyMomentLeavesNoTemporaryFile) {
  auto contents = [](int i) { return std::string(20000 + i * 7, static_cast<char>('a' + i % 26)); };
  constexpr int kFiles = 30;
  std::mt19937 random(20161);
  for (int run = 0; run < 20; ++run) {
    const fs::path folder = folder_ / ("run" + std::to_string(run));
    fs::create_directory(folder);
    int progress[2];
    ASSERT_EQ(::pipe(progress), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(progress[0]);
      for (int round = 0;; ++round) {
        FileBatch batch(folder);
        for (int i = 0; i < kFiles; ++i) {
          batch.Stage("f" + std::to_string(i) + ".VXR", contents(i));
          const char step = 's';
          if (::write(progress[1], &step, 1) != 1) ::_exit(1);
        }
        batch.Commit();
      }
    }
    ::close(progress[1]);
    // Let it run for a random number of staged files (at times across a commit), then kill it.
    const int steps = std::uniform_int_distribution<int>(1, 75)(random);
    char step = 0;
    for (int i = 0; i < steps; ++i) ASSERT_EQ(::read(progress[0], &step, 1), 1);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(progress[0]);
    int temporaries = 0;
    for (const std::string& name : Names(folder)) {
      const bool temporary = name.rfind(".f", 0) == 0 && name.find(".VXR.tmp-") != std::string::npos;
      ASSERT_TRUE(temporary || name.rfind('f', 0) == 0) << "after run " << run << ": " << name;
      temporaries += temporary ? 1 : 0;
      const int i = std::stoi(name.substr(temporary ? 2 : 1));
      EXPECT_EQ(ReadFile(folder / name), contents(i)) << name;
    }
    // Only a file with an earlier one of its name (the second round on) can leave one.
    if (steps <= kFiles) {
      EXPECT_EQ(temporaries, 0) << "run " << run;
    }
    EXPECT_LE(temporaries, 1) << "run " << run;
    EXPECT_EQ(RemoveStaleTemporaryFiles(folder, std::chrono::seconds(0)),
              static_cast<std::size_t>(temporaries));
  }
}

TEST_F(SafeWriterTest, StagedFilesAreNotInTheFolderBeforeCommit) {
  FileBatch batch(folder_);
  batch.Stage("a.VXR", "a\r\n");
  batch.Stage("b.VXR", "b\r\n");
  EXPECT_TRUE(Names(folder_).empty());
  batch.Commit();
  EXPECT_EQ(Names(folder_), (std::set<std::string>{"a.VXR", "b.VXR"}));
}

// What a killed run left where unnamed files cannot be made: the program's own temporary names,
// older than an hour, go at the first write into that folder; everything else stays.
TEST_F(SafeWriterTest, StaleTemporaryFilesOfThisProgramAreRemovedAtTheFirstWrite) {
  const auto twoHoursAgo = fs::file_time_type::clock::now() - std::chrono::hours(2);
  const struct {
    const char* name;
    bool old;
    bool removed;
  } cases[] = {
      {".A_270116_1405.VXR.tmp-Ab3xYz", true, true},
      {".tmp-000000", true, true},                      // the short form for very long names
      {".B_270116_1405.VXR.tmp-Ab3xYz", false, false},  // maybe another exporter's, still writing
      {"A_270116_1405.VXR.tmp-Ab3xYz", true, false},    // not hidden: not one of ours
      {".A.VXR.tmp-Ab3xY", true, false},                // five letters
      {".A.VXR.tmp-Ab3x!z", true, false},
      {".A.VXR.tmp-Ab3xYzW", true, false},
      {"A_270116_1405.VXR", true, false},
  };
  for (const auto& c : cases) {
    std::ofstream(folder_ / c.name) << "partial";
    if (c.old) fs::last_write_time(folder_ / c.name, twoHoursAgo);
  }
  fs::create_directory(folder_ / ".dir.tmp-Ab3xYz");
  fs::last_write_time(folder_ / ".dir.tmp-Ab3xYz", twoHoursAgo);

  FileBatch batch(folder_);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(folder_ / c.name), !c.removed) << c.name;
  EXPECT_TRUE(fs::is_directory(folder_ / ".dir.tmp-Ab3xYz"));
  EXPECT_EQ(RemoveStaleTemporaryFiles(folder_, std::chrono::seconds(0)), 1u);  // the young one
}

// A writer of a guarded temporary file in a process of its own, as another exporter would be: it
// makes the file under `name`, takes its lock as the program's writers do, and waits to be killed.
pid_t GuardedWriter(const fs::path& file) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0 || ::write(fd, "partial", 7) != 7) ::_exit(1);
    const char done = 'r';
    if (::write(ready[1], &done, 1) != 1) ::_exit(1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char done = 0;
  const bool started = child > 0 && ::read(ready[0], &done, 1) == 1;
  ::close(ready[0]);
  return started ? child : -1;
}

void Kill(pid_t child) {
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
}

// A guarded temporary file goes at the next run's first write as soon as its writer has ended,
// however young; while its writer is at work it stays, however old. An unguarded young one (of a
// writer that takes no lock) stays as before.
TEST_F(SafeWriterTest, AKilledWritersTemporaryFileGoesAtTheNextRunALiveOnesStays) {
  const std::string dead = TemporaryName("A_270116_1405.VXR", true);
  const std::string live = TemporaryName("B_270116_1405.VXR", true);
  const std::string longName(250, 'L');
  const std::string deadShort = TemporaryName(longName, true);  // the short form ".tmp-XXXXXX"
  const std::string unguarded = ".C_270116_1405.VXR.tmp-Ab3xYz";
  ASSERT_EQ(deadShort.size(), 11u);
  const pid_t deadWriter = GuardedWriter(folder_ / dead);
  const pid_t deadShortWriter = GuardedWriter(folder_ / deadShort);
  const pid_t liveWriter = GuardedWriter(folder_ / live);
  ASSERT_GT(deadWriter, 0);
  ASSERT_GT(deadShortWriter, 0);
  ASSERT_GT(liveWriter, 0);
  Kill(deadWriter);
  Kill(deadShortWriter);
  fs::last_write_time(folder_ / live, fs::file_time_type::clock::now() - std::chrono::hours(2));
  std::ofstream(folder_ / unguarded) << "partial";

  WriteFileReplacing(folder_, "A_270116_1405.VXR", "new\r\n");

  EXPECT_EQ(Names(folder_), (std::set<std::string>{"A_270116_1405.VXR", live, unguarded}));
  EXPECT_EQ(RemoveStaleTemporaryFiles(folder_, std::chrono::hours(1)), 0u);
  Kill(liveWriter);
  EXPECT_EQ(RemoveStaleTemporaryFiles(folder_, std::chrono::hours(1)), 1u);
  EXPECT_EQ(Names(folder_), (std::set<std::string>{"A_270116_1405.VXR", unguarded}));
}

// Writers killed at random moments while they replace an earlier file: whatever temporary file
// one leaves (a kill rarely lands in the moment a temporary name exists) is removed by the next
// run without waiting an hour, and the file under its final name is whole.
TEST_F(SafeWriterTest, TemporaryFilesOfWritersKilledWhileReplacingGoAtTheNextRun) {
  auto contents = [](int round) {
    return std::string(4000 + round % 7, static_cast<char>('a' + round % 26));
  };
  std::mt19937 random(5150);
  for (int run = 0; run < 40; ++run) {
    const fs::path folder = folder_ / ("run" + std::to_string(run));
    fs::create_directory(folder);
    int progress[2];
    ASSERT_EQ(::pipe(progress), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(progress[0]);
      for (int round = 0;; ++round) {
        if (round % 2 == 0) {
          WriteFileReplacing(folder, "R.VXR", contents(round));
        } else {
          FileBatch batch(folder);
          batch.Stage("R.VXR", contents(round));
          batch.Commit();
        }
        const char step = 's';
        if (::write(progress[1], &step, 1) != 1) ::_exit(1);
      }
    }
    ::close(progress[1]);
    char step = 0;
    ASSERT_EQ(::read(progress[0], &step, 1), 1);  // the file is there: later rounds replace it
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(progress[0]);
    std::size_t temporaries = 0;
    for (const std::string& name : Names(folder)) {
      if (name == "R.VXR") continue;
      ASSERT_EQ(name.rfind(".R.VXR.tmp-", 0), 0u) << name;
      ++temporaries;
    }
    const std::string final = ReadFile(folder / "R.VXR");
    EXPECT_TRUE(final.size() >= 4000 && final.size() < 4007 && final == std::string(final.size(), final[0]));
    EXPECT_EQ(RemoveStaleTemporaryFiles(folder, std::chrono::hours(1)), temporaries) << "run " << run;
    EXPECT_EQ(Names(folder), std::set<std::string>{"R.VXR"});
  }
}

// A small file system of its own, for a full or read-only disk.
class SmallDiskTest : public SafeWriterTest {
 protected:
  void TearDown() override {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  bool Mount(const char* options) {
    mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, options) == 0;
    return mounted_;
  }
  bool mounted_ = false;
};

TEST_F(SmallDiskTest, AFullDiskIsNamedAndLeavesTheEarlierFilesWhole) {
  if (!Mount("size=64k")) GTEST_SKIP() << "cannot mount a small file system here";
  WriteFileReplacing(folder_, "a.VXR", "earlier\r\n");
  ExpectErrorNamingBytes(folder_, "a.VXR", std::string(200000, 'x'), "No space left on device");
  FileBatch batch(folder_);
  EXPECT_THROW(batch.Stage("b.VXR", std::string(200000, 'y')), FileWriteError);
  batch.Stage("c.VXR", "small\r\n");
  const auto outcomes = batch.Commit();
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].error, "");
  EXPECT_EQ(ReadFile(folder_ / "a.VXR"), "earlier\r\n");
  EXPECT_EQ(Names(folder_), (std::set<std::string>{"a.VXR", "c.VXR"}));
}

TEST_F(SmallDiskTest, AReadOnlyFileSystemIsNamedAsSuch) {
  if (!Mount("size=64k,ro")) GTEST_SKIP() << "cannot mount a small file system here";
  ExpectErrorNaming(folder_, "a.VXR", "Read-only file system");
  FileBatch batch(folder_);
  try {
    batch.Stage("a.VXR", "x");
    ADD_FAILURE() << "no error";
  } catch (const FileWriteError& e) {
    EXPECT_EQ(e.reason(), "Read-only file system");
  }
}

TEST(JoinPath, AddsTheSeparatorAlways) {
  EXPECT_EQ(JoinPath("/data/pmx/VelmoraExport", "A_270116_1405.VXR"),
            "/data/pmx/VelmoraExport/A_270116_1405.VXR");
  EXPECT_EQ(JoinPath("/", "A.VXR"), "//A.VXR");
}

}  // namespace
}  // namespace pmx::platform
