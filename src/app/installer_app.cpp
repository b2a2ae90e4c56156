#include "app/installer_app.h"

#include <filesystem>
#include <stdexcept>
#include <utility>

#include "app/local_folders.h"
#include "app/message_box.h"
#include "app/working_folder.h"
#include "catalogue/catalogue_download.h"
#include "install/installer_state.h"
#include "net/internet.h"
#include "net/native_file.h"
#include "net/seq_stream.h"
#include "support/config.h"
#include "support/paths.h"
#include "support/program_path.h"

namespace bright_setup {
namespace {

constexpr char kQrCodeKey[] = "SHARING_qrcode";
constexpr char kQrCodeFile[] = "qrCode.png";
// The picture the layout carries, for a catalogue without one.
constexpr char kPackagedQrCode[] = "layout/external/qrCode.png";

}  // namespace

InstallerApp::InstallerApp(AppOptions options)
    : m_options(std::move(options)),
      m_model(std::make_unique<CatalogueModel>(std::vector<CatalogueProduct>{}, nullptr)) {
  m_model->InitSelection();
  if (m_options.shell == nullptr) {
    m_ownShell = std::make_unique<ShellOpener>();
    m_options.shell = m_ownShell.get();
  }
  if (m_options.programPath.empty()) m_options.programPath = QuickKit::GetProgramPath();
}

InstallerApp::~InstallerApp() {
  // Normally done at the end of Run; here when Run stopped half-way.
  TearDownWindow();
  // The working folder goes first: a run still going is then cut off from
  // its downloads before the installer is ended.
  QuickKit::RemoveWorkingFolder();
  m_qrCodePath.clear();
  m_catalogue.reset();
  m_messageProcessor.reset();
  // Stops a run and waits for it; clears its saved state and logon entry
  // unless the session is ending.
  m_installer.reset();
  // The thread may have made the folder again for a download in between.
  QuickKit::RemoveWorkingFolder();
  m_prompt.reset();
  m_model.reset();
}

void InstallerApp::Run() {
  // 1. The message processor, which learns the script object below.
  m_messageProcessor = std::make_unique<UiDeck::MessageProcessor>();

  // 2. The page, unpacked into the working folder.
  const QuickKit::ExtractedLayout layout = QuickKit::ExtractLayout();
  if (FAILED(layout.result)) throw std::runtime_error(layout.failure);
  atl_web_core::MainWindowParams params;
  params.title = QuickKit::kProgramTitle;
  params.startPage = layout.startPage;
  params.layoutFolder =
      QuickKit::PathToUtf8(QuickKit::PathFromUtf8(layout.startPage).parent_path().parent_path());
  params.showCommand = m_options.showCommand;

  // The reconnect prompt: a dialog on this thread, whichever thread asks,
  // owned by the main window while it lives.
  m_prompt = std::make_unique<QuickKit::UiThreadReconnectPrompt>(
      [this](std::function<void()> task) { return PostToUiThread(std::move(task)); },
      [this](QuickKit::WindowHandle owner, const std::string& text, const std::string& title) {
        const bool ownerLives = m_window != nullptr && owner == m_window->Handle();
        return ShowYesNo(ownerLives ? owner : nullptr, text, title);
      },
      [this](QuickKit::WindowHandle) {
        PostToUiThread([this] {
          if (m_window != nullptr) m_window->Close();
        });
      });

  // 3-7. The script object and the main window that shows it to the page.
  // The statistics' sender thread starts here.
  m_statistics = std::make_unique<QuickKit::UsageStatistics>();
  m_detection = std::make_unique<AntivirusDetection>(*m_statistics);
  m_jsHandler =
      std::make_unique<JsHandler>(*m_statistics, *m_detection, *m_model, *m_options.shell);
  m_jsHandler->SetQrCodePath(GetQrCodePath());
  IJsMethods& page = m_options.pageMethods ? m_options.pageMethods(*m_jsHandler) : *m_jsHandler;
  std::string error;
  m_window = atl_web_core::MainWindow::Create(params, page, this, &error);
  if (m_window == nullptr) throw std::runtime_error("The window cannot be shown: " + error);
  {
    const std::lock_guard<std::mutex> guard(m_uiTaskLock);
    m_uiTaskWindow = m_window.get();
  }
  if (m_options.windowCreated) m_options.windowCreated(*this, *m_window);
  m_jsHandler->Attach(m_window.get(), m_window.get());
  m_messageProcessor->SetHandler(m_jsHandler.get());
  m_window->SetCustomMessageHandler(UiDeck::CustomMessageHandlerFor(m_messageProcessor.get()));
  m_poster = std::make_shared<UiDeck::RevocablePoster>(&m_window->CustomMessages());
  const QuickKit::WindowHandle owner = m_window->Handle();

  // 8-10. The catalogue, the selection, the QR code and the installer.
  LoadCatalogue(owner);
  m_installer = std::make_unique<SerialInstaller>(
      m_model->Products(), [] { return QuickKit::GetWorkingFolder(); },
      [] { return QuickKit::PathToUtf8(QuickKit::DownloadCacheFolder()); }, m_poster,
      m_options.programPath, m_prompt.get(), owner);
  m_jsHandler->SetInstaller(m_installer.get());

  // 11. A run that a restart interrupted goes on as soon as the loop runs.
  if (!LoadState().queue.empty()) m_poster->PostCustomMessage(UiDeck::kInstallResume, 0);

  // 12-13.
  m_window->Run();
  TearDownWindow();
}

void InstallerApp::LoadCatalogue(QuickKit::WindowHandle owner) {
  // One download, parsed once: the product list, the QR-code lookup and
  // the links read the same catalogue.
  m_catalogue = DownloadSharedCatalogue(owner, *m_prompt);
  std::vector<CatalogueProduct> products;
  BuildCatalogueProducts(m_catalogue.get(), CatalogueLanguage(), products);
  auto model = std::make_unique<CatalogueModel>(std::move(products), m_window.get());
  model->InitSelection();
  // The page works on the new model before the empty one of the start
  // goes.
  m_jsHandler->SetCatalogue(*model, m_catalogue);
  m_model = std::move(model);
  if (m_catalogue != nullptr) {
    FetchQrCode(owner);
    m_jsHandler->SetQrCodePath(GetQrCodePath());
  }
}

void InstallerApp::FetchQrCode(QuickKit::WindowHandle owner) {
  std::string url;
  if (m_catalogue == nullptr ||
      !FindCatalogueValue(*m_catalogue, kQrCodeKey, CatalogueLanguage(), url)) {
    return;
  }
  QuickKit::InternetSession session;
  QuickKit::InternetStream stream;
  if (FAILED(QuickKit::OpenWithReconnectPrompt(url, owner, &session, &stream, *m_prompt))) return;
  std::string path;
  try {
    path = QuickKit::GetWorkingFolder() + kQrCodeFile;
  } catch (const std::exception&) {
    return;
  }
  QuickKit::ScopedNativeFile file;
  if (FAILED(QuickKit::CreateFreshFile(path, &file))) return;
  QuickKit::WinFileAsSeqStream target(file.Get());
  // Only a whole picture is shown; a cut one leaves the packaged picture.
  if (SUCCEEDED(QuickKit::CopyStream(&stream, nullptr, &target, QuickKit::kUnknownTotal,
                                     QuickKit::kSmallDownloadLimit))) {
    m_qrCodePath = path;
  }
}

std::string InstallerApp::GetQrCodePath() const {
  if (!m_qrCodePath.empty()) return m_qrCodePath;
  try {
    return QuickKit::PathToUtf8(
        (QuickKit::PathFromUtf8(QuickKit::GetWorkingFolder()) / kPackagedQrCode).make_preferred());
  } catch (const std::exception&) {
    return {};
  }
}

void InstallerApp::OnSessionEnding() {
  m_sessionEnding = true;
  // A run in progress stays saved, with its logon entry, and goes on at
  // the next logon.
  if (m_installer != nullptr) m_installer->KeepRunForNextLogon();
}

void InstallerApp::OnPageRestarted() {
  if (m_jsHandler != nullptr) m_jsHandler->OnPageRestarted();
}

bool InstallerApp::PostToUiThread(std::function<void()> task) {
  const std::lock_guard<std::mutex> guard(m_uiTaskLock);
  return m_uiTaskWindow != nullptr && m_uiTaskWindow->PostToUiThread(std::move(task));
}

void InstallerApp::TearDownWindow() {
  // Nothing reaches the window from here on: no post, no prompt, no task.
  if (m_poster != nullptr) m_poster->Revoke();
  if (m_prompt != nullptr) m_prompt->Cancel();
  {
    const std::lock_guard<std::mutex> guard(m_uiTaskLock);
    m_uiTaskWindow = nullptr;
  }
  if (m_window != nullptr) {
    m_window->SetCustomMessageHandler(nullptr);
    if (m_jsHandler != nullptr) m_jsHandler->Attach(nullptr, nullptr);
    m_window.reset();
  }
  // Once the window is gone: the script object, then the detection (asked
  // to stop, then joined), then the statistics, which end their session and
  // drain (at most 10 s).
  m_jsHandler.reset();
  m_detection.reset();
  m_statistics.reset();
}

}  // namespace bright_setup
