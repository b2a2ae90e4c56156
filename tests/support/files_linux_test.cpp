// Links and modes: what the file layer does with what another user could
// leave in a folder the program clears.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/files.h"

namespace QuickKit {
namespace {
namespace fs = std::filesystem;

class LinkScene : public ::testing::Test {
 protected:
  LinkScene() {
    char pattern[] = "/tmp/norvane-files.XXXXXX";
    m_root = ::mkdtemp(pattern);
    fs::create_directories(m_root + "/outside/deep");
    std::ofstream(m_root + "/outside/deep/precious.txt") << "keep";
    std::ofstream(m_root + "/outside/file.txt") << "keep";
  }
  ~LinkScene() override {
    std::error_code ignored;
    fs::remove_all(m_root, ignored);
  }
  std::string m_root;
};

TEST_F(LinkScene, LinksAreSeenAsLinksAndRemovedAsLinks) {
  fs::create_directories(m_root + "/tree/sub");
  fs::create_directory_symlink(m_root + "/outside", m_root + "/tree/sub/to-folder");
  fs::create_symlink(m_root + "/outside/file.txt", m_root + "/tree/to-file");
  fs::create_symlink(m_root + "/nowhere", m_root + "/tree/dangling");
  ::mkfifo((m_root + "/tree/fifo").c_str(), 0600);

  EXPECT_EQ(KindOfPath(m_root + "/tree/sub/to-folder"), PathKind::Link);
  EXPECT_EQ(KindOfPath(m_root + "/tree/dangling"), PathKind::Link);
  EXPECT_EQ(KindOfPath(m_root + "/tree/fifo"), PathKind::Other);
  // Through the link where the layer says so.
  EXPECT_TRUE(IsFolder(m_root + "/tree/sub/to-folder"));
  EXPECT_TRUE(IsFile(m_root + "/tree/to-file"));
  EXPECT_FALSE(IsFile(m_root + "/tree/fifo"));

  // A folder that cannot even be read is opened up and cleared too.
  fs::create_directories(m_root + "/tree/closed/inner");
  ::chmod((m_root + "/tree/closed").c_str(), 0);

  EXPECT_TRUE(RemoveTree(m_root + "/tree"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(m_root + "/tree")));
  EXPECT_TRUE(fs::exists(m_root + "/outside/deep/precious.txt"));
  EXPECT_TRUE(fs::exists(m_root + "/outside/file.txt"));

  // The link given itself: the link goes, what it leads to stays.
  fs::create_directory_symlink(m_root + "/outside", m_root + "/link");
  EXPECT_TRUE(RemoveTree(m_root + "/link"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(m_root + "/link")));
  EXPECT_TRUE(fs::exists(m_root + "/outside/deep/precious.txt"));
  fs::create_directory_symlink(m_root + "/outside", m_root + "/link");
  EXPECT_TRUE(RemovePath(m_root + "/link"));
  EXPECT_TRUE(fs::exists(m_root + "/outside/deep/precious.txt"));
}

TEST_F(LinkScene, NewFoldersArePrivateAndCopiesNeverFollowALink) {
  const mode_t mask = ::umask(022);
  ASSERT_TRUE(CreateFolders(m_root + "/new/a/b"));
  ::umask(mask);
  for (const char* folder : {"/new", "/new/a", "/new/a/b"}) {
    struct stat info {};
    ASSERT_EQ(::lstat((m_root + folder).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
  }

  // A link planted where a copy is to go is refused, and its target untouched.
  std::ofstream(m_root + "/source.txt") << "new";
  fs::create_symlink(m_root + "/outside/file.txt", m_root + "/planted");
  EXPECT_FALSE(CopyToNewFile(m_root + "/source.txt", m_root + "/planted"));
  std::ifstream in(m_root + "/outside/file.txt");
  std::string text;
  in >> text;
  EXPECT_EQ(text, "keep");
  EXPECT_EQ(KindOfPath(m_root + "/planted"), PathKind::Link);
}

}  // namespace
}  // namespace QuickKit
