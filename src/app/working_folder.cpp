#include "app/working_folder.h"

#include <mutex>
#include <stdexcept>
#include <utility>

#include "app/local_folders.h"
#include "app/zip_reader.h"
#include "net/native_file.h"
#include "support/files.h"
#include "support/private_folder.h"
#include "support/resources.h"

namespace QuickKit {

namespace {

constexpr char kLayoutZip[] = "layout.zip";
constexpr char kLayoutFolder[] = "layout";
constexpr char kStartPage[] = "layout/production/index.html";

std::string WithSeparator(const std::string& folder) {
  std::string text = NormalPath(folder);
  if (text.empty() || text.back() != PreferredSeparator()) text += PreferredSeparator();
  return text;
}

std::string UsualFolder() {
  const std::string base = LocalAppDataFolder();
  if (base.empty() || !IsAbsolutePath(base)) {
    throw std::runtime_error("Cannot find the local application-data folder");
  }
  return JoinPath(JoinPath(base, kMakerFolder), kProgramFolder);
}

// A fresh private folder used in place of a usual one for the rest of the
// run: when the usual one is not safe (another user's, a link, open to
// others) or holds what cannot be removed. It stands in only for the usual
// folder it was taken for, so that another data folder starts afresh.
struct StandIn {
  std::string usual;
  std::string fresh;
};

std::mutex g_standInLock;  // the installer's thread asks for folders too
StandIn g_workingStandIn;  // guarded by g_standInLock
StandIn g_cacheStandIn;    // guarded by g_standInLock

// Beside the usual folder when the folder above it is safe, else in the
// temporary folder. Throws when neither can be made. Lock held.
std::string TakeStandIn(const std::string& usual, StandIn* standIn, const std::string& why) {
  std::string made, besideReason, temporaryReason;
  const std::string name = FileNamePart(usual);
  if (!CreateFreshPrivateFolder(ParentPath(usual), name + ".", &made, &besideReason) &&
      !CreateFreshPrivateFolder(TemporaryFolder(), "norvane-" + name + ".", &made,
                                &temporaryReason)) {
    throw std::runtime_error("Cannot use the folder \"" + usual + "\": " + why +
                             "; and no private folder can take its place: " + temporaryReason);
  }
  *standIn = {usual, made};
  return made;
}

// The usual folder, made when missing, when it is the user's alone; else a
// fresh private one. Throws when the usual folder cannot be made at all.
std::string ChooseFolder(const std::string& usual, StandIn* standIn) {
  std::lock_guard<std::mutex> lock(g_standInLock);
  std::string reason;
  if (standIn->usual == usual) {
    if (EnsurePrivateFolder(standIn->fresh, &reason) == FolderCheck::Private) return standIn->fresh;
    return TakeStandIn(usual, standIn, reason);
  }
  *standIn = {};
  switch (EnsurePrivateFolder(usual, &reason)) {
    case FolderCheck::Private:
      return usual;
    case FolderCheck::NotSafe:
      return TakeStandIn(usual, standIn, reason);
    case FolderCheck::CannotCreate:
      break;
  }
  throw std::runtime_error("Cannot create the working folder \"" + usual + "\": " + reason);
}

// A fresh working folder for the rest of the run, in place of one that
// cannot be emptied.
std::string TakeFreshWorkingFolder(const std::string& why) {
  const std::string usual = UsualFolder();
  std::lock_guard<std::mutex> lock(g_standInLock);
  return WithSeparator(TakeStandIn(usual, &g_workingStandIn, why));
}

}  // namespace

std::string GetWorkingFolder() {
  return WithSeparator(ChooseFolder(UsualFolder(), &g_workingStandIn));
}

std::string DownloadCacheFolder() {
  const std::string usual = UsualDownloadCacheFolder();
  if (usual.empty()) return {};
  try {
    return ChooseFolder(usual, &g_cacheStandIn);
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
  if (!g_workingStandIn.fresh.empty() && WithSeparator(g_workingStandIn.fresh) == folder) {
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
  if (SUCCEEDED(hr)) {
    const std::string earlier = folder + kLayoutFolder;
    if (KindOfPath(earlier) == PathKind::Folder && !RemoveDirectoryTree(earlier)) {
      try {
        folder = TakeFreshWorkingFolder("the page of an earlier start in it cannot be removed");
      } catch (const std::runtime_error&) {
        RemovePath(zipPath);
        throw;
      }
    }
    unpacked = ExtractZipToFolder(folder, zipPath, &unpackFailure);
  }
  RemovePath(zipPath);  // a leftover goes with the working folder
  if (FAILED(hr)) return fail(hr, "Cannot write \"" + zipPath + "\"");
  if (!unpacked) {
    RemoveDirectoryTree(folder + kLayoutFolder);  // no half page is left to be shown
    return fail(E_FAIL,
                "Cannot unpack the program's page into \"" + folder + "\": " + unpackFailure);
  }

  const std::string startPage = JoinPath(folder, kStartPage);
  if (!IsFile(startPage)) {
    return fail(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
                "The program's page has no \"" + std::string(kStartPage) + "\"");
  }
  layout.result = S_OK;
  layout.startPage = startPage;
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
  for (const ZipEntry& entry : archive.Entries()) {
    std::string relative;
    if (!SafeEntryPath(entry.name, &relative)) {
      allWritten = failed("the archive holds an entry that would land outside the folder: \"" +
                          entry.name + "\"");
      continue;
    }
    const std::string target = JoinPath(folder, relative);
    std::string why;
    if (entry.isFolder) {
      if (!CreateFolders(target, &why)) {
        allWritten = failed("cannot create \"" + target + "\": " + why);
      }
      continue;
    }
    ScopedNativeFile file;
    if (!CreateFolders(ParentPath(target)) || FAILED(CreateFreshFile(target, &file))) {
      allWritten = failed("cannot create \"" + target + "\"");
      continue;
    }
    WinFileAsSeqStream out(file.Get());
    const HRESULT hr = archive.Extract(entry, &out);
    if (hr == HRESULT_FROM_WIN32(ERROR_BAD_FORMAT)) {
      allWritten = failed("the archive is damaged: \"" + entry.name +
                          "\" does not match its size or checksum");
    } else if (FAILED(hr)) {
      allWritten = failed("cannot write \"" + target + "\"");
    }
  }
  if (failure != nullptr) *failure = first;
  return allWritten;
}

bool RemoveDirectoryTree(const std::string& path) {
  // Only a real folder: a link in its place goes elsewhere.
  return KindOfPath(path) == PathKind::Folder && RemoveTree(path);
}

}  // namespace QuickKit
