#include "webhost/main_window_win.h"

// After windows.h:
#include <commctrl.h>
#include <ole2.h>
#include <windowsx.h>

#include <cstdio>
#include <memory>
#include <utility>

#include "bridge/js_dispatch_win.h"
#include "support/com_holders_win.h"
#include "support/text.h"
#include "webhost/host_rules.h"
#include "webhost/win/browser_host.h"
#include "webhost/win/page_script_call.h"

namespace atl_web_core {
namespace {

constexpr wchar_t kFrameClass[] = L"NorvaneInstallerFrame";
constexpr wchar_t kHostClass[] = L"NorvaneInstallerBrowser";
constexpr wchar_t kTaskClass[] = L"NorvaneInstallerTasks";
constexpr UINT kBaseDpi = 96;

HINSTANCE OwnModule() { return ::GetModuleHandleW(nullptr); }

constexpr UINT kRunTask = WM_APP + 1;  // lParam: a Task* to run and delete
// The Close button of the message shown in place of the page.
constexpr int kMessageCloseId = 1;

using Task = std::function<void()>;

// Once per process; later calls find the classes there.
bool RegisterClasses(WNDPROC frameProc, WNDPROC hostProc, WNDPROC taskProc) {
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof(existing);
  if (::GetClassInfoExW(OwnModule(), kFrameClass, &existing)) return true;
  WNDCLASSEXW tasks{};
  tasks.cbSize = sizeof(tasks);
  tasks.lpfnWndProc = taskProc;
  tasks.hInstance = OwnModule();
  tasks.lpszClassName = kTaskClass;
  WNDCLASSEXW frame{};
  frame.cbSize = sizeof(frame);
  frame.lpfnWndProc = frameProc;
  frame.hInstance = OwnModule();
  frame.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  frame.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  frame.hIcon = ::LoadIconW(OwnModule(), MAKEINTRESOURCEW(1));  // null without one
  frame.lpszClassName = kFrameClass;
  WNDCLASSEXW host = frame;
  host.hIcon = nullptr;
  host.lpfnWndProc = hostProc;
  host.lpszClassName = kHostClass;
  return ::RegisterClassExW(&tasks) != 0 && ::RegisterClassExW(&host) != 0 &&
         ::RegisterClassExW(&frame) != 0;
}

// The DPI of a window's monitor: GetDpiForWindow where the system has it
// (Windows 10), else the screen's.
UINT DpiOfWindow(HWND window) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFn>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (getDpiForWindow != nullptr && window != nullptr) {
    const UINT dpi = getDpiForWindow(window);
    if (dpi != 0) return dpi;
  }
  HDC screen = ::GetDC(nullptr);
  if (screen == nullptr) return kBaseDpi;
  const int dpi = ::GetDeviceCaps(screen, LOGPIXELSX);
  ::ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : kBaseDpi;
}

int Scaled(int length, UINT dpi) { return ::MulDiv(length, static_cast<int>(dpi), kBaseDpi); }

bool KeyDown(int key) { return (::GetKeyState(key) & 0x8000) != 0; }

// The virtual keys of the browser's own keys (see UiDeck::SwallowsBrowserKey).
UiDeck::BrowserKey BrowserKeyOf(WPARAM virtualKey) {
  static constexpr struct {
    WPARAM key;
    UiDeck::BrowserKey name;
  } kKeys[] = {
      {VK_F5, UiDeck::BrowserKey::kF5},
      {'R', UiDeck::BrowserKey::kR},
      {'N', UiDeck::BrowserKey::kN},
      {'O', UiDeck::BrowserKey::kO},
      {'P', UiDeck::BrowserKey::kP},
      {'L', UiDeck::BrowserKey::kL},
      {VK_BACK, UiDeck::BrowserKey::kBackspace},
      {VK_LEFT, UiDeck::BrowserKey::kLeft},
      {VK_RIGHT, UiDeck::BrowserKey::kRight},
      {VK_BROWSER_BACK, UiDeck::BrowserKey::kBrowserBack},
      {VK_BROWSER_FORWARD, UiDeck::BrowserKey::kBrowserForward},
      {VK_BROWSER_REFRESH, UiDeck::BrowserKey::kBrowserRefresh},
  };
  for (const auto& entry : kKeys)
    if (entry.key == virtualKey) return entry.name;
  return UiDeck::BrowserKey::kOther;
}

// A drop target that takes nothing; only registered to be revoked.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class RefusingDropTarget final : public IDropTarget {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDropTarget)) {
      *object = this;
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject*, DWORD, POINTL, DWORD* effect) override {
    if (effect != nullptr) *effect = DROPEFFECT_NONE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override {
    if (effect != nullptr) *effect = DROPEFFECT_NONE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragLeave() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject*, DWORD, POINTL, DWORD* effect) override {
    if (effect != nullptr) *effect = DROPEFFECT_NONE;
    return S_OK;
  }
};
#pragma GCC diagnostic pop

RefusingDropTarget g_refusingDropTarget;

}  // namespace

UINT CustomMessageId() {
  static const UINT id = ::RegisterWindowMessageW(L"WM_CustomMessage");
  return id;
}

namespace {

class CustomMessagePoster final : public UiDeck::ICustomMessagePoster {
 public:
  explicit CustomMessagePoster(HWND frame) : m_frame(frame) {}
  bool PostCustomMessage(UiDeck::InstallStatus status, std::int32_t value) override {
    return ::PostMessageW(m_frame, CustomMessageId(), static_cast<WPARAM>(status),
                          static_cast<LPARAM>(value)) != FALSE;
  }

 private:
  HWND m_frame;
};

}  // namespace

// The frame, the child window that hosts the browser control, and a
// message-only window for the tasks of other threads, which lives as long
// as this object (past the frame) so that a task is never lost to a
// destroyed window while the owner still waits for it.
struct MainWindow::Impl {
  explicit Impl(MainWindow& self) : owner(self) {}
  ~Impl();

  LRESULT OnCreate();
  void Place();
  UINT Dpi() const;
  // The page's zoom follows the window's DPI: asked of the browser at
  // creation and on every DPI change.
  void RequestZoom();
  void OnActivate(WPARAM wParam);
  // Focus back where it was before the frame was deactivated, else on the
  // page (or the message's Close button).
  void RestoreFocus();
  bool ShowingMessage() const;
  void LayOutMessage();
  // The browser's own keys (reload, new window, dialogs, history) never
  // reach it.
  bool SwallowsKey(const MSG& message);
  bool InDragStripAt(POINT screen) const;
  bool SetUpDropAndDrag();
  // The message filter of the loop, for every queued message of the
  // thread: true when the message was handled here.
  bool PreTranslateMessage(MSG* message);
  bool CallPage(const std::string& api, const std::string& method, VARIANT* argument);
  LRESULT HandleFrame(UINT message, WPARAM wParam, LPARAM lParam);

  static LRESULT CALLBACK FrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK TaskProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK DragStripProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                        UINT_PTR id, DWORD_PTR impl);

  MainWindow& owner;
  MainWindowParams params;
  bright_setup::JsHandlerDispatch* dispatch = nullptr;
  std::unique_ptr<CustomMessagePoster> poster;
  std::unique_ptr<BrowserHost> browser;
  HRESULT browserResult = S_OK;
  HWND frame = nullptr;
  HWND host = nullptr;
  HWND tasks = nullptr;
  // The window's DPI: its monitor's at creation, then as WM_DPICHANGED
  // says. The window's size, the page's zoom and the drag strip all
  // follow it.
  UINT dpi = 0;
  int zoomRequest = 0;  // percent, last asked of the browser
  // Where the focus was when the frame was last deactivated.
  HWND savedFocus = nullptr;
  // The message shown in place of the page, with its Close button: made
  // when first needed.
  HWND messageText = nullptr;
  HWND messageClose = nullptr;
  HFONT messageFont = nullptr;
  bool dropSetupDone = false;
  bool inLoop = false;
  std::function<void(const std::string&)> pageCallObserver;
};

// Moves the borderless window by the strip: the frame answers "caption",
// the windows inside it let the test through to their parent.
LRESULT CALLBACK MainWindow::Impl::DragStripProc(HWND window, UINT message, WPARAM wParam,
                                                 LPARAM lParam, UINT_PTR id, DWORD_PTR impl) {
  if (message == WM_NCHITTEST) {
    const POINT screen{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    if (reinterpret_cast<const Impl*>(impl)->InDragStripAt(screen))
      return ::GetParent(window) == nullptr ? HTCAPTION : HTTRANSPARENT;
  } else if (message == WM_NCDESTROY) {
    ::RemoveWindowSubclass(window, &DragStripProc, id);
  }
  return ::DefSubclassProc(window, message, wParam, lParam);
}

void MainWindow::ImplDeleter::operator()(Impl* impl) const { delete impl; }

// The port's accessors (main_window_win.h).
struct MainWindowAccess {
  static MainWindow::Impl& Of(const MainWindow& window) { return *window.m_impl; }
  static void PageLoaded(MainWindow& window) { window.PageLoaded(); }
};

bool MainWindow::CreateImpl(const MainWindowParams& params, bright_setup::IJsMethods& page,
                            std::string* error) {
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_BAR_CLASSES};
  ::InitCommonControlsEx(&controls);
  if (!RegisterClasses(&Impl::FrameProc, &Impl::HostProc, &Impl::TaskProc)) {
    *error = "the window classes cannot be registered";
    return false;
  }
  m_impl.reset(new Impl(*this));
  Impl& impl = *m_impl;
  impl.params = params;
  impl.tasks = ::CreateWindowExW(0, kTaskClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 OwnModule(), nullptr);
  impl.dispatch = bright_setup::JsHandlerDispatch::Create(&page);
  const std::wstring title = QuickKit::Utf8ToWide(params.title);
  HWND frame = ::CreateWindowExW(WS_EX_APPWINDOW | WS_EX_WINDOWEDGE, kFrameClass, title.c_str(),
                                 WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                 nullptr, nullptr, OwnModule(), &impl);
  if (frame == nullptr) {
    char reason[80];
    if (impl.browser == nullptr && FAILED(impl.browserResult)) {
      std::snprintf(reason, sizeof(reason), "the web browser control cannot be created (0x%08lX)",
                    static_cast<unsigned long>(impl.browserResult));
    } else {
      std::snprintf(reason, sizeof(reason), "the window cannot be created (error %lu)",
                    static_cast<unsigned long>(::GetLastError()));
    }
    *error = reason;
    return false;
  }
  impl.poster = std::make_unique<CustomMessagePoster>(frame);
  ::ShowWindow(frame, params.showCommand);
  return true;
}

MainWindow::Impl::~Impl() {
  if (frame != nullptr) ::DestroyWindow(frame);
  if (messageFont != nullptr) ::DeleteObject(messageFont);
  if (dispatch != nullptr) {
    dispatch->Detach();
    dispatch->Release();
  }
  if (tasks == nullptr) return;
  // Tasks still queued are dropped: their owner has gone.
  MSG message;
  while (::PeekMessageW(&message, tasks, kRunTask, kRunTask, PM_REMOVE))
    delete reinterpret_cast<Task*>(message.lParam);
  ::DestroyWindow(tasks);
}

LRESULT MainWindow::Impl::OnCreate() {
  host = ::CreateWindowExW(0, kHostClass, L"", WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0,
                           0, 0, frame, nullptr, OwnModule(), this);
  if (host == nullptr) return -1;
  dpi = DpiOfWindow(frame);
  BrowserHost::Callbacks callbacks;
  callbacks.pageLoaded = [this] { owner.PageLoaded(); };
  callbacks.pageFailed = [this] { owner.ShowMessage(UiDeck::kPageLoadFailedText); };
  browser = BrowserHost::Create(frame, host, dispatch, QuickKit::Utf8ToWide(params.startPage),
                                params.layoutFolder, std::move(callbacks), &browserResult);
  if (browser == nullptr) return -1;
  RequestZoom();
  // A control without events never says its page has loaded: its
  // notifications then go straight in, and fail while there is no page.
  if (!browser->TellsPageLoads()) owner.PageLoaded();

  ::ShowWindow(frame, SW_HIDE);
  ::ShowWindow(host, SW_HIDE);
  // No title bar, no sizing border, no minimise or maximise box; the system
  // menu stays for the taskbar.
  LONG style = ::GetWindowLongW(frame, GWL_STYLE);
  style &= ~static_cast<LONG>(WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME |
                              WS_MINIMIZEBOX | WS_MAXIMIZEBOX);
  style |= WS_SYSMENU;
  if (::SetWindowLongW(frame, GWL_STYLE, style) != 0) Place();

  // The strip works on the frame and the host from the start; the
  // browser's own windows join when they exist (SetUpDropAndDrag).
  for (HWND window : {frame, host})
    ::SetWindowSubclass(window, &DragStripProc, 0, reinterpret_cast<DWORD_PTR>(this));
  return 0;
}

// Centred on the primary screen, at 0 on an axis where it does not fit.
void MainWindow::Impl::Place() {
  const int width = Scaled(UiDeck::kWindowWidth, Dpi());
  const int height = Scaled(UiDeck::kWindowHeight, Dpi());
  const UiDeck::ScreenRect screen{0, 0, ::GetSystemMetrics(SM_CXSCREEN),
                                  ::GetSystemMetrics(SM_CYSCREEN)};
  const UiDeck::ScreenPoint origin = UiDeck::CentredWindowOrigin(screen, width, height);
  ::SetWindowPos(frame, nullptr, origin.x, origin.y, width, height,
                 SWP_NOZORDER | SWP_FRAMECHANGED);
}

UINT MainWindow::Impl::Dpi() const { return dpi != 0 ? dpi : DpiOfWindow(frame); }

void MainWindow::Impl::RequestZoom() {
  zoomRequest = ::MulDiv(100, static_cast<int>(Dpi()), kBaseDpi);
  if (browser != nullptr) browser->SetZoom(zoomRequest);
}

// Keyboard focus across Alt+Tab: the frame saves it when it loses the
// activation and gives it back when it regains it (rather than letting
// DefWindowProc put it on the frame), and the control is told of the
// frame's activation, as an in-place object's container does.
void MainWindow::Impl::OnActivate(WPARAM wParam) {
  const bool active = LOWORD(wParam) != WA_INACTIVE;
  if (browser != nullptr) browser->FrameActivated(active);
  if (!active) {
    HWND focus = ::GetFocus();
    if (focus != nullptr && ::IsChild(frame, focus)) savedFocus = focus;
    return;
  }
  if (HIWORD(wParam) == 0) RestoreFocus();  // not while minimised
}

void MainWindow::Impl::RestoreFocus() {
  HWND target = nullptr;
  if (savedFocus != nullptr && ::IsWindow(savedFocus) && ::IsChild(frame, savedFocus) &&
      ::IsWindowVisible(savedFocus)) {
    target = savedFocus;
  } else if (ShowingMessage()) {
    target = messageClose;
  } else if (host != nullptr && ::IsWindowVisible(host)) {
    target = host;  // its WM_SETFOCUS UI-activates the control
  } else {
    target = frame;  // nothing to type into yet
  }
  if (::GetFocus() != target) ::SetFocus(target);
}

bool MainWindow::Impl::ShowingMessage() const {
  return messageClose != nullptr && ::IsWindowVisible(messageClose);
}

// The message and its button, centred on the window at its DPI.
void MainWindow::Impl::LayOutMessage() {
  if (messageText == nullptr || messageClose == nullptr) return;
  const UINT scale = Dpi();
  if (messageFont != nullptr) ::DeleteObject(messageFont);
  messageFont = ::CreateFontW(-::MulDiv(11, static_cast<int>(scale), 72), 0, 0, 0, FW_NORMAL, FALSE,
                              FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                              CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH, L"Segoe UI");
  for (HWND window : {messageText, messageClose})
    ::SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(messageFont), FALSE);
  RECT client{};
  ::GetClientRect(frame, &client);
  const int textWidth = Scaled(UiDeck::kWindowWidth * 2 / 3, scale);
  const int textHeight = Scaled(60, scale);
  const int buttonWidth = Scaled(100, scale);
  const int buttonHeight = Scaled(30, scale);
  const int top = (client.bottom - textHeight - Scaled(24, scale) - buttonHeight) / 2;
  ::SetWindowPos(messageText, nullptr, (client.right - textWidth) / 2, top, textWidth, textHeight,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  ::SetWindowPos(messageClose, nullptr, (client.right - buttonWidth) / 2,
                 top + textHeight + Scaled(24, scale), buttonWidth, buttonHeight,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  ::InvalidateRect(frame, nullptr, TRUE);
}

bool MainWindow::Impl::InDragStripAt(POINT screen) const {
  if (host == nullptr || !::ScreenToClient(host, &screen)) return false;
  return owner.InDragStrip(screen.x, screen.y);
}

double MainWindow::PageZoomImpl() const { return static_cast<double>(m_impl->Dpi()) / kBaseDpi; }

// From the browser's innermost window up to the frame: each gets the
// drag-strip subclass, and loses its drop target (registering ours fails
// where the browser's own is set, and the revoke then removes the
// browser's; elsewhere ours goes again at once). False until the browser
// has built its windows.
bool MainWindow::Impl::SetUpDropAndDrag() {
  HWND window = host;
  for (int level = 0; level < 3; ++level) {
    window = window != nullptr ? ::GetWindow(window, GW_CHILD) : nullptr;
    if (window == nullptr) return false;
  }
  for (; window != nullptr; window = ::GetParent(window)) {
    if (!::SetWindowSubclass(window, &DragStripProc, 0, reinterpret_cast<DWORD_PTR>(this)))
      return false;
    ::RegisterDragDrop(window, &g_refusingDropTarget);
    ::RevokeDragDrop(window);
  }
  return true;
}

void MainWindow::RunImpl() {
  Impl& impl = *m_impl;
  if (impl.frame == nullptr) return;
  impl.inLoop = true;
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (impl.PreTranslateMessage(&message)) continue;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  impl.inLoop = false;
}

bool MainWindow::Impl::PreTranslateMessage(MSG* message) {
  if (message->message == CustomMessageId()) {
    owner.HandleCustomMessage(static_cast<UiDeck::InstallStatus>(message->wParam),
                              static_cast<std::int32_t>(message->lParam));
    return true;
  }
  if (!dropSetupDone && browser != nullptr) dropSetupDone = SetUpDropAndDrag();
  if (SwallowsKey(*message)) return true;
  const bool keyboard = message->message >= WM_KEYFIRST && message->message <= WM_KEYLAST;
  const bool mouse = message->message >= WM_MOUSEFIRST && message->message <= WM_MOUSEHWHEEL;
  if ((keyboard || mouse) && browser != nullptr) return browser->TranslateAccelerator(message);
  return false;
}

bool MainWindow::Impl::SwallowsKey(const MSG& message) {
  if (message.message != WM_KEYDOWN && message.message != WM_SYSKEYDOWN) return false;
  if (browser == nullptr || host == nullptr ||
      (message.hwnd != host && !::IsChild(host, message.hwnd)))
    return false;
  UiDeck::KeyPress press;
  press.key = BrowserKeyOf(message.wParam);
  if (press.key == UiDeck::BrowserKey::kOther) return false;
  press.ctrl = KeyDown(VK_CONTROL);
  press.alt = KeyDown(VK_MENU);
  press.shift = KeyDown(VK_SHIFT);
  // Only Backspace depends on the field; the document is asked only then.
  if (press.key == UiDeck::BrowserKey::kBackspace) press.inTextField = browser->FocusInTextField();
  return UiDeck::SwallowsBrowserKey(press);
}

// ShowWindow alone: it makes the windows visible and invalidates them, so
// that the page and the control's windows paint at once. (Setting
// WS_VISIBLE by hand first would leave ShowWindow nothing to do.)
bool MainWindow::ShowImpl() {
  Impl& impl = *m_impl;
  if (impl.frame == nullptr) return false;
  for (HWND window : {impl.messageText, impl.messageClose})
    if (window != nullptr) ::ShowWindow(window, SW_HIDE);
  ::ShowWindow(impl.host, SW_SHOW);
  ::ShowWindow(impl.frame, SW_SHOW);
  if (impl.browser != nullptr) impl.browser->Activate();
  return true;
}

// The message with a Close button in the frame, the page hidden (the page
// could not be shown).
bool MainWindow::ShowMessageImpl(const char* text) {
  Impl& impl = *m_impl;
  if (impl.frame == nullptr) return false;
  if (impl.messageText == nullptr) {
    impl.messageText = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | SS_CENTER | SS_NOPREFIX, 0,
                                         0, 0, 0, impl.frame, nullptr, OwnModule(), nullptr);
  }
  if (impl.messageClose == nullptr) {
    impl.messageClose = ::CreateWindowExW(
        0, L"BUTTON", L"Close", WS_CHILD | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 0, 0, 0, impl.frame,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(kMessageCloseId)), OwnModule(), nullptr);
  }
  if (impl.messageText == nullptr || impl.messageClose == nullptr) return false;
  ::SetWindowTextW(impl.messageText, QuickKit::Utf8ToWide(text).c_str());
  impl.LayOutMessage();
  ::ShowWindow(impl.host, SW_HIDE);
  ::ShowWindow(impl.messageText, SW_SHOW);
  ::ShowWindow(impl.messageClose, SW_SHOW);
  ::ShowWindow(impl.frame, SW_SHOW);
  ::SetFocus(impl.messageClose);
  return true;
}

bool MainWindow::MinimizeImpl() {
  return m_impl->frame != nullptr &&
         ::PostMessageW(m_impl->frame, WM_SYSCOMMAND, SC_MINIMIZE, 0) != FALSE;
}

bool MainWindow::CloseImpl() {
  return m_impl->frame != nullptr &&
         ::PostMessageW(m_impl->frame, WM_SYSCOMMAND, SC_CLOSE, 0) != FALSE;
}

bool MainWindow::Impl::CallPage(const std::string& api, const std::string& method,
                                VARIANT* argument) {
  if (pageCallObserver) pageCallObserver(api + "." + method);
  return browser != nullptr &&
         browser->CallPage(QuickKit::Utf8ToWide(api), QuickKit::Utf8ToWide(method), argument);
}

bool MainWindow::EvaluateImpl(const PageCall& call) {
  switch (call.argument) {
    case PageCall::Argument::kNone:
      return m_impl->CallPage(call.api, call.method, nullptr);
    case PageCall::Argument::kNumber:
      return m_impl->CallPage(call.api, call.method, PageArgument::Number(call.number).Get());
    case PageCall::Argument::kText:
      break;
  }
  PageArgument text = PageArgument::Text(call.text);
  if (text.Get() == nullptr) return false;
  return m_impl->CallPage(call.api, call.method, text.Get());
}

bool MainWindow::PostTaskImpl(std::function<void()> task) {
  if (m_impl->tasks == nullptr) return false;
  auto* posted = new Task(std::move(task));
  if (::PostMessageW(m_impl->tasks, kRunTask, 0, reinterpret_cast<LPARAM>(posted))) return true;
  delete posted;
  return false;
}

UiDeck::ICustomMessagePoster& MainWindow::PosterImpl() { return *m_impl->poster; }

QuickKit::WindowHandle MainWindow::HandleImpl() const {
  return static_cast<QuickKit::WindowHandle>(m_impl->frame);
}

HWND FrameForTesting(const MainWindow& window) { return MainWindowAccess::Of(window).frame; }

HWND BrowserWindowForTesting(const MainWindow& window) { return MainWindowAccess::Of(window).host; }

UINT DpiForTesting(const MainWindow& window) { return MainWindowAccess::Of(window).Dpi(); }

int ZoomRequestForTesting(const MainWindow& window) {
  return MainWindowAccess::Of(window).zoomRequest;
}

BrowserHost* BrowserHostForTesting(const MainWindow& window) {
  return MainWindowAccess::Of(window).browser.get();
}

void PageLoadedForTesting(MainWindow& window) { MainWindowAccess::PageLoaded(window); }

void ObservePageCallsForTesting(MainWindow& window,
                                std::function<void(const std::string& call)> observer) {
  MainWindowAccess::Of(window).pageCallObserver = std::move(observer);
}

LRESULT CALLBACK MainWindow::Impl::TaskProc(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam) {
  if (message == kRunTask) {
    std::unique_ptr<Task> task(reinterpret_cast<Task*>(lParam));
    (*task)();
    return 0;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK MainWindow::Impl::FrameProc(HWND window, UINT message, WPARAM wParam,
                                             LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<Impl*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    self->frame = window;
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<Impl*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return ::DefWindowProcW(window, message, wParam, lParam);
  return self->HandleFrame(message, wParam, lParam);
}

LRESULT MainWindow::Impl::HandleFrame(UINT message, WPARAM wParam, LPARAM lParam) {
  // Custom messages dispatched by a modal loop (a message box) rather
  // than ours arrive here.
  if (message == CustomMessageId()) {
    owner.HandleCustomMessage(static_cast<UiDeck::InstallStatus>(wParam),
                              static_cast<std::int32_t>(lParam));
    return 0;
  }
  switch (message) {
    case WM_CREATE:
      return OnCreate();
    case WM_QUERYENDSESSION:
      // Sent, never posted. Another program may still cancel the end of
      // the session: nothing is done before WM_ENDSESSION says it ends.
      return TRUE;
    case WM_ENDSESSION:
      // TRUE: the process may be ended as soon as this returns, so the
      // owner's teardown is done within it. FALSE: the session goes on.
      if (wParam != FALSE) owner.SessionEnded();
      return 0;
    case WM_SIZE:
      if (wParam != SIZE_MINIMIZED && host != nullptr) {
        RECT client{};
        ::GetClientRect(frame, &client);
        ::SetWindowPos(host, nullptr, 0, 0, client.right, client.bottom,
                       SWP_NOACTIVATE | SWP_NOZORDER);
        LayOutMessage();
      }
      return 0;
    case WM_DPICHANGED: {
      // The window moved to a monitor of another scale: the new DPI in
      // wParam, the rectangle Windows suggests for it in lParam.
      const UINT newDpi = LOWORD(wParam);
      if (newDpi != 0) dpi = newDpi;
      const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
      if (suggested != nullptr) {
        ::SetWindowPos(frame, nullptr, suggested->left, suggested->top,
                       suggested->right - suggested->left, suggested->bottom - suggested->top,
                       SWP_NOZORDER | SWP_NOACTIVATE);
      }
      RequestZoom();
      LayOutMessage();
      return 0;
    }
    case WM_ACTIVATE:
      OnActivate(wParam);
      return 0;
    case WM_SETFOCUS:
      RestoreFocus();
      return 0;
    case WM_COMMAND:
      if (LOWORD(wParam) == kMessageCloseId && HIWORD(wParam) == BN_CLICKED) {
        owner.Close();
        return 0;
      }
      break;
    case WM_CTLCOLORSTATIC:
      // The message on the window's own background.
      ::SetBkColor(reinterpret_cast<HDC>(wParam), ::GetSysColor(COLOR_WINDOW));
      ::SetTextColor(reinterpret_cast<HDC>(wParam), ::GetSysColor(COLOR_WINDOWTEXT));
      return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_WINDOW));
    case WM_ERASEBKGND:
      // The page covers the whole frame; the message does not.
      if (host != nullptr && !ShowingMessage()) return 1;
      break;
    case WM_CLOSE:
      // The title bar's X or Alt+F4 during a run: the page asks first. A
      // close of the program's own (Close) always goes on.
      if (!owner.SystemCloseAllowed()) return 0;
      break;
    case WM_DESTROY:
      owner.Closed();
      browser.reset();
      if (inLoop) ::PostQuitMessage(1);
      return 0;
    case WM_NCDESTROY:
      ::SetWindowLongPtrW(frame, GWLP_USERDATA, 0);
      frame = nullptr;
      host = nullptr;
      messageText = nullptr;
      messageClose = nullptr;
      savedFocus = nullptr;
      break;
    default:
      break;
  }
  return ::DefWindowProcW(frame, message, wParam, lParam);
}

LRESULT CALLBACK MainWindow::Impl::HostProc(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam) {
  if (message == WM_NCCREATE) {
    ::SetWindowLongPtrW(
        window, GWLP_USERDATA,
        reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
  }
  auto* self = reinterpret_cast<Impl*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == WM_SIZE && self != nullptr && self->browser != nullptr) {
    RECT client{};
    ::GetClientRect(window, &client);
    self->browser->Resize(client);
    return 0;
  }
  // The focus given to the host goes on into the control: UI activation
  // makes it the active object, which takes the focus into its window.
  if (message == WM_SETFOCUS && self != nullptr && self->browser != nullptr &&
      ::IsWindowVisible(window)) {
    self->browser->Activate();
    return 0;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace atl_web_core
