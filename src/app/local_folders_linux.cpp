/*
 * Linux folder lookups: application data is the XDG data home, and the download cache lies under
 * the XDG cache home.
 */
#include "app/local_folders.h"
#include "support/files.h"
#include "support/xdg_folders_linux.h"

namespace QuickKit {

std::string LocalAppDataFolder() { return XdgDataHome(); }

std::string UsualDownloadCacheFolder() {
  return JoinPath(JoinPath(XdgCacheHome(), kMakerFolder), kProgramFolder);
}

}  // namespace QuickKit
