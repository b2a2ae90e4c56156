/*
 * Checks on Linux how StartInstaller launches an installer and how IsProcessRunning finds it. The
 * first test starts a shell script whose execute bit is off and whose name is long. It polls
 * IsProcessRunning until the script appears and again until it ends, then reads what the script
 * wrote to learn its argument count and working folder. The second test runs only as root. It
 * forks a copy of sleep under another user id and checks that neither form of IsProcessRunning
 * counts it, with or without a launch clock.
 */
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "install/installer_process.h"

namespace bright_setup {
namespace {
namespace fs = std::filesystem;

TEST(InstallerProcessLinux, ScriptsRunDirectlyAndAreFoundByTheirOwnName) {
  const fs::path folder = fs::temp_directory_path() / "norvane-script-test";
  fs::remove_all(folder);
  fs::create_directories(folder);
  const std::string name = "NorvaneInstaller_a_rather_long_setup_name.sh";  // longer than comm's 15
  std::ofstream(folder / name) << "#!/bin/sh\necho \"$# $PWD\" > ran.txt\nsleep 1\n";
  // The file gets only read and write bits, so StartInstaller must add the owner's execute bit
  // itself, as the 0700 check below confirms.
  fs::permissions(folder / name, fs::perms::owner_read | fs::perms::owner_write,
                  fs::perm_options::replace);

  InstallerProcess process;
  ASSERT_EQ(StartInstaller(folder.string(), name, &process), S_OK);
  struct stat info {};
  ASSERT_EQ(::stat((folder / name).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  bool seen = false;
  // Up to 50 polls of 20 ms (about 1 s) for the script to appear; its 1 s sleep keeps it alive
  // long enough to be seen.
  for (int i = 0; i < 50 && !seen; ++i) {
    seen = IsProcessRunning(name);
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(seen);
  // Up to 200 polls (about 4 s) for the script to end after its sleep.
  for (int i = 0; i < 200 && IsProcessRunning(name); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(IsProcessRunning(name));
  std::ifstream in(folder / "ran.txt");
  std::string line;
  std::getline(in, line);
  // "0" is $#, and the path is $PWD, so the script got no arguments and ran in the folder given to
  // StartInstaller.
  EXPECT_EQ(line, "0 " + folder.string());
  process.Close();
  fs::remove_all(folder);
}

// Another user's program of the same name never holds a run: the probe saw
// one keep a run waiting 30 s after our installer had ended.
TEST(InstallerProcessLinux, AnotherUsersProcessOfTheSameNameIsNotOurs) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to start a process as another user";
  char pattern[] = "/tmp/norvane-other-user.XXXXXX";
  // mkdtemp fills the X's with a unique name; the folder is made readable and searchable by others
  // so that the other user can run the copy inside it.
  const fs::path folder = ::mkdtemp(pattern);
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec |
                              fs::perms::group_read | fs::perms::others_read);
  const std::string name = "NorvaneInstaller_other_user";
  fs::copy_file("/bin/sleep", folder / name);
  fs::permissions(folder / name, fs::perms::owner_all | fs::perms::group_exec |
                                     fs::perms::others_exec | fs::perms::group_read |
                                     fs::perms::others_read);
  // Taken before the fork, so the child starts after this clock, and only its owner can keep the
  // launch-time check from counting it.
  const ProcessClock launched = ProcessClockNow();
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const std::string path = (folder / name).string();
    // The group is dropped before the user, because after setuid the group can no longer be
    // changed. If either call fails, the child exits with 127, its exe never shows the name, and
    // the wait below fails the test.
    if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
      ::execl(path.c_str(), path.c_str(), "30", static_cast<char*>(nullptr));
    }
    ::_exit(127);
  }
  // Running under its own name, as the other user.
  bool started = false;
  // /proc/PID/exe names the copied program only after execl succeeds; until then it names the test
  // binary.
  for (int i = 0; i < 250 && !started; ++i) {
    char target[4096] = {};
    const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t n = ::readlink(exe.c_str(), target, sizeof target - 1);
    started =
        n > 0 && fs::path(std::string(target, static_cast<std::size_t>(n))).filename() == name;
    if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(started);
  struct stat owner {};
  ASSERT_EQ(::stat(("/proc/" + std::to_string(pid)).c_str(), &owner), 0);
  EXPECT_EQ(owner.st_uid, 65534u);

  // Both forms must refuse it, whether with a launch clock or without one.
  EXPECT_FALSE(IsProcessRunning(name, launched));
  EXPECT_FALSE(IsProcessRunning(name));

  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  fs::remove_all(folder);
}

}  // namespace
}  // namespace bright_setup
