// Folders another user could plant or change are refused; the tests run as
// root, so "another user" is a folder given to nobody (uid 65534).
#include "support/private_folder.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

namespace QuickKit {
namespace {
namespace fs = std::filesystem;

constexpr uid_t kOtherUser = 65534;

// Each case gets its own Scratch, so what one case plants never meets the next; mkdtemp makes the
// folder with a unique name and mode 0700.
class Scratch {
 public:
  Scratch() {
    char pattern[] = "/tmp/norvane-private.XXXXXX";
    m_root = ::mkdtemp(pattern);
  }
  // remove_all removes a link as a link, without going through it to what it leads to.
  ~Scratch() { fs::remove_all(m_root); }
  const std::string& Root() const { return m_root; }

 private:
  std::string m_root;
};

// lstat reads a link's own mode, not its target's, and 0 stands for a missing path, which the
// checks below read as "made by the call". Keeping 07777 leaves the sticky bit in, so a sticky
// shared folder reads 01777.
mode_t ModeOf(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST(EnsurePrivateFolder, MakesMissingFoldersPrivateAndRefusesWhatOthersCanChange) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
  struct Case {
    const char* name;
    // Sets the scene below root; the folder asked for is root + "/a/b".
    void (*plant)(const std::string& root);
    FolderCheck expected;
  };
  const Case cases[] = {
      {"missing", [](const std::string&) {}, FolderCheck::Private},
      {"already private", [](const std::string& r) { fs::create_directories(r + "/a/b"); },
       FolderCheck::Private},
      {"open to all",
       [](const std::string& r) {
         fs::create_directories(r + "/a/b");
         ::chmod((r + "/a/b").c_str(), 0777);
       },
       FolderCheck::NotSafe},
      {"group-writable",
       [](const std::string& r) {
         fs::create_directories(r + "/a/b");
         ::chmod((r + "/a/b").c_str(), 0770);
       },
       FolderCheck::NotSafe},
      {"another user's",
       [](const std::string& r) {
         fs::create_directories(r + "/a/b");
         ::chown((r + "/a/b").c_str(), kOtherUser, kOtherUser);
       },
       FolderCheck::NotSafe},
      {"a link to a private folder",
       [](const std::string& r) {
         fs::create_directories(r + "/a");
         fs::create_directories(r + "/elsewhere");
         // The link leads to a folder of this same user, yet the answer must still be NotSafe.
         fs::create_directory_symlink(r + "/elsewhere", r + "/a/b");
       },
       FolderCheck::NotSafe},
      {"parent open to all, not sticky",
       [](const std::string& r) {
         // Without the sticky bit anyone may rename or replace entries in a, b included.
         fs::create_directories(r + "/a");
         ::chmod((r + "/a").c_str(), 0777);
       },
       FolderCheck::NotSafe},
      {"parent of another user",
       [](const std::string& r) {
         fs::create_directories(r + "/a");
         ::chown((r + "/a").c_str(), kOtherUser, kOtherUser);
       },
       FolderCheck::NotSafe},
      {"parent shared and sticky, like /tmp",
       [](const std::string& r) {
         fs::create_directories(r + "/a");
         ::chmod((r + "/a").c_str(), 01777);
       },
       FolderCheck::Private},
      {"parent a link of another user",
       [](const std::string& r) {
         fs::create_directories(r + "/real");
         // lchown gives the link itself to the other user; the folder it leads to stays root's.
         fs::create_directory_symlink(r + "/real", r + "/a");
         ::lchown((r + "/a").c_str(), kOtherUser, kOtherUser);
       },
       FolderCheck::NotSafe},
      {"a file in the way",
       [](const std::string& r) {
         fs::create_directories(r + "/a");
         // A regular file where the folder should go gives CannotCreate, not NotSafe.
         std::ofstream(r + "/a/b") << "x";
       },
       FolderCheck::CannotCreate},
  };
  for (const Case& c : cases) {
    Scratch scratch;
    c.plant(scratch.Root());
    const std::string folder = scratch.Root() + "/a/b";
    // Taken before the call: in the "missing" case both read 0, so both a and a/b must come out
    // 0700 afterwards.
    const mode_t before = ModeOf(folder);
    const mode_t parentBefore = ModeOf(scratch.Root() + "/a");
    std::string reason;
    EXPECT_EQ(EnsurePrivateFolder(folder, &reason), c.expected) << c.name << ": " << reason;
    if (c.expected == FolderCheck::Private) {
      EXPECT_TRUE(fs::is_directory(fs::symlink_status(folder))) << c.name;
      if (before == 0) {  // made by it
        EXPECT_EQ(ModeOf(folder), 0700u) << c.name;
      }
      if (parentBefore == 0) {
        EXPECT_EQ(ModeOf(scratch.Root() + "/a"), 0700u) << c.name;
      }
    } else {
      EXPECT_NE(reason.find('"'), std::string::npos) << c.name << ": names the folder: " << reason;
      // A refusal changes nothing: an "open to all" folder still reads 0777 afterwards.
      EXPECT_EQ(ModeOf(folder), before) << c.name << ": left as it was";
    }
  }
}

TEST(CreateFreshPrivateFolder, OnlyUnderAParentNobodyElseCanChange) {
  Scratch scratch;
  const std::string shared = scratch.Root() + "/shared";
  fs::create_directories(shared);
  ::chmod(shared.c_str(), 0777);  // not sticky: another user could rename what is made
  std::string made, reason;
  // Under a shared parent without the sticky bit the call is refused: made stays empty, reason
  // names the parent, and nothing appears in it.
  EXPECT_FALSE(CreateFreshPrivateFolder(shared, "work.", &made, &reason));
  EXPECT_TRUE(made.empty());
  EXPECT_NE(reason.find(shared), std::string::npos) << reason;
  EXPECT_TRUE(fs::is_empty(shared));

  ::chmod(shared.c_str(), 01777);
  std::set<std::string> names;
  for (int i = 0; i < 3; ++i) {
    // Each of three calls with the same prefix must give a new folder directly under shared, named
    // with that prefix and with mode 0700.
    ASSERT_TRUE(CreateFreshPrivateFolder(shared, "work.", &made, &reason)) << reason;
    EXPECT_EQ(fs::path(made).parent_path(), fs::path(shared));
    // rfind from position 0 can only match at the start, so this is a starts-with test.
    EXPECT_EQ(fs::path(made).filename().string().rfind("work.", 0), 0u) << made;
    EXPECT_EQ(ModeOf(made), 0700u);
    names.insert(made);
  }
  // Three distinct names in the set: no call gave back a folder another had made.
  EXPECT_EQ(names.size(), 3u);
}

}  // namespace
}  // namespace QuickKit
