#include "app/installer_app.h"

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
#include "support/files.h"
#include "support/program_path.h"

namespace bright_setup {
namespace {

constexpr char kQrCodeKey[] = "SHARING_qrcode";
constexpr char kQrCodeFile[] = "qrCode.png";
// The picture the layout carries, for a catalogue without one.
constexpr char kPackagedQrCode[] = "layout/external/qrCode.png";

// The thread of the start-up downloads.
class StartUpLoader final : public QuickKit::Thread {
 public:
  explicit StartUpLoader(std::function<void()> body) : m_body(std::move(body)) {}
  ~StartUpLoader() override { Join(); }

 protected:
  std::uint32_t Run() override {
    m_body();
    return 0;
  }

 private:
  std::function<void()> m_body;
};

// The prompt of a saved run's catalogue: nobody is asked, nothing closes.
class QuietPrompt final : public QuickKit::IReconnectPrompt {
 public:
  Answer Ask(QuickKit::WindowHandle, const std::string&, const std::string&) override {
    return Answer::No;
  }
  void PostClose(QuickKit::WindowHandle) override {}
};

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
  // No thread is left that could ask for a dialog.
  if (m_prompt != nullptr) QuickKit::SetSystemDialogRunner(nullptr);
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
  params.layoutFolder = QuickKit::ParentPath(QuickKit::ParentPath(layout.startPage));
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
  // The network's own dialogs (proxy credentials) go the same way, and end
  // with it at shutdown.
  QuickKit::SetSystemDialogRunner([prompt = m_prompt.get()](std::function<void()> dialog) {
    return prompt->RunDialog(std::move(dialog));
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

  // 8-11. The catalogue, the selection, the installer, a run that a
  // restart interrupted and the QR code, in this order, while the loop runs: the
  // downloads on the loader's thread, the rest handed to this thread. Until
  // then the page works on the empty catalogue of the start.
  InstallerState saved = LoadState();
  m_savedRun = !saved.queue.empty();
  m_loadCancel = std::make_shared<QuickKit::CancelFlag>();
  m_loader =
      std::make_unique<StartUpLoader>([this, owner, queue = std::move(saved.queue)]() mutable {
        LoadInBackground(owner, std::move(queue));
      });
  if (!m_loader->Start()) LoadInBackground(owner, {});  // no thread: here, as before

  // 12-13.
  m_window->Run();
  TearDownWindow();
}

std::chrono::milliseconds CatalogueRetryDelay(int attempt) {
  static constexpr int kSeconds[] = {5, 10, 20, 40};
  if (attempt >= 0 && attempt < 4) return std::chrono::seconds(kSeconds[attempt]);
  return std::chrono::seconds(60);
}

void InstallerApp::LoadInBackground(QuickKit::WindowHandle owner,
                                    std::vector<std::int32_t> savedQueue) {
  const std::shared_ptr<QuickKit::CancelFlag> cancel = m_loadCancel;
  // A saved run asks nobody to reconnect: it waits in the page and tries
  // again, so that a logon before the network is up loses nothing. A fresh
  // start keeps the prompt's rules.
  QuietPrompt quiet;
  QuickKit::IReconnectPrompt& prompt =
      savedQueue.empty() ? static_cast<QuickKit::IReconnectPrompt&>(*m_prompt) : quiet;
  std::shared_ptr<const VerInfo> catalogue;
  for (int attempt = 0;; ++attempt) {
    catalogue = DownloadSharedCatalogue(owner, prompt, cancel);
    if (catalogue != nullptr || savedQueue.empty() || cancel->IsCancelled()) break;
    if (attempt == 0) {
      PostToUiThread([this, queue = savedQueue] {
        if (m_jsHandler == nullptr || m_loadCancel->IsCancelled()) return;
        m_jsHandler->WaitForNetwork(queue, [this] {
          // The user's Stop: the run is over, as a stop ends one.
          m_loadCancel->Cancel();
          ClearState();
          m_savedRun = false;
        });
      });
    }
    if (cancel->WaitFor(CatalogueRetryDelay(attempt))) return;
  }
  if (cancel->IsCancelled()) return;
  PostToUiThread([this, catalogue] { CatalogueArrived(catalogue); });
  std::string qrCodePath = catalogue != nullptr ? FetchQrCode(owner, *catalogue) : std::string();
  if (cancel->IsCancelled()) return;
  PostToUiThread([this, path = std::move(qrCodePath)] { StartUpDone(path); });
}

void InstallerApp::CatalogueArrived(std::shared_ptr<const VerInfo> catalogue) {
  // Nothing starts once the session has ended (OnSessionEnded).
  if (m_jsHandler == nullptr || m_sessionEnded) return;
  m_catalogue = std::move(catalogue);
  std::vector<CatalogueProduct> products;
  BuildCatalogueProducts(m_catalogue.get(), CatalogueLanguage(), products);
  auto model = std::make_unique<CatalogueModel>(std::move(products), m_window.get());
  model->InitSelection();
  // The page works on the new model before the empty one of the start
  // goes; it is told to read the collection again.
  m_jsHandler->SetCatalogue(*model, m_catalogue);
  m_model = std::move(model);
  // The installer comes with the products, not after the QR code: from
  // here on the page can choose and press Install, and that must start a
  // run even while the picture is still on its way; and a saved run goes
  // on as soon as its catalogue is in.
  if (m_window == nullptr) return;
  m_installer = std::make_unique<SerialInstaller>(
      m_model->Products(), [] { return QuickKit::GetWorkingFolder(); },
      [] { return QuickKit::DownloadCacheFolder(); }, m_poster, m_options.programPath,
      m_prompt.get(), m_window->Handle());
  m_jsHandler->SetInstaller(m_installer.get());
  // A run that a restart interrupted goes on now (the loop runs already),
  // unless the user stopped it while it waited for the network.
  if (m_savedRun) {
    m_savedRun = false;
    m_jsHandler->ResumeAfterReboot();
  }
}

void InstallerApp::StartUpDone(std::string qrCodePath) {
  if (m_jsHandler == nullptr || m_window == nullptr) return;
  m_qrCodePath = std::move(qrCodePath);
  m_jsHandler->SetQrCodePath(GetQrCodePath());
  m_window->Notify(UiDeck::kClientApi, UiDeck::kChangedAttr, kQrCodeAttr);
}

std::string InstallerApp::FetchQrCode(QuickKit::WindowHandle owner, const VerInfo& catalogue) {
  std::string url;
  if (!FindCatalogueValue(catalogue, kQrCodeKey, CatalogueLanguage(), url)) return {};
  QuickKit::InternetSession session;
  session.SetCancel(m_loadCancel);
  QuickKit::InternetStream stream;
  if (FAILED(QuickKit::OpenWithReconnectPrompt(url, owner, &session, &stream, *m_prompt)))
    return {};
  std::string path;
  try {
    path = QuickKit::GetWorkingFolder() + kQrCodeFile;
  } catch (const std::exception&) {
    return {};
  }
  QuickKit::ScopedNativeFile file;
  if (FAILED(QuickKit::CreateFreshFile(path, &file))) return {};
  QuickKit::WinFileAsSeqStream target(file.Get());
  // Only a whole picture is shown; a cut one leaves the packaged picture.
  if (SUCCEEDED(QuickKit::CopyStream(&stream, nullptr, &target, QuickKit::kUnknownTotal,
                                     QuickKit::kSmallDownloadLimit))) {
    return path;
  }
  return {};
}

std::string InstallerApp::GetQrCodePath() const {
  if (!m_qrCodePath.empty()) return m_qrCodePath;
  try {
    return QuickKit::JoinPath(QuickKit::GetWorkingFolder(), kPackagedQrCode);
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

void InstallerApp::OnSessionEnded() {
  // The process may be ended as soon as this returns: nothing may ask the
  // user any more, the start-up downloads and the run stop (the run stays
  // saved, with its logon entry), and the working folder goes. The window
  // and the rest go as after any close, if there is time.
  m_sessionEnded = true;
  if (m_prompt != nullptr) m_prompt->Cancel();
  if (m_loadCancel != nullptr) m_loadCancel->Cancel();
  m_loader.reset();
  if (m_jsHandler != nullptr) m_jsHandler->SetInstaller(nullptr);
  m_installer.reset();
  QuickKit::RemoveWorkingFolder();
}

void InstallerApp::OnPageRestarted() {
  if (m_jsHandler != nullptr) m_jsHandler->OnPageRestarted();
}

bool InstallerApp::OnCloseRequested() {
  // During a run the page asks "Stop the installation?"; its answer comes
  // back as StopInstall or nothing. Without a page that can ask, the
  // window closes as ever.
  return m_jsHandler == nullptr || !m_jsHandler->AskToStopInPage();
}

bool InstallerApp::PostToUiThread(std::function<void()> task) {
  const std::lock_guard<std::mutex> guard(m_uiTaskLock);
  return m_uiTaskWindow != nullptr && m_uiTaskWindow->PostToUiThread(std::move(task));
}

void InstallerApp::TearDownWindow() {
  // Nothing reaches the window from here on: no post, no prompt, no task.
  if (m_poster != nullptr) m_poster->Revoke();
  // Cancelled, the prompt also answers the network's dialogs with none.
  if (m_prompt != nullptr) m_prompt->Cancel();
  // The start-up downloads end within a wait slice; what they would still
  // hand over is dropped.
  if (m_loadCancel != nullptr) m_loadCancel->Cancel();
  m_loader.reset();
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
