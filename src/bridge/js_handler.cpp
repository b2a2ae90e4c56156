/*
 * Answers the page's calls on the user-interface thread by handing each one to the part that owns
 * it: selection goes to the catalogue model, links and sharing to the link object, installation
 * runs to m_flow, and clicks and actions to the usage statistics. Attributes are text documents
 * built on each GetAttr. Until Attach gives it a window and a notificator, window calls return
 * false and no change notices are sent.
 */
#include "bridge/js_handler.h"

#include <chrono>
#include <utility>
#include <vector>

#include "bridge/install_outcome.h"
#include "bridge/page_language.h"
#include "bridge/statistics_reports.h"
#include "bridge/ui_documents.h"
#include "inspect/machine_identifier.h"
#include "support/resources.h"

namespace bright_setup {
namespace {

// Empty when the resource cannot be loaded or has no data.
std::string EmbeddedDocument(int resourceId) {
  QuickKit::RcData data;
  if (FAILED(QuickKit::LoadRcData(resourceId, &data)) || data.data == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(data.data), data.size);
}

}  // namespace

// The model is held by pointer so that SetCatalogue can replace it later.
JsHandler::JsHandler(QuickKit::UsageStatistics& statistics, AntivirusDetection& detection,
                     CatalogueModel& model, IShellOpener& shell)
    : m_statistics(statistics),
      m_detection(detection),
      m_model(&model),
      m_language(UserPageLanguage()),
      m_links(CatalogueLanguage(), shell) {}

void JsHandler::Attach(UiDeck::IWindowCommands* window, UiDeck::IPushNotificator* notificator) {
  m_window = window;
  m_notificator = notificator;
  m_flow.Attach(window, notificator);
}

void JsHandler::SetCatalogue(CatalogueModel& model, std::shared_ptr<const VerInfo> catalogue) {
  m_model = &model;
  const bool loaded = catalogue != nullptr;
  m_links.SetCatalogue(std::move(catalogue));
  // "missing" when no catalogue could be had; the page learns of it through SetCatalogueState's
  // notice.
  SetCatalogueState(loaded ? "ready" : "missing");
  // The page may have read the empty collection of the start.
  if (m_notificator != nullptr) m_notificator->Notify(UiDeck::kAreaApi, UiDeck::kCollectionChanged);
}

void JsHandler::WaitForNetwork(std::vector<std::int32_t> queue, std::function<void()> stopWaiting) {
  // The state changes before the flow takes the queue, so the page shows "waiting" while the
  // network is awaited.
  SetCatalogueState("waiting");
  m_flow.WaitForNetwork(std::move(queue), std::move(stopWaiting));
}

void JsHandler::SetCatalogueState(const char* state) {
  // Compares text, not pointers; an unchanged state sends no notice, so repeated calls do not make
  // the page reload the attribute.
  if (m_catalogueState == state) return;
  m_catalogueState = state;
  if (m_notificator != nullptr)
    m_notificator->Notify(UiDeck::kClientApi, UiDeck::kChangedAttr, kCatalogueAttr);
}

bool JsHandler::Close() {
  // The user's own close ends a run for good: stopped, its saved state and
  // logon entry cleared by the installer as the run ends.
  m_flow.StopRun();
  // The run is stopped even when no window is attached to close, in which case the call returns
  // false.
  return m_window != nullptr && m_window->Close();
}

bool JsHandler::Minimize() { return m_window != nullptr && m_window->Minimize(); }

std::string JsHandler::GetAreaCollection() {
  return AreaCollectionDocument(m_model->AreaSnapshot());
}

std::string JsHandler::GetProductCollection() {
  return ProductCollectionDocument(m_model->ProductSnapshot());
}

void JsHandler::CheckAreaById(const std::string& areaName) { m_model->CheckAreaById(areaName); }

void JsHandler::UncheckAreaById(const std::string& areaName) { m_model->UncheckAreaById(areaName); }

void JsHandler::CheckProductById(const std::string& productName) {
  m_model->CheckProductById(productName);
}

void JsHandler::UncheckProductById(const std::string& productName) {
  m_model->UncheckProductById(productName);
}

void JsHandler::OpenUrl(const std::string& urlId) {
  m_links.OpenLink(urlId);
  m_statistics.ReportExternalLink(urlId);
}

void JsHandler::OpenProductDownload(const std::string& productId) {
  m_links.OpenProductDownload(productId);
}

// Each attribute is read anew on every call; an unknown name gives an empty string.
std::string JsHandler::GetAttr(const std::string& attributeName) {
  if (attributeName == kEulaAttr) return EmbeddedDocument(QuickKit::kLicenceResourceId);
  if (attributeName == kShareLinkAttr) return m_links.GetSharingValue("link");
  if (attributeName == kUserManualAttr) return EmbeddedDocument(QuickKit::kManualResourceId);
  if (attributeName == kQrCodeAttr) return m_qrCodePath;
  if (attributeName == kInstallOutcomeAttr) return m_flow.OutcomeDocument();
  if (attributeName == kCatalogueAttr) return m_catalogueState;
  if (attributeName == kInstallStatusAttr) {
    // Product names come from the link object, and the retry seconds are counted from the moment
    // of this call.
    return InstallStatusDocument(
        m_flow.CurrentStatus(), [this](std::int32_t index) { return m_links.ProductName(index); },
        std::chrono::steady_clock::now());
  }
  return {};
}

void JsHandler::StartInstall() {
  // Only a run that actually started is reported.
  if (m_flow.StartRun(m_model->SelectedProducts())) SendStartReport();
}

void JsHandler::SendStartReport() {
  std::vector<ProductState> fromAreas;
  // RecomputeProducts fills fromAreas, which ProductSettings reads beside the model's own product
  // states.
  m_model->RecomputeProducts(fromAreas);
  const IInstaller* installer = m_flow.Installer();
  m_statistics.ReportInstallStart(
      AreaSettings(m_model->AreaSnapshot()),
      ProductSettings(m_model->ProductStates(), fromAreas, [installer](std::int32_t index) {
        // With no installer, every product is reported as not installed.
        return installer != nullptr && installer->IsInstalled(index);
      }));
}

void JsHandler::StopInstall() {
  // Also ends a saved run that waits for the network; Close does not.
  m_flow.StopByUser();
  m_statistics.ReportRuntime("StopInstall");
}

void JsHandler::SendOtherDevice(const std::string& email) {
  m_links.SendOtherDevice(email);
  m_statistics.ReportProtectAnotherDevice();
}

void JsHandler::Share(const std::string& socialId) {
  m_links.OpenShareTarget(socialId);
  m_statistics.ReportShare(socialId);
}

void JsHandler::SendShareMessage(const std::string& email, const std::string& message) {
  m_links.SendShareMessage(email, message);
  m_statistics.ReportShare("email");
}

void JsHandler::ReportIEVersion(const std::string& ieVersion) {
  m_statistics.ReportIeVersion(ieVersion);
}

void JsHandler::UserClick(const std::string& clickId) {
  // The machine identifier reads the hardware: it is computed on the
  // statistics' own thread, never here. Only the first "continueClicked"
  // of the process starts the statistics, and so the detection.
  const bool started =
      m_statistics.ReportUserClick(clickId, [] { return QuickKit::MachineIdentifier(); });
  // True only for the first acceptance, so the flow and the detection start once per process.
  if (started) {
    m_flow.OnLicenceAccepted();
    m_detection.Start();
  }
}

void JsHandler::ResumeAfterReboot() {
  // Only a run that did resume is reported.
  if (m_flow.ResumeRun()) m_statistics.ReportRuntime("AfterRebootStart");
}

}  // namespace bright_setup
