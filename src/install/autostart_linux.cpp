#include <unistd.h>

#include <cerrno>

#include "install/autostart.h"
#include "support/atomic_file.h"
#include "support/config.h"
#include "support/private_folder.h"
#include "support/xdg_folders_linux.h"

namespace bright_setup {
namespace {

constexpr char kEntryName[] = "NorvaneInstaller.desktop";

std::string AutostartFolder() { return QuickKit::XdgConfigHome() + "/autostart"; }

}  // namespace

bool WriteAutostartEntry(const std::string& programPath) {
  std::string exec = AutostartExecLine(programPath);
  if (exec.empty()) return false;
  // GLib's loader, and with it the desktop's autostart, looks for the
  // program named by Exec's first word before it turns "%%" back into '%',
  // and drops an entry whose program it cannot find: a path with a '%' is
  // handed to env, which is always there, and reaches it whole.
  if (programPath.find('%') != std::string::npos) exec = "/usr/bin/env " + exec;
  const std::string folder = AutostartFolder();
  // The folder is shared with other programs and made private only when
  // this program makes it; an entry is written only where nobody else can
  // change or swap it (support/private_folder.h): whoever can write there
  // chooses what runs at the next logon.
  std::string reason;
  if (QuickKit::EnsurePrivateFolder(folder, &reason) != QuickKit::FolderCheck::Private) {
    return false;
  }
  const std::string entry =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=" +
      std::string(QuickKit::kProgramTitle) +
      "\n"
      "Comment=Carries on with the installation after a restart\n"
      "Exec=" +
      exec +
      "\n"
      "NoDisplay=true\n"
      "X-GNOME-Autostart-enabled=true\n";
  return SUCCEEDED(QuickKit::WriteFileAtomically(folder + "/" + kEntryName, entry));
}

bool RemoveAutostartEntry() {
  const std::string path = AutostartFolder() + "/" + kEntryName;
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

}  // namespace bright_setup
