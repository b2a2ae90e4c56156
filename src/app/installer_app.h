// The application controller: holds the program's state between the entry
// and the main window (the catalogue and its model, the installer, the
// usage statistics and the antivirus detection, the script object, the
// message processor, the QR-code picture), runs the start-up
// sequence, the message loop and the teardown. Portable: the main window
// (webhost/main_window.h) and the program's boxes (app/message_box.h)
// carry what differs per port.
//
// Made, run and destroyed on the user-interface thread, while the
// single-instance lock is held.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/antivirus_detection.h"
#include "bridge/js_handler.h"
#include "bridge/shell_opener.h"
#include "catalogue/VerInfo/verinfo.h"
#include "catalogue/catalogue_model.h"
#include "install/serial_installer.h"
#include "net/reconnect_prompt.h"
#include "stats/usage_statistics.h"
#include "support/cancel_flag.h"
#include "support/custom_message.h"
#include "support/thread.h"
#include "webhost/main_window.h"
#include "webhost/main_window_events.h"
#include "webhost/message_processor.h"

namespace bright_setup {

class InstallerApp;

// How long a saved run waits before it tries the catalogue again, after the
// attempt-th failure (0 the first): 5, 10, 20 and 40 s, then every minute.
std::chrono::milliseconds CatalogueRetryDelay(int attempt);

// Where the program's pieces are made; the tests hand in their own shell.
struct AppOptions {
  IShellOpener* shell = nullptr;  // null: the desktop's (ShellOpener)
  std::string programPath;        // what the logon entry starts; empty: this program
  // How the window is first shown: wWinMain's show command (Windows;
  // 1 is SW_SHOWNORMAL).
  int showCommand = 1;
  // For the test driver and the benchmark: told once the main window
  // exists, before the catalogue is loaded; and what the page calls in
  // place of the script object (see EntryHooks).
  std::function<void(InstallerApp&, atl_web_core::MainWindow&)> windowCreated;
  std::function<IJsMethods&(IJsMethods&)> pageMethods;
};

class InstallerApp final : public atl_web_core::IMainWindowEvents {
 public:
  explicit InstallerApp(AppOptions options = {});
  // Removes the working folder, then ends the installer (a run still going
  // is stopped and waited for; its saved state stays only when the session
  // ended).
  ~InstallerApp() override;
  InstallerApp(const InstallerApp&) = delete;
  InstallerApp& operator=(const InstallerApp&) = delete;

  // The start-up sequence, the message loop until the window closes, and
  // the window's teardown. Throws std::runtime_error with a text for the
  // user when the page cannot be shown at all.
  void Run();

  // IMainWindowEvents.
  void OnSessionEnding() override;
  void OnSessionEnded() override;
  void OnPageRestarted() override;
  bool OnCloseRequested() override;

 private:
  // The start-up downloads, on the loader's thread: the catalogue (for a
  // saved run again and again, until it comes or the wait is ended), then
  // the QR-code picture. What they bring is handed to the user-interface
  // thread (CatalogueArrived, StartUpDone).
  void LoadInBackground(QuickKit::WindowHandle owner, std::vector<std::int32_t> savedQueue);
  // User-interface thread: the selection on the catalogue and the page
  // told, the installer, and the saved run goes on.
  void CatalogueArrived(std::shared_ptr<const VerInfo> catalogue);
  // User-interface thread: the QR code, and the page told.
  void StartUpDone(std::string qrCodePath);
  // Loader's thread: the picture's path in the working folder, or "".
  std::string FetchQrCode(QuickKit::WindowHandle owner, const VerInfo& catalogue);
  // The downloaded QR-code picture, else the one the layout carries.
  std::string GetQrCodePath() const;
  void TearDownWindow();
  // The reconnect prompt's way to the user-interface thread, from any
  // thread: false once the window is going.
  bool PostToUiThread(std::function<void()> task);

  AppOptions m_options;
  std::unique_ptr<IShellOpener> m_ownShell;
  std::unique_ptr<UiDeck::MessageProcessor> m_messageProcessor;
  std::unique_ptr<QuickKit::UiThreadReconnectPrompt> m_prompt;
  // What the installer's thread posts through; revoked before the window
  // goes.
  std::shared_ptr<UiDeck::RevocablePoster> m_poster;
  std::unique_ptr<CatalogueModel> m_model;
  // The run's one catalogue, read by the product build, the QR-code lookup
  // and the script object's links; null until it has arrived, and when none
  // was loaded.
  std::shared_ptr<const VerInfo> m_catalogue;
  std::string m_qrCodePath;
  std::unique_ptr<SerialInstaller> m_installer;
  // Made with the script object and ended after it, the detection before
  // the statistics (their session end and drain).
  std::unique_ptr<QuickKit::UsageStatistics> m_statistics;
  std::unique_ptr<AntivirusDetection> m_detection;
  std::unique_ptr<JsHandler> m_jsHandler;
  std::unique_ptr<atl_web_core::MainWindow> m_window;
  // The start-up downloads' thread and its stop: set and joined before the
  // window goes. A user's Stop of a saved run that waits sets it too.
  std::shared_ptr<QuickKit::CancelFlag> m_loadCancel;
  std::unique_ptr<QuickKit::Thread> m_loader;
  bool m_savedRun = false;  // a run saved before a restart waits to go on
  // The window as other threads reach it (PostToUiThread): cleared, under
  // the lock, before the window goes.
  std::mutex m_uiTaskLock;
  atl_web_core::MainWindow* m_uiTaskWindow = nullptr;
  bool m_sessionEnding = false;
  bool m_sessionEnded = false;  // torn down within WM_ENDSESSION (OnSessionEnded)
};

}  // namespace bright_setup
