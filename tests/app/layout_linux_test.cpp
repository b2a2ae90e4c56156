// Linux only: folder modes and a data folder that cannot hold ours.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/local_folders.h"
#include "app/working_folder.h"
#include "data_home_fixture.h"
#include "scoped_env_posix.h"
#include "support/scoped_handle.h"

namespace QuickKit {
namespace {

TEST(WorkingFolderLinux, FoldersArePrivate) {
  TemporaryDataHome home;
  const std::string folder = GetWorkingFolder();
  for (const std::string& path : {home.Root() + "/Norvane Lab", folder}) {
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0) << path;
    EXPECT_EQ(info.st_mode & 0777, 0700u) << path;
  }
  EXPECT_EQ(folder, home.Root() + "/Norvane Lab/NorvaneInstaller/");
}

TEST(WorkingFolderLinux, FolderThatCannotBeMadeIsReportedOnce) {
  TemporaryDataHome home;
  // "Norvane Lab" is taken by a file.
  std::ofstream(home.Root() + "/Norvane Lab") << "in the way";
  try {
    GetWorkingFolder();
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("Norvane Lab/NorvaneInstaller"), std::string::npos)
        << e.what();
  }
  // The teardown asks again: it fails quietly.
  EXPECT_NO_THROW(EXPECT_FALSE(RemoveWorkingFolder()));
  EXPECT_THROW(ExtractLayout(), std::runtime_error);
}

// The live probe: in a shared data folder (mode 1777) another user made
// "Norvane Lab/NorvaneInstaller" first and swapped the page as it was
// unpacked. A working folder that is not the user's alone is never used:
// a fresh private one takes its place, and the planted files stay untouched.
TEST(WorkingFolderLinux, FolderOthersCanChangeIsReplacedByAFreshPrivateOne) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
  namespace fs = std::filesystem;
  const struct {
    const char* name;
    const char* planted;  // below the data folder
    bool otherOwner;
    unsigned mode;
    bool asLink;  // the working folder is a link to the planted folder
  } cases[] = {
      {"working folder open to all", "Norvane Lab/NorvaneInstaller", false, 0777, false},
      {"working folder of another user", "Norvane Lab/NorvaneInstaller", true, 0777, false},
      {"maker folder of another user", "Norvane Lab", true, 0777, false},
      {"working folder a link", "elsewhere", false, 0700, true},
  };
  for (const auto& c : cases) {
    TemporaryDataHome home;
    ::chmod(home.Root().c_str(), 01777);  // shared, as in the probe
    const std::string usual = home.Root() + "/Norvane Lab/NorvaneInstaller";
    const std::string planted = home.Root() + "/" + c.planted;
    fs::create_directories(planted + "/layout/production");
    std::ofstream(planted + "/layout/production/index.html") << "<html>planted</html>";
    if (c.asLink) {
      fs::create_directories(home.Root() + "/Norvane Lab");
      fs::create_directory_symlink(planted, usual);
    } else {
      fs::create_directories(usual);
    }
    ::chmod(planted.c_str(), c.mode);
    if (c.otherOwner) {
      ASSERT_EQ(::chown(planted.c_str(), 65534, 65534), 0);
    }

    const std::string folder = GetWorkingFolder();
    EXPECT_NE(folder, usual + "/") << c.name;
    EXPECT_EQ(folder, GetWorkingFolder()) << c.name << ": the same for the rest of the run";
    struct stat info {};
    ASSERT_EQ(::lstat(folder.c_str(), &info), 0) << c.name;
    EXPECT_TRUE(S_ISDIR(info.st_mode)) << c.name;
    EXPECT_EQ(info.st_mode & 0777, 0700u) << c.name;
    EXPECT_EQ(info.st_uid, ::geteuid()) << c.name;

    const ExtractedLayout layout = ExtractLayout();
    ASSERT_EQ(layout.result, S_OK) << c.name << ": " << layout.failure;
    EXPECT_EQ(layout.startPage, folder + "layout/production/index.html") << c.name;
    std::ifstream in(planted + "/layout/production/index.html");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "<html>planted</html>") << c.name << ": not touched";
    EXPECT_TRUE(RemoveWorkingFolder()) << c.name;
    EXPECT_FALSE(fs::exists(folder)) << c.name;
  }
}

// The download cache keeps partial downloads across starts: one in a
// folder another user can change is never used either.
TEST(WorkingFolderLinux, DownloadCacheOthersCanChangeIsReplaced) {
  namespace fs = std::filesystem;
  TemporaryDataHome home;
  const std::string cacheHome = home.Root() + "/cache";
  ScopedEnv cache("XDG_CACHE_HOME", cacheHome.c_str());
  const fs::path usual = fs::path(home.Root()) / "cache/Norvane Lab/NorvaneInstaller";
  EXPECT_EQ(DownloadCacheFolder(), usual);
  struct stat info {};
  ASSERT_EQ(::lstat(usual.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  ::chmod(usual.c_str(), 0777);
  const fs::path fresh = DownloadCacheFolder();
  ASSERT_FALSE(fresh.empty());
  EXPECT_NE(fresh, usual);
  ASSERT_EQ(::lstat(fresh.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(DownloadCacheFolder(), fresh);
  fs::remove_all(fresh);
}

// A leftover page that cannot be removed (here a file nobody may delete,
// as a file another program holds open is on Windows): the page goes into
// a fresh folder, which is the working folder from then on.
TEST(WorkingFolderLinux, LeftoverThatCannotBeEmptiedGivesAFreshFolder) {
  namespace fs = std::filesystem;
  TemporaryDataHome home;
  const std::string usual = GetWorkingFolder();
  const std::string locked = usual + "layout/production/locked.js";
  fs::create_directories(usual + "layout/production");
  std::ofstream(locked) << "held";
  {
    ScopedFd fd(::open(locked.c_str(), O_RDONLY | O_CLOEXEC));
    int flags = 0;
    if (!fd || ::ioctl(fd.Get(), FS_IOC_GETFLAGS, &flags) != 0) GTEST_SKIP() << "no file flags";
    flags |= FS_IMMUTABLE_FL;
    if (::ioctl(fd.Get(), FS_IOC_SETFLAGS, &flags) != 0) {
      GTEST_SKIP() << "cannot make a file immutable here";
    }
  }
  const auto unlock = [&] {
    ScopedFd fd(::open(locked.c_str(), O_RDONLY | O_CLOEXEC));
    int flags = 0;
    ::ioctl(fd.Get(), FS_IOC_GETFLAGS, &flags);
    flags &= ~FS_IMMUTABLE_FL;
    ::ioctl(fd.Get(), FS_IOC_SETFLAGS, &flags);
  };

  const ExtractedLayout layout = ExtractLayout();
  const std::string fresh = GetWorkingFolder();
  unlock();
  ASSERT_EQ(layout.result, S_OK) << layout.failure;
  EXPECT_NE(fresh, usual);
  EXPECT_EQ(layout.startPage, fresh + "layout/production/index.html");
  EXPECT_TRUE(fs::is_regular_file(layout.startPage));
  EXPECT_EQ(fs::path(fresh).parent_path().parent_path(),
            fs::path(usual).parent_path().parent_path())
      << "beside the usual folder";
  EXPECT_TRUE(RemoveWorkingFolder());
  EXPECT_FALSE(fs::exists(fresh));
  EXPECT_EQ(GetWorkingFolder(), usual) << "the run it served is over";
}

TEST(RemoveDirectoryTreeLinux, LinksAreRemovedNotFollowed) {
  TemporaryDataHome home;
  namespace fs = std::filesystem;
  const fs::path outside = fs::path(home.Root()) / "outside";
  fs::create_directories(outside);
  std::ofstream(outside / "keep.txt") << "keep";
  const fs::path tree = fs::path(home.Root()) / "tree";
  fs::create_directories(tree / "locked");
  fs::create_directory_symlink(outside, tree / "link");
  std::ofstream(tree / "locked" / "f") << "x";
  fs::permissions(tree / "locked", fs::perms::owner_read | fs::perms::owner_exec,
                  fs::perm_options::replace);
  EXPECT_TRUE(RemoveDirectoryTree(tree.string()));
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  EXPECT_TRUE(fs::exists(outside / "keep.txt"));
}

}  // namespace
}  // namespace QuickKit
