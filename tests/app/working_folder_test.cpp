/*
 * Checks the unpacking helpers against real folders and archives. SafeEntryPath turns an archive
 * entry name into a relative path or refuses it. ExtractZipToFolder unpacks an archive built in
 * memory by testing_zip::MakeZip into a folder made in a TempFolder, and its results are read back
 * with ReadAll. RemoveDirectoryTree is checked against read-only files. The last test opens the
 * layout archive embedded as a resource and checks the order of its entries.
 */
#include "app/working_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "app/zip_reader.h"
#include "fs_paths.h"
#include "support/resources.h"
#include "zip_fixture.h"

namespace QuickKit {
namespace {
namespace fs = std::filesystem;

// Makes a uniquely named folder under the system temp folder and removes it with everything inside
// when the test ends.
class TempFolder {
 public:
  TempFolder() {
    std::random_device random;
    // A random number in the name keeps tests that run at the same time from sharing a folder; a
    // name that is already taken is reused, since create_directories does not fail on an existing
    // folder.
    m_path = fs::temp_directory_path() / ("norvane-app-test-" + std::to_string(random()));
    fs::create_directories(m_path);
  }
  ~TempFolder() {
    // Errors are ignored because a destructor must not throw, and the folder may already be gone.
    std::error_code ignored;
    // Tests leave read-only entries behind, so owner rights are added back first; otherwise
    // remove_all could stop partway.
    fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(m_path, ignored);
  }
  const fs::path& Path() const { return m_path; }
  std::string Utf8() const { return PathToUtf8(m_path); }

 private:
  fs::path m_path;
};

// Binary mode keeps bytes as written, so a comparison sees no newline translation; a missing file
// gives an empty string.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

TEST(SafeEntryPath, RefusesNamesThatLeaveTheFolder) {
  const struct {
    const char* name;
    const char* relative;  // nullptr: refused
  } cases[] = {
      {"layout/production/index.html", "layout/production/index.html"},
      {"layout/", "layout"},
      {"a//b/./c", "a/b/c"},
      {"a\\b", "a/b"},
      {"../evil", nullptr},
      {"layout/../../evil", nullptr},
      {"a\\..\\..\\evil", nullptr},
      {"/etc/passwd", nullptr},
      {"\\windows\\x", nullptr},
      {"C:/windows/x", nullptr},
      {"C:evil", nullptr},
      {"", nullptr},
      {"./", nullptr},
  };
  // Each name is checked for being refused or accepted, and accepted names must give exactly the
  // cleaned relative path: doubled slashes and "." dropped, backslashes turned into "/", a
  // trailing slash removed.
  for (const auto& c : cases) {
    std::string relative;
    EXPECT_EQ(SafeEntryPath(c.name, &relative), c.relative != nullptr) << c.name;
    if (c.relative != nullptr) {
      EXPECT_EQ(relative, c.relative) << c.name;
    }
  }
}

TEST(ExtractZipToFolder, UnpacksFoldersFilesAndNonAsciiNames) {
  TempFolder folder;
  const fs::path zipPath = folder.Path() / "in.zip";
  const std::string cyrillic = "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82.txt";
  const std::string emoji = "\xF0\x9F\x98\x80.txt";
  WriteFile(zipPath, testing_zip::MakeZip({{"layout/", ""},
                                           {"layout/production/", ""},
                                           {"layout/production/index.html", "<html></html>"},
                                           {"layout/" + cyrillic, "privet"},
                                           {"layout/" + emoji, "outside the basic plane"},
                                           {"noparent/deep/file.txt", "folder made on demand"}}));
  const fs::path out = folder.Path() / "out";
  fs::create_directories(out);
  // Entries with no folder entry of their own, such as noparent/deep/, must have their folders
  // made on demand.
  EXPECT_TRUE(ExtractZipToFolder(PathToUtf8(out), PathToUtf8(zipPath)));
  EXPECT_EQ(ReadAll(out / "layout" / "production" / "index.html"), "<html></html>");
  EXPECT_EQ(ReadAll(out / "layout" / PathFromUtf8(cyrillic)), "privet");
  EXPECT_EQ(ReadAll(out / "layout" / PathFromUtf8(emoji)), "outside the basic plane");
  EXPECT_EQ(ReadAll(out / "noparent" / "deep" / "file.txt"), "folder made on demand");
  // The name on disk is the right one, not the UTF-8 bytes read as ANSI.
  bool found = false;
  // The name is read back from the directory listing, not just opened by path, because opening
  // with the same wrong conversion both ways would pass even if the name on disk were wrong.
  for (const auto& e : fs::directory_iterator(out / "layout")) {
    found = found || PathToUtf8(e.path().filename()) == cyrillic;
  }
  EXPECT_TRUE(found);
}

TEST(ExtractZipToFolder, HostileEntriesAreRefusedTheRestUnpacked) {
  TempFolder folder;
  const fs::path zipPath = folder.Path() / "in.zip";
  WriteFile(zipPath,
            testing_zip::MakeZip({{"inside/ok.txt", "fine"},
                                  {"../escaped.txt", "must not appear"},
                                  {"inside/../../escaped2.txt", "must not appear"},
                                  {PathToUtf8(folder.Path() / "abs.txt"), "must not appear"}}));
  const fs::path out = folder.Path() / "out";
  fs::create_directories(out);
  // One refused entry makes the whole call report false, yet the good entry is still written;
  // neither ".." names nor the absolute name may land outside out.
  EXPECT_FALSE(ExtractZipToFolder(PathToUtf8(out), PathToUtf8(zipPath)));
  EXPECT_EQ(ReadAll(out / "inside" / "ok.txt"), "fine");
  EXPECT_FALSE(fs::exists(folder.Path() / "escaped.txt"));
  EXPECT_FALSE(fs::exists(folder.Path() / "escaped2.txt"));
  EXPECT_FALSE(fs::exists(folder.Path() / "abs.txt"));
}

TEST(ExtractZipToFolder, UnreadableArchiveIsAFailure) {
  TempFolder folder;
  // A missing file and a file that is not an archive both give false, not a crash.
  EXPECT_FALSE(ExtractZipToFolder(folder.Utf8(), PathToUtf8(folder.Path() / "missing.zip")));
  WriteFile(folder.Path() / "text.zip", "not a zip");
  EXPECT_FALSE(ExtractZipToFolder(folder.Utf8(), PathToUtf8(folder.Path() / "text.zip")));
}

// A damaged archive is a failure with words the "Error" box can show, not
// a partial page passed off as whole.
TEST(ExtractZipToFolder, DamageIsAFailureThatSaysWhat) {
  TempFolder folder;
  const fs::path zipPath = folder.Path() / "damaged.zip";
  WriteFile(zipPath, testing_zip::MakeZip(
                         {{"layout/", ""}, {"layout/production/index.html", "<html>page</html>"}},
                         0x12345678));
  std::string failure;
  // The archive is built so that reading fails, and the failure text must name both the kind of
  // problem and the entry it hit.
  EXPECT_FALSE(ExtractZipToFolder(folder.Utf8(), PathToUtf8(zipPath), &failure));
  EXPECT_NE(failure.find("damaged"), std::string::npos) << failure;
  EXPECT_NE(failure.find("layout/production/index.html"), std::string::npos) << failure;

  WriteFile(folder.Path() / "text.zip", "not a zip");
  // The same failure argument is reused; its text must now describe the unreadable archive.
  EXPECT_FALSE(ExtractZipToFolder(folder.Utf8(), PathToUtf8(folder.Path() / "text.zip"), &failure));
  EXPECT_NE(failure.find("damaged or cannot be read"), std::string::npos) << failure;
}

TEST(RemoveDirectoryTree, RemovesReadOnlyFilesAndNestedFolders) {
  TempFolder folder;
  const fs::path tree = folder.Path() / "tree";
  fs::create_directories(tree / "a" / "b");
  WriteFile(tree / "a" / "b" / "locked.txt", "x");
  fs::permissions(tree / "a" / "b" / "locked.txt", fs::perms::owner_read,
                  fs::perm_options::replace);
  WriteFile(tree / "top.txt", "y");
  // The read-only file deep in the tree must not stop removal, and the folder holding the tree
  // must stay.
  EXPECT_TRUE(RemoveDirectoryTree(PathToUtf8(tree)));
  EXPECT_FALSE(fs::exists(tree));
  EXPECT_TRUE(fs::exists(folder.Path()));
  // Calling it again on a tree that is gone gives false.
  EXPECT_FALSE(RemoveDirectoryTree(PathToUtf8(tree)));  // already gone: nothing to enumerate
}

TEST(Resources, LayoutArchiveHasEveryFolderBeforeItsFiles) {
  RcData layout;
  ASSERT_EQ(LoadRcData(kLayoutResourceId, &layout), S_OK);
  ZipArchive archive;
  // The resource bytes are copied into a string, so the archive reads its own copy.
  ASSERT_EQ(archive.OpenBytes(std::string(reinterpret_cast<const char*>(layout.data), layout.size)),
            S_OK);
  // Every file's folder has its entry before it.
  std::vector<std::string> folders;
  bool hasIndex = false;
  for (const ZipEntry& entry : archive.Entries()) {
    if (entry.isFolder) {
      folders.push_back(entry.name);
      continue;
    }
    // The parent keeps its trailing slash, matching folder entry names:
    // "layout/production/index.html" gives "layout/production/". A top-level file gives an empty
    // parent, since npos + 1 is 0, and no folder entry can match it.
    const std::string parent = entry.name.substr(0, entry.name.rfind('/') + 1);
    EXPECT_NE(std::find(folders.begin(), folders.end(), parent), folders.end()) << entry.name;
    hasIndex = hasIndex || entry.name == "layout/production/index.html";
  }
  EXPECT_TRUE(hasIndex);
}

}  // namespace
}  // namespace QuickKit
