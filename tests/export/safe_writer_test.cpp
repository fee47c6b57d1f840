// Replacing a file's contents safely: the complete file or the earlier one, never a part, and
// errors that name the path and the reason.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "platform/path.h"
#include "tests/support/unprivileged.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace pmx::platform {
namespace {

// Each test gets an empty folder of its own, runs WriteFileReplacing or FileBatch in it and then
// checks two things: the bytes under the final name, and the full set of names in the folder. The
// second check is what exposes a leftover temporary file, whatever it is called. Failing cases are
// set up with real file-system conditions, such as a missing folder, removed permissions or a size
// limit, so the expected reasons are the system's own error texts. Tests that change permissions
// or process limits put them back before their last checks.
class SafeWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running at the same time apart, and the test name
    // separates tests within one process.
    folder_ = fs::temp_directory_path() / ("pmx_safe_writer_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    std::error_code ec;
    // A test that stops while the folder is read-only would otherwise leave it impossible to
    // empty. The error code overloads keep a failed cleanup from throwing.
    fs::permissions(folder_, fs::perms::owner_all, ec);
    fs::remove_all(folder_, ec);
  }
  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
  }
  // The message must hold both the full target path and the reason, and path() must equal the
  // target, so a caller can use either one.
  static void ExpectErrorNaming(const fs::path& folder, const std::string& name, const std::string& reason) {
    EXPECT_THAT([&] { WriteFileReplacing(folder, name, "new contents\r\n"); },
                ::testing::Throws<FileWriteError>(::testing::AllOf(
                    ::testing::Property(&std::exception::what,
                                        ::testing::AllOf(::testing::HasSubstr((folder / name).string()),
                                                         ::testing::HasSubstr(reason))),
                    ::testing::Property(&FileWriteError::path, folder / name))));
  }
  fs::path folder_;
};

TEST_F(SafeWriterTest, WritesExactBytesAndLeavesNoTemporaryFile) {
  // The length is given because the literal contains a NUL: without it the string would end after
  // the first three bytes.
  const std::string bytes("A\r\n\0\xFF\r\n", 7);
  EXPECT_EQ(WriteFileReplacing(folder_, "X_270116_1405.VXR", bytes), folder_ / "X_270116_1405.VXR");
  EXPECT_EQ(Read(folder_ / "X_270116_1405.VXR"), bytes);
  EXPECT_EQ(Names(folder_), std::set<std::string>{"X_270116_1405.VXR"});
}

TEST_F(SafeWriterTest, ReplacesAnEarlierFile) {
  // The first contents are longer, so a tail left over from them would show up in the comparison
  // below.
  WriteFileReplacing(folder_, "a.VXR", "first, longer contents\r\n");
  WriteFileReplacing(folder_, "a.VXR", "second\r\n");
  EXPECT_EQ(Read(folder_ / "a.VXR"), "second\r\n");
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
  // Either result comes back as text, so "written" fails both message checks below if the write
  // unexpectedly succeeds.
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
  EXPECT_EQ(Read(folder_ / "a.VXR"), "earlier\r\n");
  EXPECT_EQ(Names(folder_), std::set<std::string>{"a.VXR"});
}

TEST_F(SafeWriterTest, NameTakenByAFolderIsAnErrorAndLeavesNoTemporaryFile) {
  // The inner folder shows that a refused replacement leaves the contents of the existing folder
  // alone.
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
  // By default SIGXFSZ ends the process. When it is ignored, the write past the limit fails with
  // an error that the writer can report.
  const auto savedHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Only the soft limit is lowered, so it can be raised again without privileges. The 100000 bytes
  // written below pass 4096 part way.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  EXPECT_THAT([&] { WriteFileReplacing(folder_, "a.VXR", std::string(100000, 'x')); },
              ::testing::ThrowsMessage<FileWriteError>(::testing::HasSubstr("File too large")));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, savedHandler);
  EXPECT_EQ(Read(folder_ / "a.VXR"), "earlier\r\n");
  EXPECT_EQ(Names(folder_), std::set<std::string>{"a.VXR"});
}

TEST_F(SafeWriterTest, PathsLongerThan259CharactersWork) {
  fs::path deep = folder_;
  // Six parts of 60 characters and a 204-character file name make the whole path long, while each
  // single name stays under the usual limit of 255.
  for (int i = 0; i < 6; ++i) deep /= std::string(60, static_cast<char>('a' + i));
  fs::create_directories(deep);
  const std::string name(200, 'n');
  const fs::path written = WriteFileReplacing(deep, name + ".VXR", "x\r\n");
  EXPECT_GT(written.string().size(), 259u);
  EXPECT_EQ(Read(written), "x\r\n");
  EXPECT_EQ(Names(deep).size(), 1u);
}

TEST_F(SafeWriterTest, NameThatIsNotAPlainFileNameIsRefused) {
  // The first three are no file names at all; the last two would put the file outside the given
  // folder or in a subfolder.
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
  // A name can be staged once per batch. The refusal leaves the first staging intact: the count
  // stays 2 and the commit writes "new a".
  EXPECT_THROW(batch.Stage("a.VXR", "again"), FileWriteError);
  EXPECT_EQ(batch.Staged(), 2u);
  EXPECT_EQ(Read(folder_ / "b.VXR"), "earlier b\r\n");  // still the earlier file
  EXPECT_FALSE(fs::exists(folder_ / "a.VXR"));
  const auto outcomes = batch.Commit();
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_EQ(outcomes[0].path, folder_ / "a.VXR");
  // An empty error means that the file is in place.
  EXPECT_EQ(outcomes[0].error, "");
  EXPECT_EQ(outcomes[1].error, "");
  EXPECT_EQ(Read(folder_ / "a.VXR"), "new a\r\n");
  EXPECT_EQ(Read(folder_ / "b.VXR"), "new b\r\n");
  EXPECT_EQ(Names(folder_), (std::set<std::string>{"a.VXR", "b.VXR"}));
}

TEST_F(SafeWriterTest, BatchFailureOfOneFileLeavesTheOthersAndNoTemporaryFile) {
  fs::create_directories(folder_ / "taken.VXR" / "inside");
  {
    FileBatch batch(folder_);
    batch.Stage("taken.VXR", "x\r\n");
    batch.Stage("ok.VXR", "y\r\n");
    // One file's failure does not make Commit throw or stop the files after it; it is reported in
    // that file's outcome, in staging order.
    const auto outcomes = batch.Commit();
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[0].error, "Is a directory");
    EXPECT_EQ(outcomes[1].error, "");
    // A batch accepts further files after a commit, and these need a commit of their own.
    batch.Stage("dropped.VXR", "never committed");
  }  // the batch ends without a commit: its staged file goes
  EXPECT_EQ(Names(folder_), (std::set<std::string>{"ok.VXR", "taken.VXR"}));
  // A missing folder is reported when the batch is constructed, before anything is staged.
  EXPECT_THROW(FileBatch(folder_ / "gone"), FileWriteError);
}

TEST(JoinPath, AddsTheSeparatorAlways) {
  EXPECT_EQ(JoinPath("/data/pmx/VelmoraExport", "A_270116_1405.VXR"),
            "/data/pmx/VelmoraExport/A_270116_1405.VXR");
  // The separator is added even when the folder already ends in one, so the root gives two.
  EXPECT_EQ(JoinPath("/", "A.VXR"), "//A.VXR");
}

}  // namespace
}  // namespace pmx::platform
