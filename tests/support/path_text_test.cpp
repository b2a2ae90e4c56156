// The path arithmetic of support/files.h, in both styles on every port:
// the Windows rules are checked here as often as the Linux ones.
#include <gtest/gtest.h>

#include "support/files.h"

namespace QuickKit {
namespace {

constexpr PathStyle kPosix = PathStyle::Posix;
constexpr PathStyle kWin = PathStyle::Windows;

TEST(PathText, NormalPath) {
  struct Case {
    PathStyle style;
    const char* path;
    const char* normal;
  };
  const Case cases[] = {
      {kPosix, "/a/b/c", "/a/b/c"},
      {kPosix, "/a//b/./c/", "/a/b/c/"},
      {kPosix, "/a/b/../c", "/a/c"},
      {kPosix, "/../a", "/a"},  // nothing above the root
      {kPosix, "a/../../b", "../b"},
      {kPosix, "a/..", "."},
      {kPosix, "/a/b/..", "/a/"},
      {kPosix, "/a/b/.", "/a/b/"},
      {kPosix, "///", "/"},
      {kPosix, "a\\b", "a\\b"},  // a backslash is part of a Linux name
      {kWin, "C:/Users/x/../y", "C:\\Users\\y"},
      {kWin, "C:\\a\\\\b\\.\\", "C:\\a\\b\\"},
      {kWin, "C:\\..\\a", "C:\\a"},
      {kWin, "c:", "c:"},
      {kWin, "\\\\server\\share\\a\\..\\b", "\\\\server\\share\\b"},
      {kWin, "//server/share", "\\\\server\\share"},
      {kWin, "a/b\\c", "a\\b\\c"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NormalPath(c.path, c.style), c.normal) << c.path;
  }
}

TEST(PathText, ParentFileNameAndAbsolute) {
  struct Case {
    PathStyle style;
    const char* path;
    const char* parent;
    const char* name;
    bool absolute;
  };
  const Case cases[] = {
      {kPosix, "/a/b.txt", "/a", "b.txt", true},
      {kPosix, "/a", "/", "a", true},
      {kPosix, "/", "/", "", true},
      {kPosix, "/a/b/", "/a/b", "", true},
      {kPosix, "/a//b", "/a", "b", true},
      {kPosix, "a", "", "a", false},
      {kPosix, "", "", "", false},
      {kWin, "C:\\a\\b.exe", "C:\\a", "b.exe", true},
      {kWin, "C:/a/b.exe", "C:/a", "b.exe", true},
      {kWin, "C:\\a", "C:\\", "a", true},
      {kWin, "C:\\", "C:\\", "", true},
      {kWin, "C:a", "C:", "a", false},  // relative to the drive's current folder
      {kWin, "\\a", "\\", "a", false},  // relative to the current drive
      {kWin, "\\\\server\\share\\x", "\\\\server\\share", "x", true},
      {kWin, "a\\b", "a", "b", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParentPath(c.path, c.style), c.parent) << c.path;
    EXPECT_EQ(FileNamePart(c.path, c.style), c.name) << c.path;
    EXPECT_EQ(IsAbsolutePath(c.path, c.style), c.absolute) << c.path;
  }
}

TEST(PathText, JoinPath) {
  EXPECT_EQ(JoinPath("/a", "b", kPosix), "/a/b");
  EXPECT_EQ(JoinPath("/a/", "b/c", kPosix), "/a/b/c");
  EXPECT_EQ(JoinPath("/", "b", kPosix), "/b");
  EXPECT_EQ(JoinPath("", "b", kPosix), "b");
  // Windows writes its own separator throughout.
  EXPECT_EQ(JoinPath("C:\\a", "layout/production/index.html", kWin),
            "C:\\a\\layout\\production\\index.html");
  EXPECT_EQ(JoinPath("C:/a/", "b", kWin), "C:\\a\\b");
  EXPECT_EQ(JoinPath("C:", "b", kWin), "C:b");
  EXPECT_EQ(PreferredSeparator(kWin), '\\');
  EXPECT_EQ(PreferredSeparator(kPosix), '/');
}

}  // namespace
}  // namespace QuickKit
