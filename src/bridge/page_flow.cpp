#include "bridge/page_flow.h"

#include <utility>

#include "bridge/install_outcome.h"
#include "bridge/ui_documents.h"

namespace bright_setup {

void PageFlow::Attach(UiDeck::IWindowCommands* window, UiDeck::IPushNotificator* notificator) {
  m_window = window;
  m_notificator = notificator;
}

bool PageFlow::Notify(const char* api, const char* method, const std::string& text) {
  return m_notificator != nullptr && m_notificator->Notify(api, method, text);
}

bool PageFlow::Notify(const char* api, const char* method, int number) {
  return m_notificator != nullptr && m_notificator->Notify(api, method, number);
}

bool PageFlow::StartRun(const std::vector<std::int32_t>& products) {
  // Nothing chosen is no run: an empty queue would end at once on a last
  // page that says the protection is ready.
  if (products.empty() || m_installer == nullptr || m_installer->IsRunning()) return false;
  // The installing page reads the percentage as it opens: a new run starts
  // at 0, not where the run before ended ("Try again" after 100 %).
  m_installPercent = 0;
  Notify(UiDeck::kClientApi, UiDeck::kGoToPage, kInstallingPage);
  if (m_installer->StartInstallation(products) == 0) {
    EndUnstarted(products);
    return false;
  }
  return true;
}

void PageFlow::EndUnstarted(const std::vector<std::int32_t>& products) {
  // No worker could be made: the page must not wait on the installing
  // page for an end that never comes.
  RunOutcome outcome;
  for (std::int32_t index : products)
    outcome.products.push_back({index, ProductResult::StartFailed});
  m_outcome = std::move(outcome);
  m_resumed = false;
  Notify(UiDeck::kClientApi, UiDeck::kChangedAttr, kInstallOutcomeAttr);
  Notify(UiDeck::kClientApi, UiDeck::kGoToPage, kDonePage);
}

void PageFlow::RetryRun() {
  if (!m_outcome || m_outcome->stopped) return;
  const std::vector<std::int32_t> failed = FailedProducts(*m_outcome);
  if (failed.empty()) return;
  StartRun(failed);
}

void PageFlow::InstallRest() {
  if (!m_outcome || !m_outcome->stopped) return;
  const std::vector<std::int32_t> rest = RestProducts(*m_outcome);
  if (rest.empty()) return;
  StartRun(rest);
}

bool PageFlow::StopRun() {
  if (m_installer == nullptr || !m_installer->IsRunning()) return false;
  m_installer->RequestStop();
  return true;
}

bool PageFlow::ResumeRun() {
  if (m_installer == nullptr || m_installer->IsRunning()) return false;
  m_installPercent = 0;
  Notify(UiDeck::kClientApi, UiDeck::kGoToPage, kInstallingPage);
  m_resumed = true;
  m_waiting = false;
  m_stopWaiting = nullptr;
  m_waitingQueue.clear();
  // The saved queue is read before the installer takes it, for the last
  // page of a resume whose worker cannot be made.
  const std::vector<std::int32_t> saved = m_installer->SavedQueue();
  if (m_installer->ResumeInstallation() == 0) EndUnstarted(saved);
  return true;
}

void PageFlow::WaitForNetwork(std::vector<std::int32_t> queue, std::function<void()> stopWaiting) {
  m_waiting = true;
  m_resumed = true;
  m_waitingQueue = std::move(queue);
  m_stopWaiting = std::move(stopWaiting);
  m_installPercent = 0;
  Notify(UiDeck::kClientApi, UiDeck::kGoToPage, kInstallingPage);
  Notify(UiDeck::kClientApi, UiDeck::kChangedAttr, kInstallStatusAttr);
}

bool PageFlow::StopByUser() {
  if (StopRun()) return true;
  if (!m_waiting) return false;
  m_waiting = false;
  m_resumed = false;
  const std::function<void()> stopWaiting = std::move(m_stopWaiting);
  m_stopWaiting = nullptr;
  if (stopWaiting) stopWaiting();
  // Ended as a stop ends a run: nothing of the saved queue was done.
  RunOutcome outcome;
  outcome.stopped = true;
  for (std::int32_t index : m_waitingQueue)
    outcome.products.push_back({index, ProductResult::NotRun});
  m_waitingQueue.clear();
  m_outcome = std::move(outcome);
  Notify(UiDeck::kClientApi, UiDeck::kChangedAttr, kInstallOutcomeAttr);
  Notify(UiDeck::kClientApi, UiDeck::kGoToPage, kDonePage);
  return true;
}

bool PageFlow::AskToStop() {
  const bool running = m_waiting || (m_installer != nullptr && m_installer->IsRunning());
  if (!running || !m_pageReady || m_notificator == nullptr) return false;
  return m_notificator->Notify(UiDeck::kClientApi, UiDeck::kConfirmStop);
}

void PageFlow::WindowIsReady() {
  if (m_pageRestarted) {
    m_pageRestarted = false;
    RestorePage();
  } else if (m_resumed) {
    Notify(UiDeck::kClientApi, UiDeck::kGoToPage, kInstallingPage);
  } else if (!m_pageReady && m_outcome) {
    // A resumed run that ended before the page was ready: what the page
    // was told meanwhile came before it could follow it.
    Notify(UiDeck::kClientApi, UiDeck::kChangedAttr, kInstallOutcomeAttr);
    Notify(UiDeck::kClientApi, UiDeck::kGoToPage, kDonePage);
  }
  m_pageReady = true;
  Notify(UiDeck::kClientApi, UiDeck::kChangedAttr, kQrCodeAttr);
  if (m_window != nullptr) m_window->Show();
}

void PageFlow::RestorePage() {
  if (m_waiting || (m_installer != nullptr && m_installer->IsRunning())) {
    Notify(UiDeck::kClientApi, UiDeck::kGoToPage, kInstallingPage);
    Notify(UiDeck::kClientApi, UiDeck::kChangedAttr, kInstallPercentsAttr);
    Notify(UiDeck::kClientApi, UiDeck::kChangedAttr, kInstallStatusAttr);
  } else if (m_outcome) {
    Notify(UiDeck::kClientApi, UiDeck::kChangedAttr, kInstallOutcomeAttr);
    Notify(UiDeck::kClientApi, UiDeck::kGoToPage, kDonePage);
  } else if (m_continued) {
    // The areas page reads the selection the program holds.
    Notify(UiDeck::kClientApi, UiDeck::kGoToPage, kAreasPage);
  }
}

std::string PageFlow::OutcomeDocument() const {
  return InstallOutcomeDocument(m_outcome ? &*m_outcome : nullptr);
}

std::uint32_t PageFlow::CurrentRun() const {
  return m_installer != nullptr ? m_installer->CurrentRun() : 0;
}

RunStatus PageFlow::CurrentStatus() const {
  if (m_waiting) {
    RunStatus status;
    for (std::int32_t index : m_waitingQueue) status.products.push_back({index});
    status.waiting = RunWait::Network;
    return status;
  }
  return m_installer != nullptr ? m_installer->GetRunStatus() : RunStatus{};
}

void PageFlow::OnInstallStatus(std::uint32_t run) {
  if (run != CurrentRun()) return;
  Notify(UiDeck::kClientApi, UiDeck::kChangedAttr, kInstallStatusAttr);
}

void PageFlow::OnInstallPercent(std::int32_t percent) {
  m_installPercent = percent;
  Notify(UiDeck::kClientApi, UiDeck::kChangedAttr, kInstallPercentsAttr);
}

void PageFlow::OnInstallFinished(std::uint32_t run) {
  RunOutcome outcome;
  if (m_installer == nullptr || !m_installer->GetOutcome(run, &outcome)) return;
  m_outcome = std::move(outcome);
  m_resumed = false;
  Notify(UiDeck::kClientApi, UiDeck::kChangedAttr, kInstallOutcomeAttr);
  Notify(UiDeck::kClientApi, UiDeck::kGoToPage, kDonePage);
}

}  // namespace bright_setup
