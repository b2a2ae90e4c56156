/*
 * Windows folder lookups, both built on the shell's per-user local application-data folder.
 */
#include <windows.h>

#include <shlobj.h>

#include "app/local_folders.h"
#include "support/files.h"
#include "support/text.h"

namespace QuickKit {

std::string LocalAppDataFolder() {
  wchar_t path[MAX_PATH] = {};
  std::string folder;
  // Empty when the shell cannot give the folder or its UTF-16 path cannot be turned into UTF-8.
  if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path)) ||
      !TryWideToUtf8(path, &folder)) {
    return {};
  }
  return folder;
}

std::string UsualDownloadCacheFolder() {
  const std::string local = LocalAppDataFolder();
  // With no local folder there is no cache place, and the empty result says so to callers.
  if (local.empty()) return {};
  return JoinPath(JoinPath(local, kMakerFolder), std::string(kProgramFolder) + " Downloads");
}

}  // namespace QuickKit
