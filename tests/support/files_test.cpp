/*
 * Checks the portable file layer against what std::filesystem finds on disk: whole-file atomic
 * replacement, the running program's own path, and the helpers for path kinds, sizes, nested
 * folders, removal, rename and copy. Paths reach the layer as UTF-8 strings made by PathToUtf8 and
 * come back through PathFromUtf8, so names outside ASCII take the same route on every port. The
 * FileLayer fixture gives each test its own folder, and its At, Write and Read helpers keep every
 * path below it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "fs_paths.h"
#include "support/atomic_file.h"
#include "support/files.h"
#include "support/program_path.h"

namespace QuickKit {
namespace {
namespace fs = std::filesystem;

TEST(AtomicFile, ReplacesWholeAndLeavesNoTemporaryFile) {
  // The random number in the name keeps runs that share a temporary folder from meeting in the
  // same place.
  const fs::path folder =
      fs::temp_directory_path() / ("norvane-atomic-" + std::to_string(std::random_device()()));
  fs::create_directories(folder);
  const std::string path = PathToUtf8(folder / "state.txt");
  // The first text is longer than the second, so a write in place would leave a tail: "second"
  // over the 21-byte text gives "secondversion, longer", which the check below would catch.
  ASSERT_EQ(WriteFileAtomically(path, "first version, longer"), S_OK);
  ASSERT_EQ(WriteFileAtomically(path, "second"), S_OK);
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
            "second");
  in.close();
  // One entry, state.txt itself, so no other file made during the two writes remains.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 1);
  // A folder that does not exist: a failure, and nothing is left anywhere.
  EXPECT_TRUE(FAILED(WriteFileAtomically(PathToUtf8(folder / "missing" / "x.txt"), "x")));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 1);
  fs::remove_all(folder);
}

TEST(ProgramPath, NamesThisExecutable) {
  const fs::path path = PathFromUtf8(GetProgramPath());
  EXPECT_TRUE(path.is_absolute());
  // stem() drops an extension such as .exe, so the same name is expected on both ports.
  EXPECT_EQ(PathToUtf8(path.stem()), "support_tests");
  EXPECT_TRUE(fs::is_regular_file(path));
}

// A fresh folder of its own for each test, removed with everything in it.
class FileLayer : public ::testing::Test {
 protected:
  FileLayer()
      : m_root(fs::temp_directory_path() /
               ("norvane-files-" + std::to_string(std::random_device()()))) {
    fs::create_directories(m_root);
  }
  // The error_code overload keeps the destructor from throwing when something below the root
  // cannot be removed.
  ~FileLayer() override {
    std::error_code ignored;
    fs::remove_all(m_root, ignored);
  }
  // The UTF-8 path of a place below the folder.
  std::string At(const fs::path& relative) const { return PathToUtf8(m_root / relative); }
  void Write(const fs::path& relative, const std::string& text) const {
    // Binary mode in Write and Read keeps the bytes exact, with no line-end translation on
    // Windows.
    std::ofstream(m_root / relative, std::ios::binary) << text;
  }
  std::string Read(const fs::path& relative) const {
    std::ifstream in(m_root / relative, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  fs::path m_root;
};

TEST_F(FileLayer, KindsSizesAndNestedFolders) {
  // Names outside ASCII travel as UTF-8 on both ports.
  const std::string nested = At(PathFromUtf8("\xd0\xbf\xd0\xb0\xd0\xbf\xd0\xba\xd0\xb0/b/c"));
  ASSERT_TRUE(CreateFolders(nested));
  EXPECT_TRUE(CreateFolders(nested));  // there already: nothing to do
  EXPECT_EQ(KindOfPath(nested), PathKind::Folder);
  EXPECT_TRUE(IsFolder(nested));
  EXPECT_FALSE(IsFile(nested));

  Write("data.bin", std::string(1234, 'x'));
  std::uint64_t size = 0;
  // FileSizeOf reports through its out-parameter and tells by its result whether it could; a
  // folder and a missing path both give false.
  EXPECT_TRUE(FileSizeOf(At("data.bin"), &size));
  EXPECT_EQ(size, 1234u);
  EXPECT_EQ(KindOfPath(At("data.bin")), PathKind::File);
  EXPECT_TRUE(IsFile(At("data.bin")));
  EXPECT_FALSE(FileSizeOf(nested, &size));
  EXPECT_FALSE(FileSizeOf(At("missing"), &size));
  EXPECT_EQ(KindOfPath(At("missing")), PathKind::None);

  // A file in the way of a folder: a failure that says where.
  std::string why;
  // A path through a regular file cannot become a folder, and why gets a message naming the file
  // in the way.
  EXPECT_FALSE(CreateFolders(At("data.bin/below"), &why));
  EXPECT_NE(why.find("data.bin"), std::string::npos) << why;
  EXPECT_FALSE(CreateFolders("", &why));
}

// RemovePath treats a path that was never there as done, but refuses a folder with anything in it
// and leaves that content alone.
TEST_F(FileLayer, RemovePathTakesFilesAndEmptyFoldersOnly) {
  Write("file.txt", "x");
  fs::create_directories(m_root / "empty");
  fs::create_directories(m_root / "full");
  Write("full/inside.txt", "y");
  EXPECT_TRUE(RemovePath(At("file.txt")));
  EXPECT_TRUE(RemovePath(At("empty")));
  EXPECT_TRUE(RemovePath(At("never-there")));
  EXPECT_FALSE(RemovePath(At("full")));
  EXPECT_FALSE(fs::exists(m_root / "file.txt"));
  EXPECT_FALSE(fs::exists(m_root / "empty"));
  EXPECT_EQ(Read("full/inside.txt"), "y");
}

TEST_F(FileLayer, RemoveTreeTakesEverythingReadOnlyIncluded) {
  fs::create_directories(m_root / "tree" / "a" / "b");
  Write("tree/a/b/locked.txt", "x");
  // replace sets the mode to owner_read alone, so the file is read-only and RemoveTree has to get
  // past that.
  fs::permissions(m_root / "tree" / "a" / "b" / "locked.txt", fs::perms::owner_read,
                  fs::perm_options::replace);
  Write("tree/top.txt", "y");
  Write("beside.txt", "z");
  EXPECT_TRUE(RemoveTree(At("tree")));
  EXPECT_FALSE(fs::exists(m_root / "tree"));
  EXPECT_TRUE(RemoveTree(At("tree")));  // nothing left to remove
  EXPECT_TRUE(RemoveTree(At("beside.txt")));
  EXPECT_FALSE(fs::exists(m_root / "beside.txt"));
  EXPECT_TRUE(fs::exists(m_root));
}

TEST_F(FileLayer, RenameReplacesAndCopyNeverOverwrites) {
  Write("a.txt", "new");
  Write("b.txt", "old");
  // RenamePath replaces an existing destination; afterwards the source name is gone, so renaming
  // it again fails.
  EXPECT_TRUE(RenamePath(At("a.txt"), At("b.txt")));
  EXPECT_EQ(Read("b.txt"), "new");
  EXPECT_FALSE(fs::exists(m_root / "a.txt"));
  EXPECT_FALSE(RenamePath(At("a.txt"), At("c.txt")));

  Write("other.txt", "keep me");
  // CopyToNewFile never writes over a file that exists, and a copy from a missing source leaves no
  // empty destination behind.
  EXPECT_FALSE(CopyToNewFile(At("b.txt"), At("other.txt")));
  EXPECT_EQ(Read("other.txt"), "keep me");
  EXPECT_TRUE(CopyToNewFile(At("b.txt"), At("copy.txt")));
  EXPECT_EQ(Read("copy.txt"), "new");
  EXPECT_FALSE(CopyToNewFile(At("missing.txt"), At("copy2.txt")));
  EXPECT_FALSE(fs::exists(m_root / "copy2.txt"));
}

}  // namespace
}  // namespace QuickKit
