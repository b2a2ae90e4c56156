// The page's way through its pages: where the program sends the page when a
// run starts, goes on after a restart or ends; what a page loaded again
// after its web process died is given back; and the last run's outcome
// that the last page shows. The script object forwards the page's calls
// and the installer's events here; the page is reached through its
// notifier and the window through its commands, the installer through
// IInstaller. Knows nothing of the statistics.
//
// Made, called and destroyed on the user-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bridge/page_contract.h"  // page numbers and attribute names
#include "install/serial_installer.h"
#include "support/push_notificator.h"
#include "support/window_commands.h"

namespace bright_setup {

class PageFlow {
 public:
  PageFlow() = default;
  PageFlow(const PageFlow&) = delete;
  PageFlow& operator=(const PageFlow&) = delete;

  // The main window and its page notifier, once they exist. Both must
  // outlive every later call; null detaches.
  void Attach(UiDeck::IWindowCommands* window, UiDeck::IPushNotificator* notificator);
  // The installer, once made; it must outlive every later call. Until then
  // no run starts.
  void SetInstaller(IInstaller* installer) { m_installer = installer; }
  IInstaller* Installer() const { return m_installer; }

  // Starts a run of these products and sends the page to its installing
  // page. False when nothing is chosen, there is no installer or a run is
  // going on (nothing changes), and when the installer could not start
  // it: the page is then sent to its last page with every product failed
  // to start.
  bool StartRun(const std::vector<std::int32_t>& products);
  // Runs again the products that failed in the last run; nothing after a
  // stopped run or one without failures.
  void RetryRun();
  // After a stopped run: runs what it left, the products it did not reach
  // and those that failed, in their order. Nothing after a run that was
  // not stopped (that is RetryRun's), or when nothing is left.
  void InstallRest();
  // Asks a run in progress to stop; false, doing nothing, when none runs.
  bool StopRun();
  // The run saved before a restart goes on: the page is sent to its
  // installing page and the installer resumes; when its worker cannot be
  // made, the page goes on to its last page, the saved products failed to
  // start. False, doing nothing, when there is no installer or a run is
  // going on.
  bool ResumeRun();

  // A run saved before a restart waits for the catalogue (the network is
  // not up yet): the page is sent to its installing page, which waits there.
  // stopWaiting is called when the user stops the waiting run (not when the
  // window closes: the run then stays saved for the next logon). The
  // waiting ends with ResumeRun, or with a stop.
  void WaitForNetwork(std::vector<std::int32_t> queue, std::function<void()> stopWaiting);
  bool IsWaitingForNetwork() const { return m_waiting; }
  // The user's Stop: asks a run in progress to stop, or ends a run that
  // waits for the network (the last page then says it was stopped). False,
  // doing nothing, when neither.
  bool StopByUser();

  // The system asks to close the window: during a run (or a saved run's
  // wait for the network) a page that is up asks whether to stop
  // (ClientAPI.ConfirmStop) and true is returned, the window staying open.
  // False, telling the page nothing, when no run goes on or the page has
  // not called WindowIsReady since it last loaded.
  bool AskToStop();

  // The user accepted the licence and went on: a page loaded again later
  // is sent back past the licence, to the areas.
  void OnLicenceAccepted() { m_continued = true; }
  // The page was loaded again (its web process died): the next
  // WindowIsReady gives it back the page and state the program holds.
  void OnPageRestarted() {
    m_pageRestarted = true;
    m_pageReady = false;
  }
  // The page has loaded: it is sent where the program is (after a restart
  // of its web process, or to the installing page of a resumed run), told
  // to read the QR code, and the window is shown.
  void WindowIsReady();

  std::int32_t InstallPercent() const { return m_installPercent; }
  // The outcome document of the last run that ended ("none" before one).
  std::string OutcomeDocument() const;
  // What the run shown is doing now: a saved run that waits for the network
  // (all its products queued), else the installer's latest run (run 0, no
  // products, before the first).
  RunStatus CurrentStatus() const;

  // The installer's events, from the message processor.
  std::uint32_t CurrentRun() const;
  void OnInstallPercent(std::int32_t percent);
  void OnInstallStatus(std::uint32_t run);
  void OnInstallFinished(std::uint32_t run);

 private:
  bool Notify(const char* api, const char* method, const std::string& text);
  bool Notify(const char* api, const char* method, int number);
  void RestorePage();
  // A run whose worker could not be made ends at once on the last page,
  // every product failed to start.
  void EndUnstarted(const std::vector<std::int32_t>& products);

  UiDeck::IWindowCommands* m_window = nullptr;
  UiDeck::IPushNotificator* m_notificator = nullptr;
  IInstaller* m_installer = nullptr;
  std::int32_t m_installPercent = 0;
  // The last run that ended, for the page's last page; empty before.
  std::optional<RunOutcome> m_outcome;
  bool m_resumed = false;
  // A saved run waits for the network: its queue, and what ends the wait.
  bool m_waiting = false;
  std::vector<std::int32_t> m_waitingQueue;
  std::function<void()> m_stopWaiting;
  bool m_continued = false;  // this page's user went past the licence
  bool m_pageRestarted = false;
  bool m_pageReady = false;  // the page has called WindowIsReady since it loaded
};

}  // namespace bright_setup
