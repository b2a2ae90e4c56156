#include "app/working_folder.h"

#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "app/local_folders.h"
#include "app/zip_reader.h"
#include "net/native_file.h"
#include "support/paths.h"
#include "support/private_folder.h"
#include "support/resources.h"

namespace QuickKit {
namespace fs = std::filesystem;

namespace {

constexpr char kLayoutZip[] = "layout.zip";
constexpr char kLayoutFolder[] = "layout";
constexpr char kStartPage[] = "layout/production/index.html";

std::string WithSeparator(const fs::path& folder) {
  std::string text = PathToUtf8(folder.lexically_normal());
  if (text.empty() || text.back() != static_cast<char>(fs::path::preferred_separator)) {
    text += static_cast<char>(fs::path::preferred_separator);
  }
  return text;
}

// Lets the owner change and delete what is in a folder, and a file be
// deleted where the system honours a read-only flag.
void MakeRemovable(const fs::path& path, bool isFolder) {
  std::error_code ignored;
  fs::permissions(path,
                  isFolder ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write,
                  fs::perm_options::add, ignored);
}

fs::path UsualFolder() {
  const fs::path base = LocalAppDataFolder();
  if (base.empty() || !base.is_absolute()) {
    throw std::runtime_error("Cannot find the local application-data folder");
  }
  return base / kMakerFolder / kProgramFolder;
}

// A fresh private folder used in place of a usual one for the rest of the
// run: when the usual one is not safe (another user's, a link, open to
// others) or holds what cannot be removed. It stands in only for the usual
// folder it was taken for, so that another data folder starts afresh.
struct StandIn {
  fs::path usual;
  std::string fresh;
};

std::mutex g_standInLock;  // the installer's thread asks for folders too
StandIn g_workingStandIn;  // guarded by g_standInLock
StandIn g_cacheStandIn;    // guarded by g_standInLock

// Beside the usual folder when the folder above it is safe, else in the
// temporary folder. Throws when neither can be made. Lock held.
std::string TakeStandIn(const fs::path& usual, StandIn* standIn, const std::string& why) {
  std::string made, besideReason, temporaryReason;
  if (!CreateFreshPrivateFolder(PathToUtf8(usual.parent_path()), PathToUtf8(usual.filename()) + ".",
                                &made, &besideReason) &&
      !CreateFreshPrivateFolder(TemporaryFolder(), "norvane-" + PathToUtf8(usual.filename()) + ".",
                                &made, &temporaryReason)) {
    throw std::runtime_error("Cannot use the folder \"" + PathToUtf8(usual) + "\": " + why +
                             "; and no private folder can take its place: " + temporaryReason);
  }
  *standIn = {usual, made};
  return made;
}

// The usual folder, made when missing, when it is the user's alone; else a
// fresh private one. Throws when the usual folder cannot be made at all.
std::string ChooseFolder(const fs::path& usual, StandIn* standIn) {
  std::lock_guard<std::mutex> lock(g_standInLock);
  std::string reason;
  if (standIn->usual == usual) {
    if (EnsurePrivateFolder(standIn->fresh, &reason) == FolderCheck::Private) return standIn->fresh;
    return TakeStandIn(usual, standIn, reason);
  }
  *standIn = {};
  switch (EnsurePrivateFolder(PathToUtf8(usual), &reason)) {
    case FolderCheck::Private:
      return PathToUtf8(usual);
    case FolderCheck::NotSafe:
      return TakeStandIn(usual, standIn, reason);
    case FolderCheck::CannotCreate:
      break;
  }
  throw std::runtime_error("Cannot create the working folder \"" + PathToUtf8(usual) +
                           "\": " + reason);
}

// A fresh working folder for the rest of the run, in place of one that
// cannot be emptied.
std::string TakeFreshWorkingFolder(const std::string& why) {
  const fs::path usual = UsualFolder();
  std::lock_guard<std::mutex> lock(g_standInLock);
  return WithSeparator(PathFromUtf8(TakeStandIn(usual, &g_workingStandIn, why)));
}

}  // namespace

std::string GetWorkingFolder() {
  return WithSeparator(PathFromUtf8(ChooseFolder(UsualFolder(), &g_workingStandIn)));
}

std::filesystem::path DownloadCacheFolder() {
  const fs::path usual = UsualDownloadCacheFolder();
  if (usual.empty()) return {};
  try {
    return PathFromUtf8(ChooseFolder(usual, &g_cacheStandIn));
  } catch (const std::runtime_error&) {
    return {};
  }
}

bool RemoveWorkingFolder() {
  std::string folder;
  try {
    folder = GetWorkingFolder();
  } catch (const std::exception&) {
    return false;
  }
  if (!RemoveDirectoryTree(folder)) return false;
  // A fresh folder that stood in is gone with the run it served.
  std::lock_guard<std::mutex> lock(g_standInLock);
  if (!g_workingStandIn.fresh.empty() &&
      WithSeparator(PathFromUtf8(g_workingStandIn.fresh)) == folder) {
    g_workingStandIn = {};
  }
  return true;
}

ExtractedLayout ExtractLayout() {
  ExtractedLayout layout;
  const auto fail = [&layout](HRESULT hr, std::string failure) {
    layout.result = FAILED(hr) ? hr : E_FAIL;
    layout.failure = std::move(failure);
    return layout;
  };
  RcData archive;
  HRESULT hr = LoadRcData(kLayoutResourceId, &archive);
  if (FAILED(hr)) return fail(hr, "The program's page is missing from its resources");

  const std::string workingFolder = GetWorkingFolder();
  const std::string zipPath = workingFolder + kLayoutZip;
  ScopedNativeFile file;
  hr = CreateFreshFile(zipPath, &file);
  if (FAILED(hr)) return fail(hr, "Cannot create \"" + zipPath + "\"");
  {
    MemoryAsSeqStream source(static_cast<const void*>(archive.data), archive.size);
    WinFileAsSeqStream target(file.Get());
    hr = CopyStream(&source, nullptr, &target, archive.size);
  }
  file.Reset();  // closed before it is read again and deleted
  // The earlier layout goes only once the new archive is on disk. One that
  // cannot be removed (a file another program holds open, a file nobody
  // may delete) would mix with the new page: the page goes into a fresh
  // folder instead, which is the working folder from now on.
  std::string folder = workingFolder;
  std::string unpackFailure;
  bool unpacked = false;
  std::error_code ignored;
  if (SUCCEEDED(hr)) {
    const fs::path earlier = PathFromUtf8(folder + kLayoutFolder);
    if (fs::is_directory(fs::symlink_status(earlier, ignored)) &&
        !RemoveDirectoryTree(PathToUtf8(earlier))) {
      try {
        folder = TakeFreshWorkingFolder("the page of an earlier start in it cannot be removed");
      } catch (const std::runtime_error&) {
        fs::remove(PathFromUtf8(zipPath), ignored);
        throw;
      }
    }
    unpacked = ExtractZipToFolder(folder, zipPath, &unpackFailure);
  }
  fs::remove(PathFromUtf8(zipPath), ignored);  // a leftover goes with the working folder
  if (FAILED(hr)) return fail(hr, "Cannot write \"" + zipPath + "\"");
  if (!unpacked) {
    RemoveDirectoryTree(folder + kLayoutFolder);  // no half page is left to be shown
    return fail(E_FAIL,
                "Cannot unpack the program's page into \"" + folder + "\": " + unpackFailure);
  }

  const fs::path startPage = (PathFromUtf8(folder) / kStartPage).make_preferred();
  if (!fs::is_regular_file(startPage, ignored)) {
    return fail(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
                "The program's page has no \"" + std::string(kStartPage) + "\"");
  }
  layout.result = S_OK;
  layout.startPage = PathToUtf8(startPage);
  return layout;
}

bool SafeEntryPath(const std::string& entryName, std::string* relativePath) {
  relativePath->clear();
  if (entryName.empty() || entryName.find('\0') != std::string::npos ||
      entryName.find(':') != std::string::npos) {
    return false;
  }
  if (entryName.front() == '/' || entryName.front() == '\\') return false;
  // Both slashes separate folders: a backslash does on Windows.
  std::size_t start = 0;
  std::string out;
  while (start < entryName.size()) {
    std::size_t end = entryName.find_first_of("/\\", start);
    if (end == std::string::npos) end = entryName.size();
    const std::string part = entryName.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") return false;
    if (!out.empty()) out += '/';
    out += part;
  }
  if (out.empty()) return false;
  *relativePath = std::move(out);
  return true;
}

bool ExtractZipToFolder(const std::string& folder, const std::string& zipPath,
                        std::string* failure) {
  // The first failure is the one reported; the rest of the archive is still
  // unpacked, so that one bad entry does not hide what else is wrong.
  std::string first;
  const auto failed = [&first](std::string what) {
    if (first.empty()) first = std::move(what);
    return false;
  };
  bool allWritten = true;
  ZipArchive archive;
  if (FAILED(archive.Open(zipPath))) {
    allWritten = failed("the archive \"" + zipPath + "\" is damaged or cannot be read");
  }
  const fs::path base = PathFromUtf8(folder);
  for (const ZipEntry& entry : archive.Entries()) {
    std::string relative;
    if (!SafeEntryPath(entry.name, &relative)) {
      allWritten = failed("the archive holds an entry that would land outside the folder: \"" +
                          entry.name + "\"");
      continue;
    }
    const fs::path target = (base / PathFromUtf8(relative)).make_preferred();
    std::error_code error;
    if (entry.isFolder) {
      fs::create_directories(target, error);
      if (error) {
        allWritten = failed("cannot create \"" + PathToUtf8(target) + "\": " + error.message());
      }
      continue;
    }
    fs::create_directories(target.parent_path(), error);
    ScopedNativeFile file;
    if (error || FAILED(CreateFreshFile(PathToUtf8(target), &file))) {
      allWritten = failed("cannot create \"" + PathToUtf8(target) + "\"");
      continue;
    }
    WinFileAsSeqStream out(file.Get());
    const HRESULT hr = archive.Extract(entry, &out);
    if (hr == HRESULT_FROM_WIN32(ERROR_BAD_FORMAT)) {
      allWritten = failed("the archive is damaged: \"" + entry.name +
                          "\" does not match its size or checksum");
    } else if (FAILED(hr)) {
      allWritten = failed("cannot write \"" + PathToUtf8(target) + "\"");
    }
  }
  if (failure != nullptr) *failure = first;
  return allWritten;
}

bool RemoveDirectoryTree(const std::string& path) {
  const fs::path folder = PathFromUtf8(path);
  std::error_code error;
  if (!fs::is_directory(fs::symlink_status(folder, error))) return false;
  MakeRemovable(folder, true);
  fs::directory_iterator it(folder, error);
  if (error) return false;
  for (const fs::directory_iterator end; it != end; it.increment(error)) {
    if (error) return false;
    const fs::path child = it->path();
    const fs::file_status status = it->symlink_status(error);
    if (error) return false;
    if (fs::is_directory(status)) {
      if (!RemoveDirectoryTree(PathToUtf8(child))) return false;
    } else {
      if (!fs::is_symlink(status)) MakeRemovable(child, false);
      if (!fs::remove(child, error) || error) return false;
    }
  }
  if (error) return false;
  return fs::remove(folder, error) && !error;
}

}  // namespace QuickKit
