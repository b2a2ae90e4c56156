/*
 * Runs the fake installer through StartInstaller and checks IsProcessRunning. Each test makes a
 * fresh InstallerFolder and places a copy of the fake under a program name of this platform,
 * together with its orders, and then starts it. The fake runs on its own and reports only through
 * started.txt and its presence in the process list, so the tests poll with WaitFor. Together they
 * cover a plain start, an installer that hands over to a child and exits, the launch-clock filter
 * that ignores processes already running, and a missing file.
 */
#include "install/installer_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "fake_installer_fixture.h"

namespace bright_setup {
namespace {
namespace fs = std::filesystem;

using namespace testing_fake;

TEST(InstallerProcess, StartsWithoutArgumentsInItsFolderAndIsFoundByName) {
  InstallerFolder folder;
  const std::string name = ExeName("NorvaneInstaller_setup");
  folder.Place(name, "sleep 1500");
  InstallerProcess process;
  ASSERT_EQ(StartInstaller(folder.Utf8(), name, &process), S_OK);
  EXPECT_TRUE(process.IsValid());
  ASSERT_TRUE(WaitFor([&] { return !folder.Started().empty(); }));
  EXPECT_EQ(folder.Started(), name + " 0\n");  // in the working folder, no arguments
  EXPECT_TRUE(IsProcessRunning(name));
  EXPECT_FALSE(IsProcessRunning(ExeName("norvaneinstaller_setup")));  // names are case-sensitive
  EXPECT_TRUE(WaitFor([&] { return !IsProcessRunning(name); }));
}

TEST(InstallerProcess, WaitEndsWhenTheInstallerHandsOverToAChild) {
  InstallerFolder folder;
  const std::string name = ExeName("NorvaneInstaller_boot");
  const std::string child = ExeName("child_setup");
  // The fake copies itself as child, gives the copy the orders "sleep 2000" and then exits, so the
  // parent ends while the child lives on.
  folder.Place(name, "spawn " + child, "sleep 2000");
  InstallerProcess process;
  ASSERT_EQ(StartInstaller(folder.Utf8(), name, &process), S_OK);
  ASSERT_TRUE(WaitFor([&] { return folder.Started().find(child) != std::string::npos; }));
  // A 2 s limit is enough, because after its spawn order the parent has no orders left and returns
  // 0.
  EXPECT_TRUE(WaitFor([&] { return !IsProcessRunning(name); }, std::chrono::seconds(2)));
  EXPECT_TRUE(IsProcessRunning(child));
  EXPECT_TRUE(WaitFor([&] { return !IsProcessRunning(child); }));
}

// A process of the installer's name that was running before our installer
// was started is not ours to wait for; one started after it is.
TEST(InstallerProcess, OnlyProcessesStartedSinceTheLaunchCount) {
  InstallerFolder folder;
  const std::string name = ExeName("NorvaneInstaller_early");
  folder.Place(name, "sleep 3000");
  InstallerProcess early;
  ASSERT_EQ(StartInstaller(folder.Utf8(), name, &early), S_OK);
  ASSERT_TRUE(WaitFor([&] { return IsProcessRunning(name); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a few clock ticks later
  // The early fake is already running before this clock, so it is not counted with launched, while
  // a clock of 0 counts every matching process.
  const ProcessClock launched = ProcessClockNow();
  EXPECT_FALSE(IsProcessRunning(name, launched));
  EXPECT_TRUE(IsProcessRunning(name, 0));

  InstallerProcess later;
  ASSERT_EQ(StartInstaller(folder.Utf8(), name, &later), S_OK);
  EXPECT_TRUE(WaitFor([&] { return IsProcessRunning(name, launched); }));
  // Both fakes sleep 3 s; the 10 s limit covers the later one.
  EXPECT_TRUE(WaitFor([&] { return !IsProcessRunning(name); }, std::chrono::seconds(10)));
}

TEST(InstallerProcess, MissingFileFails) {
  InstallerFolder folder;
  InstallerProcess process;
  // No program is placed in the folder, so the start fails and leaves the handle invalid.
  EXPECT_TRUE(FAILED(StartInstaller(folder.Utf8(), ExeName("NorvaneInstaller_missing"), &process)));
  EXPECT_FALSE(process.IsValid());
  EXPECT_FALSE(IsProcessRunning("no-such-program-anywhere"));
}

}  // namespace
}  // namespace bright_setup
