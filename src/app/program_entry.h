// The process entry, once for both ports: the crash switch, the crash
// report, the single-instance lock, the controller and the entry's texts.
// main (Linux) and wWinMain (Windows) only hand over their command line;
// the test driver, the benchmark and the tests under Wine run the same
// entry with a hand on its window.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "bridge/js_methods.h"

namespace atl_web_core {
class MainWindow;
}

namespace bright_setup {

class InstallerApp;

// Starts the program only to report a crash of the copy before it.
inline constexpr char kCrashSwitch[] = "-crash";
// One running copy per logon session holds this name (a named mutex on
// Windows, a lock file on Linux).
inline constexpr char kSingleInstanceName[] = "{D5AA0810-F024-40EC-823C-32B65E087BE5}";
inline constexpr char kAnotherInstanceText[] = "Another instance is currently running.";
inline constexpr char kErrorTitle[] = "Error";

// What the entry is started with.
struct ProgramStart {
  // The command line's elements after the program's own name.
  std::vector<std::string> arguments;
  // How the window is first shown: wWinMain's show command (Windows;
  // 1 is SW_SHOWNORMAL).
  int showCommand = 1;
  // main's, for the toolkit's own options (Linux; may be null).
  int* argc = nullptr;
  char*** argv = nullptr;
};

// main's arguments as the entry takes them.
ProgramStart ProgramStartOfMain(int* argc, char*** argv);

struct EntryHooks {
  // Told once the main window exists, before the catalogue is loaded.
  std::function<void(InstallerApp&, atl_web_core::MainWindow&)> windowCreated;
  // Told just before the main window is made, with the script object that
  // the page will call; the page calls what it returns instead (the start
  // benchmark times the calls there). Unset: the script object itself.
  std::function<IJsMethods&(IJsMethods&)> pageMethods;
};

// Crash handlers; the crash report for "-crash"; the single-instance lock;
// then the controller until its window closes. The process exit status: 0,
// or -1 when an error ended the program (shown in a box titled "Error").
int RunProgram(const ProgramStart& start, const EntryHooks& hooks = {});

// Whether any of the arguments (the program's name not among them) is the
// crash switch, exactly and case-sensitively.
bool HasCrashSwitch(const std::vector<std::string>& arguments);

// The crash report run: a statistics client of its own, a session under
// this machine's identifier, the crash event, then the client's end, which
// drains its queue. No lock, no window, no working folder.
void RunCrashReport();

}  // namespace bright_setup
