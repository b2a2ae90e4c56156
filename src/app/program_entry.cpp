/*
 * Shared process entry. RunProgram installs the crash handlers, then, under a UiSession, does one
 * of three things: sends a crash report, reports a second copy, or runs the InstallerApp
 * controller until its window closes. Any std::exception from these steps is shown through the
 * session and gives exit status -1.
 */
#include "app/program_entry.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>

#include "app/crash_handlers.h"
#include "app/installer_app.h"
#include "app/single_instance.h"
#include "app/ui_session.h"
#include "inspect/machine_identifier.h"
#include "stats/usage_statistics.h"
#include "support/program_path.h"

namespace bright_setup {

ProgramStart ProgramStartOfMain(int* argc, char*** argv) {
  ProgramStart start;
  // argv[0], the program's name, is left out. The pointers themselves are kept for the toolkit.
  if (argc != nullptr && argv != nullptr && *argc > 1)
    start.arguments.assign(*argv + 1, *argv + *argc);
  start.argc = argc;
  start.argv = argv;
  return start;
}

bool HasCrashSwitch(const std::vector<std::string>& arguments) {
  return std::find(arguments.begin(), arguments.end(), kCrashSwitch) != arguments.end();
}

void RunCrashReport() {
  QuickKit::UsageStatistics statistics;
  statistics.StartSession(QuickKit::MachineIdentifier());
  statistics.ReportCrash();
}

int RunProgram(const ProgramStart& start, const EntryHooks& hooks) {
  const std::string programPath = QuickKit::GetProgramPath();
  InstallCrashHandlers(programPath);

  UiSession ui(start);
  try {
    // The crash switch is checked before the lock is taken, so a report runs even while another
    // copy holds the lock.
    if (HasCrashSwitch(start.arguments)) {
      RunCrashReport();
      return 0;
    }
    // Held until the controller has gone, so that a second start during
    // the shutdown still sees it.
    SingleInstanceLock lock;
    // Boxes are prepared first so that the another-instance message below can be shown.
    ui.PrepareBoxes();
    // Only kHeldByOther stops the start; a lock that could not be had at all still lets the
    // program run.
    if (lock.GetState() == SingleInstanceLock::State::kHeldByOther) {
      ui.ShowAnotherInstance();
      return 0;
    }
    std::string failure;
    // A failed Begin becomes an exception, so it reaches the same error box and exit status -1.
    if (!ui.Begin(&failure)) throw std::runtime_error(failure);

    AppOptions options;
    options.programPath = programPath;
    options.showCommand = start.showCommand;
    options.windowCreated = hooks.windowCreated;
    options.pageMethods = hooks.pageMethods;
    InstallerApp app(std::move(options));
    app.Run();
  } catch (const std::exception& error) {
    ui.ShowError(error.what());
    return -1;
  }
  return 0;
}

}  // namespace bright_setup
