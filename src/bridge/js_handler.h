// The page's window.external: every user action on the page arrives here as
// a method of the table in js_methods.h and is mapped onto the part of the
// program that handles it: the selection of the catalogue model, the page
// flow (runs, pages, outcome), the links, the usage statistics and the
// antivirus detection. The controller owns all of these but the page flow
// and the links, and hands them over by reference; the catalogue and the
// installer arrive after the object is made.
//
// Made, called and destroyed on the user-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bridge/antivirus_detection.h"
#include "bridge/install_events.h"
#include "bridge/js_methods.h"
#include "bridge/links.h"
#include "bridge/page_flow.h"
#include "bridge/shell_opener.h"
#include "catalogue/VerInfo/verinfo.h"
#include "catalogue/catalogue_model.h"
#include "install/serial_installer.h"
#include "stats/usage_statistics.h"
#include "support/push_notificator.h"
#include "support/window_commands.h"

namespace bright_setup {

class JsHandler final : public IJsMethods, public IInstallEvents {
 public:
  // Everything handed in must outlive the object. model is the selection
  // the page works on until SetCatalogue hands over another.
  JsHandler(QuickKit::UsageStatistics& statistics, AntivirusDetection& detection,
            CatalogueModel& model, IShellOpener& shell);
  JsHandler(const JsHandler&) = delete;
  JsHandler& operator=(const JsHandler&) = delete;

  // The main window, once it exists: where Close, Minimize and
  // WindowIsReady go, and where notifications go. Both must outlive every
  // later call; null detaches.
  void Attach(UiDeck::IWindowCommands* window, UiDeck::IPushNotificator* notificator);

  // The catalogue has arrived: the page works on model from now on, and the
  // links read catalogue (null: none was loaded). model must outlive every
  // later call. The page is told (the attribute "catalogue", then
  // AreaAPI.CollectionChanged).
  void SetCatalogue(CatalogueModel& model, std::shared_ptr<const VerInfo> catalogue);
  // A run saved before a restart waits for the catalogue: the installing
  // page says it waits for the network (the attribute "catalogue" is
  // "waiting") until SetCatalogue. See PageFlow::WaitForNetwork.
  void WaitForNetwork(std::vector<std::int32_t> queue, std::function<void()> stopWaiting);
  // The installer, once made; it must outlive every later call.
  void SetInstaller(IInstaller* installer) { m_flow.SetInstaller(installer); }
  // The QR-code picture the page shows (the attribute "qrCode").
  void SetQrCodePath(std::string path) { m_qrCodePath = std::move(path); }

  // The page was loaded again (its web process died).
  void OnPageRestarted() { m_flow.OnPageRestarted(); }
  // The window is asked to close during a run: the page asks whether to
  // stop. See PageFlow::AskToStop.
  bool AskToStopInPage() { return m_flow.AskToStop(); }

  // IJsMethods.
  bool Close() override;
  bool Minimize() override;
  int IsCppConnected() override { return 1; }
  int GetInstallPercents() override { return m_flow.InstallPercent(); }
  std::string GetLanguage() override { return m_language; }
  std::string GetAreaCollection() override;
  std::string GetProductCollection() override;
  void CheckAreaById(const std::string& areaName) override;
  void UncheckAreaById(const std::string& areaName) override;
  void CheckProductById(const std::string& productName) override;
  void UncheckProductById(const std::string& productName) override;
  void OpenUrl(const std::string& urlId) override;
  std::string GetAttr(const std::string& attributeName) override;
  void StartInstall() override;
  void StopInstall() override;
  void WindowIsReady() override { m_flow.WindowIsReady(); }
  void SendOtherDevice(const std::string& email) override;
  void Share(const std::string& socialId) override;
  void SendShareMessage(const std::string& email, const std::string& message) override;
  void ReportIEVersion(const std::string& ieVersion) override;
  void UserClick(const std::string& clickId) override;
  void RetryInstall() override { m_flow.RetryRun(); }
  void OpenProductDownload(const std::string& productId) override;
  void InstallRest() override { m_flow.InstallRest(); }

  // IInstallEvents, from the message processor.
  std::uint32_t CurrentRun() const override { return m_flow.CurrentRun(); }
  void OnInstallPercent(std::int32_t percent) override { m_flow.OnInstallPercent(percent); }
  void OnInstallStatus(std::uint32_t run) override { m_flow.OnInstallStatus(run); }
  void OnInstallFinished(std::uint32_t run) override { m_flow.OnInstallFinished(run); }
  void ResumeAfterReboot() override;

 private:
  void SendStartReport();
  void SetCatalogueState(const char* state);

  QuickKit::UsageStatistics& m_statistics;
  AntivirusDetection& m_detection;
  CatalogueModel* m_model;
  UiDeck::IWindowCommands* m_window = nullptr;
  UiDeck::IPushNotificator* m_notificator = nullptr;
  // What the page is told of the catalogue: "loading" until it has
  // arrived, "waiting" while a saved run waits for the network, then
  // "ready", or "missing" when none could be loaded.
  std::string m_catalogueState = "loading";
  // The page's language, read once: the user's, when the page has a
  // dictionary for it, else "en".
  std::string m_language;
  CatalogueLinks m_links;
  PageFlow m_flow;
  std::string m_qrCodePath;
};

}  // namespace bright_setup
