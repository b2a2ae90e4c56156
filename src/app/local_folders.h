// The per-OS folders under the working folder's logic.
#pragma once

#include <string>

namespace QuickKit {

// The program's folders below a per-user base folder: <maker>/<program>.
inline constexpr char kMakerFolder[] = "Norvane Lab";
inline constexpr char kProgramFolder[] = "NorvaneInstaller";

// The user's local application-data folder: CSIDL_LOCAL_APPDATA on
// Windows, $XDG_DATA_HOME (default ~/.local/share) on Linux.
std::string LocalAppDataFolder();

// Where the folder that keeps partial downloads between tries and across a
// restart lies, never removed with the working folder: $XDG_CACHE_HOME/
// Norvane Lab/NorvaneInstaller on Linux; on Windows, where the working
// folder sits in the local application-data folder itself, a folder of its
// own beside it. Empty when there is no such place. Not created here.
std::string UsualDownloadCacheFolder();

// The download cache folder, made when missing and private to the user
// (support/private_folder.h); a fresh private folder for the rest of the
// run when the usual one is not safe; empty when none can be had. Any
// thread.
std::string DownloadCacheFolder();

}  // namespace QuickKit
