// What only the file-backed key tree has: its folders and files.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "registry_fixture.h"
#include "support/registry.h"

namespace QuickKit {
namespace {

// stat follows links; a failed stat is reported and the zeroed struct then yields 0. The 0777 mask
// drops the type and special bits.
unsigned ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

TEST(FileRegistry, FoldersArePrivateAndValuesReadable) {
  TemporaryRegistry registry;
  RegistryKey key;
  // The key path's backslashes become folder levels below UserFolder()/norvane-registry, as the
  // folder built below shows.
  ASSERT_EQ(RegistryKey::Create(RegistryHive::CurrentUser, "Software\\NorvaneLab\\NorvaneInstaller",
                                &key),
            S_OK);
  ASSERT_EQ(key.SetDword("count", 3), S_OK);
  ASSERT_EQ(key.SetString("products", "2 5 6"), S_OK);
  const std::string folder =
      registry.UserFolder() + "/norvane-registry/Software/NorvaneLab/NorvaneInstaller";
  EXPECT_EQ(ModeOf(registry.UserFolder() + "/norvane-registry"), 0700u);
  EXPECT_EQ(ModeOf(folder), 0700u);
  EXPECT_EQ(ModeOf(folder + "/.values"), 0600u);
  std::ifstream in(folder + "/.values");
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // One line per value: a type letter (D for a number, S for a string), the name, then the value;
  // the spaces in "2 5 6" are written as %20 so they cannot be read as separators.
  EXPECT_EQ(content, "D count 3\nS products 2%205%206\n");
  // No temporary files are left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
}

// A tree, or a key in it, that another user could change is neither read
// nor written: it could plant a run that the next logon carries on with.
TEST(FileRegistry, TreeOthersCanChangeIsNeitherReadNorWritten) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
  namespace fs = std::filesystem;
  const char* kKey = "Software\\NorvaneLab\\NorvaneInstaller";
  // An empty folder entry names the configuration folder itself, one level above the tree.
  const struct {
    const char* name;
    const char* folder;  // below the user's configuration folder
    bool otherOwner;
    unsigned mode;
  } cases[] = {
      {"tree open to all", "norvane-registry", false, 0777},
      {"tree of another user", "norvane-registry", true, 0700},
      {"key of another user", "norvane-registry/Software/NorvaneLab", true, 0700},
      {"configuration folder open to all", "", false, 0777},
  };
  for (const auto& c : cases) {
    TemporaryRegistry registry;
    RegistryKey key;
    // The key and a value are written first, so every folder in the table exists before its owner
    // or mode is changed.
    ASSERT_EQ(RegistryKey::Create(RegistryHive::CurrentUser, kKey, &key), S_OK) << c.name;
    ASSERT_EQ(key.SetDword("count", 3), S_OK);
    const std::string folder = registry.UserFolder() + "/" + c.folder;
    ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0) << c.name;
    if (c.otherOwner) {
      ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0) << c.name;
    }

    EXPECT_EQ(RegistryKey::Open(RegistryHive::CurrentUser, kKey, false, &key), E_ACCESSDENIED)
        << c.name;
    EXPECT_EQ(RegistryKey::Create(RegistryHive::CurrentUser, kKey, &key), E_ACCESSDENIED) << c.name;
    // key was open from the Create above, so the failed calls must leave it closed rather than
    // still holding the earlier handle.
    EXPECT_FALSE(key.IsOpen()) << c.name;
    // The refusal does not tighten the folder back; its mode stays what the case set.
    EXPECT_EQ(ModeOf(folder), c.mode) << c.name << ": left as it was";
  }
}

TEST(FileRegistry, DamagedLinesAreSkippedNotFatal) {
  TemporaryRegistry registry;
  RegistryKey key;
  ASSERT_EQ(RegistryKey::Create(RegistryHive::CurrentUser, "Software\\T", &key), S_OK);
  {
    std::ofstream out(registry.UserFolder() + "/norvane-registry/Software/T/.values");
    // One line each: no type, a number above 4294967295, an unknown type, a broken escape, then
    // two good lines, where %0A in the last is read as a newline.
    out << "garbage\nD big 99999999999\nX odd 1\nS bad%2 x\nD ok 7\nS text a%0Ab\n";
  }
  RegistryValue value;
  // The oversized number is treated as absent, not cut down to 32 bits.
  EXPECT_EQ(key.QueryValue("big", &value), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  ASSERT_EQ(key.QueryValue("ok", &value), S_OK);
  EXPECT_EQ(value.number, 7u);
  ASSERT_EQ(key.QueryValue("text", &value), S_OK);
  EXPECT_EQ(value.text, "a\nb");
}

TEST(FileRegistry, MachineHiveIsReadOnlyFromTheConfigDirs) {
  TemporaryRegistry registry;
  const std::string folder = registry.MachineFolder() + "/norvane-registry/SOFTWARE/Vendor";
  std::filesystem::create_directories(folder);
  { std::ofstream(folder + "/.values") << "S DisplayVersion 1.2.3\n"; }
  RegistryKey key;
  // Names match without regard to case: Software\vendor finds SOFTWARE/Vendor on disk, and
  // displayversion finds DisplayVersion.
  ASSERT_EQ(RegistryKey::Open(RegistryHive::LocalMachine, "Software\\vendor", false, &key), S_OK);
  RegistryValue value;
  ASSERT_EQ(key.QueryValue("displayversion", &value), S_OK);
  EXPECT_EQ(value.text, "1.2.3");
  // The machine hive refuses write access even to a key that exists.
  EXPECT_EQ(RegistryKey::Open(RegistryHive::LocalMachine, "Software\\vendor", true, &key),
            E_ACCESSDENIED);
  EXPECT_EQ(RegistryKey::Create(RegistryHive::LocalMachine, "Software\\x", &key), E_ACCESSDENIED);
  // One tree only: the 32-bit view holds nothing.
  EXPECT_EQ(RegistryKey::Open(RegistryHive::LocalMachine, "Software\\vendor", false, &key,
                              RegistryView::Wow32),
            HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_TRUE(RegistryKeyExists(RegistryHive::LocalMachine, "SOFTWARE\\VENDOR"));
}

TEST(FileRegistry, KeyNamesThatWouldLeaveTheTreeAreRefused) {
  TemporaryRegistry registry;
  RegistryKey key;
  // Parent steps, a forward slash, the name of the values file and a lone dot all give
  // E_INVALIDARG, not a missing key.
  for (const char* path : {"Software\\..\\..\\escape", "a/b", "Software\\.values", "."}) {
    EXPECT_EQ(RegistryKey::Create(RegistryHive::CurrentUser, path, &key), E_INVALIDARG) << path;
  }
}

}  // namespace
}  // namespace QuickKit
