#include <windows.h>

#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "app/crash_handlers.h"
#include "app/program_entry.h"
#include "stats/usage_statistics.h"
#include "support/text.h"

namespace bright_setup {
namespace {

// Built when the handlers are installed, so that a handler allocates
// nothing: a crash may come while another thread holds the heap's lock,
// and the handler must not wait for it. The handlers only read the path
// and hand the command line to CreateProcessW, which may write to it.
std::wstring g_programPath;
std::vector<wchar_t> g_commandLine;  // "path" -crash, with its terminator
// The first crash relaunches; a second one on another thread meanwhile
// does not share the command line.
LONG g_launched = 0;

void LaunchCrashReporter() {
  if (g_commandLine.empty() || ::InterlockedExchange(&g_launched, 1) != 0) return;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (::CreateProcessW(g_programPath.c_str(), g_commandLine.data(), nullptr, nullptr, FALSE, 0,
                       nullptr, nullptr, &startup, &info)) {
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
  }
}

// Before the user has accepted the licence terms the system's own crash
// handling follows; after, a fresh copy reports the crash and this one ends.
LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS*) {
  if (!QuickKit::StatisticsEnabled.load()) return EXCEPTION_CONTINUE_SEARCH;
  LaunchCrashReporter();
  return EXCEPTION_EXECUTE_HANDLER;
}

void OnTerminate() {
  if (!QuickKit::StatisticsEnabled.load()) return;  // the runtime aborts
  LaunchCrashReporter();
  // No static destructors: other threads may still be using what they
  // would destroy, and a crash there would report a second time.
  std::_Exit(-1);
}

}  // namespace

void InstallCrashHandlers(const std::string& programPath) {
  g_programPath = QuickKit::Utf8ToWide(programPath);
  const std::wstring commandLine =
      L"\"" + g_programPath + L"\" " + QuickKit::Utf8ToWide(kCrashSwitch);
  g_commandLine.assign(commandLine.begin(), commandLine.end());
  g_commandLine.push_back(L'\0');
  ::SetUnhandledExceptionFilter(&OnUnhandledException);
  std::set_terminate(&OnTerminate);
}

}  // namespace bright_setup
