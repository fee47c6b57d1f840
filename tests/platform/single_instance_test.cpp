// The named guard: one holder at a time, across processes, and released by the kernel when the
// holder dies, also by SIGKILL.
#include "platform/single_instance.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using pmx::platform::NamedGuard;

namespace {

// Checks the named guard by making rivals for one name and reading alreadyExists() on each. Every
// guard test locks inside its fixture's own temporary folder, first within one process, then
// against a forked child that is killed while holding the name. The runtime folder test uses no
// fixture; it changes XDG_RUNTIME_DIR for the whole process and puts it back at the end.
class NamedGuardTest : public ::testing::Test {
 protected:
  pmx::testsupport::TempDir temp_{"pmx-guard"};
  // Initialised from temp_, so it must stay declared after it.
  fs::path dir_ = temp_.path();
};

TEST_F(NamedGuardTest, SecondGuardOfTheSameNameFindsItTaken) {
  NamedGuard first("Marindex", dir_.string());
  EXPECT_FALSE(first.alreadyExists());
  EXPECT_EQ(first.lockPath(), (dir_ / "Marindex.lock").string());
  {
    NamedGuard second("Marindex", dir_.string());
    EXPECT_TRUE(second.alreadyExists());
    NamedGuard other("SomethingElse", dir_.string());
    EXPECT_FALSE(other.alreadyExists());
  }
  // A refused guard takes nothing away from the holder.
  NamedGuard third("Marindex", dir_.string());
  EXPECT_TRUE(third.alreadyExists());
}

TEST_F(NamedGuardTest, ReleasedWhenTheHolderEnds) {
  { NamedGuard first("Marindex", dir_.string()); }
  NamedGuard again("Marindex", dir_.string());
  EXPECT_FALSE(again.alreadyExists());
}

TEST_F(NamedGuardTest, HolderInAnotherProcessIsSeenAndItsDeathByKillReleasesTheName) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    NamedGuard held("Marindex", dir_.string());
    const char answer = held.alreadyExists() ? 'n' : 'y';
    // Sent only once the guard exists, so the parent's read doubles as proof that the child has
    // made its attempt.
    if (write(ready[1], &answer, 1) != 1) _exit(2);
    for (;;) pause();  // held until killed
  }
  // With this copy open, a child that died early would leave the read below blocked instead of
  // returning 0.
  close(ready[1]);
  char answer = 0;
  ASSERT_EQ(read(ready[0], &answer, 1), 1);
  close(ready[0]);
  ASSERT_EQ(answer, 'y');

  // The temporary guard ends with this statement and so cannot hold the name during the later
  // check.
  EXPECT_TRUE(NamedGuard("Marindex", dir_.string()).alreadyExists());

  ASSERT_EQ(kill(child, SIGKILL), 0);
  int status = 0;
  // Reaping the child first ensures the kernel has closed its descriptors before the name is tried
  // again.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_FALSE(NamedGuard("Marindex", dir_.string()).alreadyExists());
}

TEST_F(NamedGuardTest, AGuardThatCannotBeCreatedCountsAsFree) {
  NamedGuard guard("Marindex", (dir_ / "no such folder").string());
  EXPECT_FALSE(guard.alreadyExists());
}

TEST(RuntimeFolderTest, UsesXdgRuntimeDirOrAPrivateTmpFolder) {
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  // Copied because setenv may invalidate the pointer getenv returned.
  const std::string savedValue = saved != nullptr ? saved : "";
  setenv("XDG_RUNTIME_DIR", "/tmp", 1);
  EXPECT_EQ(pmx::platform::RuntimeFolder(), "/tmp");
  unsetenv("XDG_RUNTIME_DIR");
  const std::string fallback = "/tmp/pmx-" + std::to_string(getuid());
  EXPECT_EQ(pmx::platform::RuntimeFolder(), fallback);
  EXPECT_TRUE(fs::is_directory(fallback));
  // A relative value is treated like an unset one.
  setenv("XDG_RUNTIME_DIR", "relative/path", 1);
  EXPECT_EQ(pmx::platform::RuntimeFolder(), fallback);
  if (saved != nullptr)
    setenv("XDG_RUNTIME_DIR", savedValue.c_str(), 1);
  else
    unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
