/*
 * Tests that InstanceLock::TryAcquire grants one holder per settings file, reports a second try on
 * the same file as HeldElsewhere, and frees the file again when the holder is reset or its process
 * dies. They also test that InstanceKey gives one key for every name of one file. Each test points
 * XDG_RUNTIME_DIR at a fresh temporary folder, where the lock folder "FTP-Kestrava" must appear.
 * The settings files live in a second temporary folder, and they need not exist.
 */
#include "app/instance/instance_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace kestrava {
namespace {

using test::ScopedEnv;
using test::TempDir;

// Members are built in the order they are declared: runtime_ must exist before env_ reads its
// path. They are destroyed in reverse, so the variable is restored before its folder goes.
class InstanceLockTest : public ::testing::Test {
 protected:
  TempDir runtime_{"kestrava-runtime"};
  ScopedEnv env_{"XDG_RUNTIME_DIR", runtime_.Path().string()};
  TempDir files_{"kestrava-profiles"};
};

TEST_F(InstanceLockTest, OneHolderPerSettingsFileAndOthersSideBySide) {
  InstanceLock::Result result{};
  // The result comes back through the out parameter. The returned holder is tested as a bool and
  // is empty when the lock was not granted.
  auto first = InstanceLock::TryAcquire(files_.Full("a.FtpKV"), result);
  ASSERT_EQ(result, InstanceLock::Result::Acquired);
  ASSERT_TRUE(first);
  EXPECT_TRUE(std::filesystem::is_directory(runtime_ / "FTP-Kestrava"));

  // flock locks belong to the open file: a second open in this process counts as another program.
  EXPECT_FALSE(InstanceLock::TryAcquire(files_.Full("a.FtpKV"), result));
  EXPECT_EQ(result, InstanceLock::Result::HeldElsewhere);
  auto other = InstanceLock::TryAcquire(files_.Full("b.FtpKV"), result);
  EXPECT_EQ(result, InstanceLock::Result::Acquired);

  // Destroying the holder lets go of the lock, so the same file can be taken again at once.
  first.reset();
  EXPECT_TRUE(InstanceLock::TryAcquire(files_.Full("a.FtpKV"), result));
  EXPECT_EQ(result, InstanceLock::Result::Acquired);
}

TEST_F(InstanceLockTest, TheKernelReleasesTheLockOfAProcessThatDied) {
  // The child sends one byte through this pipe: 'j' if it got the lock, 'n' if not.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    InstanceLock::Result result{};
    auto lock = InstanceLock::TryAcquire(files_.Full("a.FtpKV"), result);
    const char byte = result == InstanceLock::Result::Acquired ? 'j' : 'n';
    [[maybe_unused]] const auto written = write(ready[1], &byte, 1);
    // The child keeps its lock by sleeping here until the parent kills it.
    pause();
    _exit(0);
  }
  char byte = 0;
  // The parent blocks until the child has answered, so the child holds the lock before the next
  // try.
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  EXPECT_EQ(byte, 'j');
  InstanceLock::Result result{};
  EXPECT_FALSE(InstanceLock::TryAcquire(files_.Full("a.FtpKV"), result));
  EXPECT_EQ(result, InstanceLock::Result::HeldElsewhere);
  kill(child, SIGKILL);  // a crash: no destructor runs
  waitpid(child, nullptr, 0);
  // The child has been reaped by now, so the kernel has closed its descriptors and its lock.
  EXPECT_TRUE(InstanceLock::TryAcquire(files_.Full("a.FtpKV"), result));
  close(ready[0]);
  close(ready[1]);
}

TEST_F(InstanceLockTest, EveryNameOfOneFileGivesOneKey) {
  files_.MakeFolder("sub");
  std::filesystem::create_directory_symlink(files_ / "sub", files_ / "link");
  const std::string key = InstanceKey(files_.Full("sub/a.FtpKV"));
  EXPECT_EQ(InstanceKey(files_.Full("link/a.FtpKV")), key);
  EXPECT_EQ(InstanceKey(files_.Full("sub/../sub/a.FtpKV")), key);
  EXPECT_EQ(InstanceKey(files_.Full("sub/a.INI")), key) << "start-up renames it to this file";
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(files_ / "sub");
  // A relative name is resolved against the current folder when the key is made.
  EXPECT_EQ(InstanceKey("a.FtpKV"), key);
  // The working folder is restored so that later tests are not affected.
  std::filesystem::current_path(cwd);
  EXPECT_NE(InstanceKey(files_.Full("sub/b.FtpKV")), key);
  EXPECT_EQ(key.size(), 16u);
}

TEST_F(InstanceLockTest, WithoutARuntimeFolderAPrivateOneInTmpServes) {
  // An empty value counts as having no runtime folder.
  ScopedEnv noRuntime{"XDG_RUNTIME_DIR", ""};
  InstanceLock::Result result{};
  auto lock = InstanceLock::TryAcquire(files_.Full("c.FtpKV"), result);
  EXPECT_EQ(result, InstanceLock::Result::Acquired);
  const std::string folder = "/tmp/FTP-Kestrava-" + std::to_string(geteuid());
  // Masked to the permission bits, the fallback folder must be exactly owner read, write and
  // execute.
  EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
}

}  // namespace
}  // namespace kestrava
