#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "install/installer_state.h"
#include "registry_fixture.h"
#include "support/registry.h"

namespace bright_setup {
namespace {

TEST(AutostartLinux, RunValueWritesAndClearRemovesTheDesktopEntry) {
  QuickKit::TemporaryRegistry registry;  // XDG_CONFIG_HOME is a fresh folder
  const std::string entry = registry.UserFolder() + "/autostart/NorvaneInstaller.desktop";
  WriteRunValue("/opt/Norvane Lab/norvane-installer");
  std::ifstream in(entry);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
  EXPECT_NE(text.find("\nExec=\"/opt/Norvane Lab/norvane-installer\"\n"), std::string::npos)
      << text;
  struct stat info {};
  ASSERT_EQ(::stat(entry.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(
      std::distance(std::filesystem::directory_iterator(registry.UserFolder() + "/autostart"), {}),
      1);

  ClearState();
  EXPECT_FALSE(std::filesystem::exists(entry));
}

TEST(AutostartLinux, FailedWritesAndRemovalsAreReported) {
  namespace fs = std::filesystem;
  QuickKit::TemporaryRegistry registry;
  fs::create_directories(registry.UserFolder());
  // A file where the key tree's folder belongs: no key can be made.
  const std::string tree = registry.UserFolder() + "/norvane-registry";
  std::ofstream(tree) << "in the way";
  EXPECT_TRUE(FAILED(SaveState(2, {1, 2})));
  EXPECT_TRUE(FAILED(WriteRunValue("/opt/norvane")));
  fs::remove(tree);

  // A folder where the desktop entry belongs: it can be neither written
  // nor removed, while the registry part works.
  const std::string entry = registry.UserFolder() + "/autostart/NorvaneInstaller.desktop";
  fs::remove(entry);
  fs::create_directories(entry + "/inside");
  EXPECT_TRUE(FAILED(WriteRunValue("/opt/norvane")));
  ASSERT_EQ(SaveState(2, {1, 2}), S_OK);
  EXPECT_TRUE(FAILED(ClearState()));
  // Every part was still tried.
  EXPECT_FALSE(QuickKit::RegistryKeyExists(QuickKit::RegistryHive::CurrentUser, kStateKey));
  fs::remove_all(entry);
  EXPECT_EQ(ClearState(), S_OK);
}

// Whoever can change the autostart folder chooses what runs at the next
// logon: an entry is written only into a folder that is the user's alone.
TEST(AutostartLinux, NoEntryWhereOthersCanChangeTheFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
  namespace fs = std::filesystem;
  const struct {
    const char* name;
    void (*plant)(const std::string& autostart);
  } cases[] = {
      {"open to all", [](const std::string& a) { ::chmod(a.c_str(), 0777); }},
      {"of another user", [](const std::string& a) { ::chown(a.c_str(), 65534, 65534); }},
      {"a link",
       [](const std::string& a) {
         fs::rename(a, a + ".real");
         fs::create_directory_symlink(a + ".real", a);
       }},
  };
  for (const auto& c : cases) {
    QuickKit::TemporaryRegistry registry;
    const std::string autostart = registry.UserFolder() + "/autostart";
    fs::create_directories(autostart);
    c.plant(autostart);
    EXPECT_TRUE(FAILED(WriteRunValue("/opt/norvane"))) << c.name;
    EXPECT_FALSE(fs::exists(autostart + "/NorvaneInstaller.desktop")) << c.name;
    EXPECT_FALSE(fs::exists(autostart + ".real/NorvaneInstaller.desktop")) << c.name;
  }
}

// The entry as the desktop reads it: a program path with '%', blanks and
// quotes is started as it is (GLib's launcher parses the entry here).
TEST(AutostartLinux, EntryStartsAProgramWhosePathHoldsPercentSigns) {
  namespace fs = std::filesystem;
  if (std::system("gio help launch >/dev/null 2>&1") != 0) GTEST_SKIP() << "no gio launch";
  QuickKit::TemporaryRegistry registry;
  const fs::path folder = fs::path(registry.UserFolder()) / "100% sure \"x\" $HOME";
  fs::create_directories(folder);
  const fs::path program = folder / "norvane %f %%u";
  const fs::path marker = fs::path(registry.UserFolder()) / "started.txt";
  std::ofstream(program) << "#!/bin/sh\necho \"$# $0\" > '" << marker.string() << "'\n";
  fs::permissions(program, fs::perms::owner_all);
  ASSERT_EQ(WriteRunValue(program.string()), S_OK);
  const std::string entry = registry.UserFolder() + "/autostart/NorvaneInstaller.desktop";
  ASSERT_EQ(std::system(("gio launch '" + entry + "' >/dev/null 2>&1").c_str()), 0);
  std::string line;
  for (int i = 0; i < 250 && line.empty(); ++i) {
    std::ifstream in(marker);
    std::getline(in, line);
    if (line.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(line, "0 " + program.string());
  ClearState();
}

}  // namespace
}  // namespace bright_setup
