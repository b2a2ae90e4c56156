#include "app/local_folders.h"
#include "support/xdg_folders_linux.h"

namespace QuickKit {

std::filesystem::path LocalAppDataFolder() { return XdgDataHome(); }

std::filesystem::path UsualDownloadCacheFolder() {
  return std::filesystem::path(XdgCacheHome()) / kMakerFolder / kProgramFolder;
}

}  // namespace QuickKit
