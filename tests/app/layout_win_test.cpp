// Windows only: a leftover page that another program holds open.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/working_folder.h"
#include "data_home_fixture.h"
#include "fs_paths.h"

namespace QuickKit {
namespace {
namespace fs = std::filesystem;

// A file of the earlier page held open without delete sharing cannot be
// removed: the page is unpacked into a fresh folder instead of ending the
// program, and that folder is the working folder until it is removed.
TEST(WorkingFolderWin, LeftoverHeldOpenGivesAFreshFolder) {
  TemporaryDataHome home;
  const std::string usual = GetWorkingFolder();
  const fs::path locked = PathFromUtf8(usual) / "layout" / "production" / "locked.js";
  fs::create_directories(locked.parent_path());
  std::ofstream(locked) << "held";
  HANDLE held = ::CreateFileW(locked.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);

  const ExtractedLayout layout = ExtractLayout();
  const std::string fresh = GetWorkingFolder();
  ::CloseHandle(held);
  ASSERT_EQ(layout.result, S_OK) << layout.failure;
  EXPECT_NE(fresh, usual);
  EXPECT_EQ(PathFromUtf8(layout.startPage),
            (PathFromUtf8(fresh) / "layout" / "production" / "index.html").make_preferred());
  EXPECT_TRUE(fs::is_regular_file(PathFromUtf8(layout.startPage)));
  EXPECT_TRUE(RemoveWorkingFolder());
  EXPECT_FALSE(fs::exists(PathFromUtf8(fresh)));
  // The run it served is over: the usual folder again.
  EXPECT_EQ(GetWorkingFolder(), usual);
  EXPECT_TRUE(RemoveWorkingFolder());
}

}  // namespace
}  // namespace QuickKit
