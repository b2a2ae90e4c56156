// The Windows main window under Wine, in a real X server (xvfb-run). Wine
// here has no HTML engine: the browser control is created and hosted, but
// no page loads, so what depends on a page (window.external called by a
// script, notifications that reach one) is left to the Linux port's tests
// of the same rules; here notifications are held until the page's load is
// told by hand, and then fail for want of a document. Creating the
// control costs Wine seconds here (its navigation waits for a service that
// does not start), so the tests that leave the window open share one.
#include "webhost/main_window_win.h"

#include <windows.h>
// After windows.h:
#include <commctrl.h>
#include <exdispid.h>
#include <ole2.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fake_js_methods.h"
#include "ole_fakes_win.h"
#include "support/text.h"
#include "webhost/host_rules.h"
#include "webhost/win/browser_host.h"
#include "wine_desktop_win.h"

namespace atl_web_core {
namespace {

struct RecordingEvents : IMainWindowEvents {
  int sessionEnding = 0;
  int sessionEnded = 0;
  void OnSessionEnding() override { ++sessionEnding; }
  void OnSessionEnded() override { ++sessionEnded; }
  void OnPageRestarted() override {}
};

// The folder of the test page, which plays the layout.
std::string TestLayoutFolder() {
  const std::string page = NORVANE_TEST_PAGE;
  return page.substr(0, page.find_last_of('\\'));
}

class WineDesktopReady : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(QuickKit::test::WaitForWineDesktop()); }
};
const auto* const g_desktop = ::testing::AddGlobalTestEnvironment(new WineDesktopReady);

// One window with its page's stand-in and owner.
struct WindowUnderTest {
  bright_setup::FakeJsMethods page;
  RecordingEvents events;
  std::unique_ptr<MainWindow> window;

  void Create() {
    MainWindowParams params;
    params.startPage = NORVANE_TEST_PAGE;
    params.layoutFolder = TestLayoutFolder();
    std::string error;
    window = MainWindow::Create(params, page, &events, &error);
    ASSERT_NE(window, nullptr) << error;
  }
};

class OleTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(::OleInitialize(nullptr))); }
  void TearDown() override { ::OleUninitialize(); }
};

// The checks that leave the window open, on one window in this order.
class MainWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ::OleInitialize(nullptr);
    shared = new WindowUnderTest;
    shared->Create();
  }
  static void TearDownTestSuite() {
    delete shared;
    shared = nullptr;
    ::OleUninitialize();
  }
  void SetUp() override { ASSERT_NE(shared->window, nullptr); }

  // A client point of the browser window as the screen point of a hit test.
  static LRESULT HitTest(HWND target, int x, int y) {
    POINT point{x, y};
    ::ClientToScreen(BrowserWindowForTesting(*shared->window), &point);
    return ::SendMessageW(target, WM_NCHITTEST, 0, MAKELPARAM(point.x, point.y));
  }

  static WindowUnderTest* shared;
  MainWindow* window() { return shared->window.get(); }
};
WindowUnderTest* MainWindowTest::shared = nullptr;

TEST_F(MainWindowTest, FrameIsBorderlessSizedByTheDpiAndPlacedOnTheScreen) {
  HWND frame = FrameForTesting(*window());
  // Wine here has no HTML engine: the control reports the start page's
  // NavigateError through its real event connection, and the window shows
  // its message in place of the page (with the page there, as on Windows,
  // no such event comes).
  EXPECT_TRUE(window()->ShowsMessage());
  const LONG style = ::GetWindowLongW(frame, GWL_STYLE);
  EXPECT_EQ(style & (WS_CAPTION | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0);
  EXPECT_EQ(style & WS_SYSMENU, WS_SYSMENU);

  const int width = ::MulDiv(UiDeck::kWindowWidth, static_cast<int>(DpiForTesting(*window())), 96);
  const int height =
      ::MulDiv(UiDeck::kWindowHeight, static_cast<int>(DpiForTesting(*window())), 96);
  RECT rect{};
  ASSERT_TRUE(::GetWindowRect(frame, &rect));
  EXPECT_EQ(rect.right - rect.left, width);
  EXPECT_EQ(rect.bottom - rect.top, height);
  // Centred; an axis on which the window does not fit starts at 0 (the
  // X server of the test command is 640 x 480).
  const int screenWidth = ::GetSystemMetrics(SM_CXSCREEN);
  const int screenHeight = ::GetSystemMetrics(SM_CYSCREEN);
  EXPECT_EQ(rect.left, std::max(0, (screenWidth - width) / 2));
  EXPECT_EQ(rect.top, std::max(0, (screenHeight - height) / 2));
  // The browser window fills the frame.
  RECT client{};
  ::GetClientRect(BrowserWindowForTesting(*window()), &client);
  EXPECT_EQ(client.right, width);
  EXPECT_EQ(client.bottom, height);
}

TEST_F(MainWindowTest, DragStripIsThePagesTop760By35) {
  struct Case {
    int x, y;
    bool inStrip;
  };
  const double zoom = DpiForTesting(*window()) / 96.0;
  auto scaled = [zoom](int v) { return static_cast<int>(v * zoom); };
  const Case cases[] = {
      {0, 0, true}, {759, 34, true}, {760, 10, false}, {10, 35, false}, {400, 300, false}};
  for (const Case& c : cases) {
    const int x = scaled(c.x), y = scaled(c.y);
    EXPECT_EQ(HitTest(FrameForTesting(*window()), x, y) == HTCAPTION, c.inStrip)
        << c.x << "," << c.y;
    // A window inside the frame lets the test through to the frame.
    EXPECT_EQ(HitTest(BrowserWindowForTesting(*window()), x, y) == HTTRANSPARENT, c.inStrip)
        << c.x << "," << c.y;
  }
}

// Before the page has loaded, notifications are held, not dropped: the
// last page of a resumed run that ends before the page is ready still
// arrives. Once it has loaded they go in, in order; later ones go straight
// to the page, which under Wine has no document: they fail and leave no
// trace.
TEST_F(MainWindowTest, NotificationsBeforeTheLoadAreHeldThenDeliveredInOrder) {
  std::vector<std::string> delivered;
  ObservePageCallsForTesting(*window(),
                             [&](const std::string& call) { delivered.push_back(call); });
  EXPECT_TRUE(window()->Notify("ClientAPI", "GoToPage", 3));
  EXPECT_TRUE(window()->Notify("ClientAPI", "ChangedAttr", "qrCode"));
  EXPECT_TRUE(window()->Notify("AreaAPI", "CollectionChanged"));
  EXPECT_TRUE(delivered.empty());

  PageLoadedForTesting(*window());
  EXPECT_EQ(delivered, (std::vector<std::string>{"ClientAPI.GoToPage", "ClientAPI.ChangedAttr",
                                                 "AreaAPI.CollectionChanged"}));
  EXPECT_FALSE(window()->Notify("ClientAPI", "GoToPage", 3));
  EXPECT_FALSE(window()->Notify("ClientAPI", "ChangedAttr", "qrCode"));
  EXPECT_FALSE(window()->Notify("AreaAPI", "CollectionChanged"));
  EXPECT_EQ(delivered.size(), 6u);
  EXPECT_TRUE(shared->page.calls.empty());
  ObservePageCallsForTesting(*window(), nullptr);
}

// Counts the WM_PAINT of a window (reference data: an int).
LRESULT CALLBACK CountPaints(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                             DWORD_PTR count) {
  if (message == WM_PAINT) ++*reinterpret_cast<int*>(count);
  return ::DefSubclassProc(window, message, wParam, lParam);
}

// The host window and every window the control made inside it.
std::vector<HWND> HostAndDescendants(HWND host) {
  std::vector<HWND> windows{host};
  ::EnumChildWindows(
      host,
      [](HWND child, LPARAM list) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&windows));
  return windows;
}

// Runs what is queued for this thread for a while, outside the loop.
void Pump(int milliseconds) {
  const DWORD end = ::GetTickCount() + static_cast<DWORD>(milliseconds);
  do {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    ::Sleep(10);
  } while (static_cast<LONG>(end - ::GetTickCount()) > 0);
}

// The frame shows at once; the page only when it says it is ready, and
// then it paints at once: the host and every window of the control get
// WM_PAINT.
TEST_F(MainWindowTest, PageStaysHiddenUntilShowThenPaints) {
  EXPECT_TRUE(::IsWindowVisible(FrameForTesting(*window())));
  HWND host = BrowserWindowForTesting(*window());
  EXPECT_FALSE(::IsWindowVisible(host));
  Pump(100);  // nothing left to paint from before
  const std::vector<HWND> windows = HostAndDescendants(host);
  std::vector<int> paints(windows.size(), 0);
  for (std::size_t i = 0; i < windows.size(); ++i)
    ::SetWindowSubclass(windows[i], &CountPaints, 7, reinterpret_cast<DWORD_PTR>(&paints[i]));
  EXPECT_TRUE(window()->Show());
  EXPECT_TRUE(::IsWindowVisible(host));
  Pump(300);
  for (std::size_t i = 0; i < windows.size(); ++i) {
    wchar_t name[64] = L"";
    ::GetClassNameW(windows[i], name, 64);
    EXPECT_GE(paints[i], 1) << QuickKit::WideToUtf8(name);
    ::RemoveWindowSubclass(windows[i], &CountPaints, 7);
  }
}

// After Alt+Tab away and back the keyboard works in the page at once: the
// focus goes back into the control where it was (the frame no longer
// takes it, nor passes it to the bare host window). Which window inside
// the control takes the focus on UI activation is the control's own
// business: Wine's, without a document, takes none, so the test puts the
// focus into the control's innermost window first, as a click would.
TEST_F(MainWindowTest, FocusReturnsIntoTheControlAfterAnotherWindowWasActive) {
  HWND frame = FrameForTesting(*window());
  HWND host = BrowserWindowForTesting(*window());
  ASSERT_TRUE(::IsWindowVisible(host));  // shown by the test before
  const std::vector<HWND> windows = HostAndDescendants(host);
  ASSERT_GE(windows.size(), 2u) << "the control made no window";
  HWND inner = windows.back();
  ::SetForegroundWindow(frame);
  ::SetActiveWindow(frame);
  ::SetFocus(inner);
  Pump(100);
  ASSERT_EQ(::GetFocus(), inner);
  // The control's active object, as the control would set it through the
  // in-place frame, hears of the frame's activation.
  RecordingActiveObject active;
  IOleInPlaceFrame* inPlaceFrame = nullptr;
  {
    IOleInPlaceSite* site = nullptr;
    ASSERT_EQ(BrowserHostForTesting(*window())->SiteForTesting()->QueryInterface(
                  IID_IOleInPlaceSite, reinterpret_cast<void**>(&site)),
              S_OK);
    IOleInPlaceUIWindow* document = nullptr;
    RECT position{}, clip{};
    OLEINPLACEFRAMEINFO info{};
    info.cb = sizeof(info);
    EXPECT_EQ(site->GetWindowContext(&inPlaceFrame, &document, &position, &clip, &info), S_OK);
    site->Release();
    ASSERT_NE(inPlaceFrame, nullptr);
    inPlaceFrame->SetActiveObject(&active, nullptr);
  }
  HWND other = ::CreateWindowExW(0, L"STATIC", L"another program", WS_POPUP | WS_VISIBLE, 0, 0, 100,
                                 100, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(other, nullptr);
  ::SetForegroundWindow(other);
  ::SetActiveWindow(other);
  Pump(100);
  EXPECT_EQ(::GetActiveWindow(), other);
  EXPECT_NE(::GetFocus(), inner);
  ::SetForegroundWindow(frame);
  ::SetActiveWindow(frame);
  Pump(100);
  EXPECT_EQ(::GetActiveWindow(), frame);
  HWND focus = ::GetFocus();
  EXPECT_TRUE(::IsChild(host, focus));
  EXPECT_EQ(focus, inner);
  EXPECT_EQ(active.frameActivations, (std::vector<BOOL>{FALSE, TRUE}));
  inPlaceFrame->SetActiveObject(nullptr, nullptr);
  inPlaceFrame->Release();
  EXPECT_EQ(active.references, 1);
  ::DestroyWindow(other);
}

// A move to a monitor of another scale: the window takes the suggested
// rectangle, and the page's zoom and the drag strip follow the same DPI.
TEST_F(MainWindowTest, DpiChangeMovesWindowPageAndStripTogether) {
  HWND frame = FrameForTesting(*window());
  const UINT start = DpiForTesting(*window());
  EXPECT_EQ(ZoomRequestForTesting(*window()), ::MulDiv(100, static_cast<int>(start), 96));
  // Sizes that fit the test's small X screen: Wine, like Windows, keeps a
  // window within the largest size the screen allows.
  for (const UINT dpi : {144u, 120u, 96u, start}) {
    RECT before{};
    ASSERT_TRUE(::GetWindowRect(frame, &before));
    RECT suggested{before.left + 10, before.top + 5,
                   before.left + 10 + ::MulDiv(UiDeck::kWindowWidth, static_cast<int>(dpi), 96),
                   before.top + 5 + ::MulDiv(UiDeck::kWindowHeight, static_cast<int>(dpi), 96)};
    EXPECT_EQ(::SendMessageW(frame, WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                             reinterpret_cast<LPARAM>(&suggested)),
              0);
    RECT after{};
    ASSERT_TRUE(::GetWindowRect(frame, &after));
    EXPECT_TRUE(::EqualRect(&after, &suggested)) << dpi;
    RECT client{};
    ::GetClientRect(BrowserWindowForTesting(*window()), &client);
    EXPECT_EQ(client.right, suggested.right - suggested.left) << dpi;
    EXPECT_EQ(DpiForTesting(*window()), dpi);
    EXPECT_EQ(ZoomRequestForTesting(*window()), ::MulDiv(100, static_cast<int>(dpi), 96)) << dpi;
    // The last device pixel inside, the first outside.
    auto inside = [dpi](int v) { return v * static_cast<int>(dpi) / 96; };
    auto outside = [dpi](int v) { return (v * static_cast<int>(dpi) + 95) / 96; };
    EXPECT_EQ(HitTest(frame, inside(759), inside(34)), HTCAPTION) << dpi;
    EXPECT_NE(HitTest(frame, outside(760), inside(10)), HTCAPTION) << dpi;
    EXPECT_NE(HitTest(frame, inside(10), outside(35)), HTCAPTION) << dpi;
  }
}

// Posts from a worker thread reach the handler on this thread, in order;
// the window's commands wait for the loop, and closing from the handler
// ends it.
TEST_F(OleTest, CustomMessagesFromAWorkerArriveInOrderOnTheLoop) {
  WindowUnderTest test;
  ASSERT_NO_FATAL_FAILURE(test.Create());
  MainWindow* window = test.window.get();
  const DWORD uiThread = ::GetCurrentThreadId();
  std::vector<std::pair<UiDeck::InstallStatus, std::int32_t>> seen;
  bool minimisedBeforeTheEnd = false;
  window->SetCustomMessageHandler([&](UiDeck::InstallStatus status, std::int32_t value) {
    EXPECT_EQ(::GetCurrentThreadId(), uiThread);
    seen.emplace_back(status, value);
    if (status == UiDeck::kInstallFinished) {
      minimisedBeforeTheEnd = ::IsIconic(FrameForTesting(*window)) != FALSE;
      EXPECT_TRUE(window->Close());
    }
  });
  ASSERT_TRUE(window->Minimize());
  EXPECT_FALSE(::IsIconic(FrameForTesting(*window)));  // nothing happens before the loop runs
  UiDeck::ICustomMessagePoster& poster = window->CustomMessages();
  DWORD taskThread = 0;
  std::thread worker([&] {
    EXPECT_TRUE(window->PostToUiThread([&] { taskThread = ::GetCurrentThreadId(); }));
    poster.PostCustomMessage(UiDeck::kInstallProgress, 10);
    poster.PostCustomMessage(UiDeck::kInstallProgress, 20);
    poster.PostCustomMessage(static_cast<UiDeck::InstallStatus>(7), 0);
    poster.PostCustomMessage(UiDeck::kInstallFinished, 3);
  });
  worker.join();
  EXPECT_EQ(taskThread, 0u);  // the task waits for the loop
  window->Run();
  EXPECT_TRUE(window->IsClosed());
  EXPECT_EQ(taskThread, uiThread);
  EXPECT_TRUE(minimisedBeforeTheEnd);
  const std::vector<std::pair<UiDeck::InstallStatus, std::int32_t>> expected = {
      {UiDeck::kInstallProgress, 10},
      {UiDeck::kInstallProgress, 20},
      {static_cast<UiDeck::InstallStatus>(7), 0},
      {UiDeck::kInstallFinished, 3}};
  EXPECT_EQ(seen, expected);
  // The window has gone: later posts and commands find nobody.
  EXPECT_FALSE(poster.PostCustomMessage(UiDeck::kInstallProgress, 30));
  EXPECT_FALSE(window->Close());
}

// Windows sends WM_QUERYENDSESSION, then WM_ENDSESSION with the outcome:
// the query changes nothing (another program may still refuse the end),
// FALSE carries on, and TRUE has the owner done with its teardown before
// the handler returns, since the process may be ended right after.
TEST_F(OleTest, TheSessionEndsOnlyWhenEndSessionSaysSo) {
  WindowUnderTest test;
  ASSERT_NO_FATAL_FAILURE(test.Create());
  MainWindow* window = test.window.get();
  HWND frame = FrameForTesting(*window);
  bool closedBeforeTheTask = true;
  int endedWhenTheHandlerReturned = -1;
  // Sent from inside the loop, as Windows does.
  ASSERT_TRUE(window->PostToUiThread([&] {
    EXPECT_EQ(::SendMessageW(frame, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
    EXPECT_EQ(::SendMessageW(frame, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF), 0);
    EXPECT_EQ(test.events.sessionEnding, 0);
    EXPECT_EQ(test.events.sessionEnded, 0);
    EXPECT_TRUE(::IsWindowVisible(frame));
    // A task queued behind anything the answers might have posted.
    window->PostToUiThread([&] {
      closedBeforeTheTask = window->IsClosed();
      ::SendMessageW(frame, WM_QUERYENDSESSION, 0, 0);
      EXPECT_EQ(::SendMessageW(frame, WM_ENDSESSION, TRUE, 0), 0);
      endedWhenTheHandlerReturned = test.events.sessionEnded;
      EXPECT_EQ(test.events.sessionEnding, 1);
    });
  }));
  window->Run();
  // FALSE left the window open,
  EXPECT_FALSE(closedBeforeTheTask);
  EXPECT_EQ(endedWhenTheHandlerReturned, 1);
  EXPECT_TRUE(window->IsClosed());
  // and the window closed from the loop afterwards (the process lived).
  EXPECT_EQ(test.events.sessionEnded, 1);
}

// A DWORD registry value set for a while, and put back as it was.
class ScopedDword {
 public:
  ScopedDword(HKEY root, const wchar_t* key, const wchar_t* name, DWORD value)
      : m_root(root), m_key(key), m_name(name) {
    DWORD size = sizeof(m_old);
    m_had =
        ::RegGetValueW(root, key, name, RRF_RT_REG_DWORD, nullptr, &m_old, &size) == ERROR_SUCCESS;
    m_set = ::RegSetKeyValueW(root, key, name, REG_DWORD, &value, sizeof(value)) == ERROR_SUCCESS;
  }
  ~ScopedDword() {
    if (m_had) {
      ::RegSetKeyValueW(m_root, m_key, m_name, REG_DWORD, &m_old, sizeof(m_old));
    } else {
      ::RegDeleteKeyValueW(m_root, m_key, m_name);
    }
  }
  ScopedDword(const ScopedDword&) = delete;
  ScopedDword& operator=(const ScopedDword&) = delete;
  bool IsSet() const { return m_set; }

 private:
  HKEY m_root;
  const wchar_t* m_key;
  const wchar_t* m_name;
  DWORD m_old = 0;
  bool m_had = false;
  bool m_set = false;
};

constexpr wchar_t kAt144Variable[] = L"NORVANE_TEST_AT_144_DPI";

// Whether a client point of the browser window, in page pixels at dpi,
// moves the window: the last device pixel inside the strip and the first
// outside it.
void ExpectStripAt(MainWindow& window, UINT dpi) {
  HWND frame = FrameForTesting(window);
  auto hit = [&](int x, int y) {
    POINT point{x, y};
    ::ClientToScreen(BrowserWindowForTesting(window), &point);
    return ::SendMessageW(frame, WM_NCHITTEST, 0, MAKELPARAM(point.x, point.y));
  };
  auto inside = [dpi](int v) { return v * static_cast<int>(dpi) / 96; };
  auto outside = [dpi](int v) { return (v * static_cast<int>(dpi) + 95) / 96; };
  EXPECT_EQ(hit(inside(759), inside(34)), HTCAPTION) << dpi;
  EXPECT_NE(hit(outside(760), inside(10)), HTCAPTION) << dpi;
  EXPECT_NE(hit(inside(10), outside(35)), HTCAPTION) << dpi;
}

void ExpectWindowAt(MainWindow& window, UINT dpi) {
  RECT rect{};
  ASSERT_TRUE(::GetWindowRect(FrameForTesting(window), &rect));
  EXPECT_EQ(rect.right - rect.left, ::MulDiv(UiDeck::kWindowWidth, static_cast<int>(dpi), 96));
  EXPECT_EQ(rect.bottom - rect.top, ::MulDiv(UiDeck::kWindowHeight, static_cast<int>(dpi), 96));
  EXPECT_EQ(DpiForTesting(window), dpi);
  EXPECT_EQ(ZoomRequestForTesting(window), ::MulDiv(100, static_cast<int>(dpi), 96));
  ExpectStripAt(window, dpi);
}

// A screen at 150 % (LogPixels 144): the window is made at that scale with
// the page zoomed to match, and a move to a 100 % monitor (WM_DPICHANGED,
// sent by hand) brings window, zoom and strip down together. The system
// DPI is read when a process starts, so this runs in a child process of
// this executable.
TEST_F(OleTest, AWindowMadeAt144DpiAndMovedTo96KeepsOneScale) {
  wchar_t flag[8] = L"";
  if (::GetEnvironmentVariableW(kAt144Variable, flag, 8) == 0) {
    ScopedDword user(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"LogPixels", 144);
    ScopedDword config(HKEY_CURRENT_CONFIG, L"Software\\Fonts", L"LogPixels", 144);
    ASSERT_TRUE(user.IsSet() || config.IsSet());
    wchar_t self[MAX_PATH];
    ASSERT_NE(::GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    std::wstring commandLine =
        std::wstring(L"\"") + self +
        L"\" --gtest_color=no "
        L"--gtest_filter=OleTest.AWindowMadeAt144DpiAndMovedTo96KeepsOneScale";
    ::SetEnvironmentVariableW(kAt144Variable, L"1");
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION child{};
    const BOOL started = ::CreateProcessW(self, commandLine.data(), nullptr, nullptr, FALSE, 0,
                                          nullptr, nullptr, &startup, &child);
    ::SetEnvironmentVariableW(kAt144Variable, nullptr);
    ASSERT_TRUE(started);
    EXPECT_EQ(::WaitForSingleObject(child.hProcess, 120000), WAIT_OBJECT_0);
    DWORD exitCode = 1;
    ::GetExitCodeProcess(child.hProcess, &exitCode);
    ::CloseHandle(child.hThread);
    ::CloseHandle(child.hProcess);
    EXPECT_EQ(exitCode, 0u) << "the checks at 144 DPI failed (see the child's output above)";
    return;
  }
  HDC screen = ::GetDC(nullptr);
  const int screenDpi = ::GetDeviceCaps(screen, LOGPIXELSX);
  ::ReleaseDC(nullptr, screen);
  ASSERT_EQ(screenDpi, 144);
  WindowUnderTest test;
  ASSERT_NO_FATAL_FAILURE(test.Create());
  ExpectWindowAt(*test.window, 144);

  HWND frame = FrameForTesting(*test.window);
  RECT before{};
  ASSERT_TRUE(::GetWindowRect(frame, &before));
  RECT suggested{before.left, before.top, before.left + UiDeck::kWindowWidth,
                 before.top + UiDeck::kWindowHeight};
  ::SendMessageW(frame, WM_DPICHANGED, MAKEWPARAM(96, 96), reinterpret_cast<LPARAM>(&suggested));
  ExpectWindowAt(*test.window, 96);
}

// An event of the control as it fires it: arguments in reverse order,
// Cancel a VT_BOOL by reference. NavigateError(frame, URL, target frame,
// status, cancel) of the top-level page here.
VARIANT_BOOL FireTopLevelNavigateError(BrowserHost& browser) {
  IDispatch* control = nullptr;
  if (FAILED(browser.ControlForTesting()->QueryInterface(IID_IDispatch,
                                                         reinterpret_cast<void**>(&control))))
    return VARIANT_FALSE;
  VARIANT_BOOL cancel = VARIANT_FALSE;
  VARIANT args[5];
  for (VARIANT& arg : args) ::VariantInit(&arg);
  V_VT(&args[0]) = VT_BYREF | VT_BOOL;
  V_BOOLREF(&args[0]) = &cancel;
  V_VT(&args[4]) = VT_DISPATCH;
  V_DISPATCH(&args[4]) = control;
  DISPPARAMS params{args, nullptr, 5, 0};
  browser.EventSinkForTesting()->Invoke(DISPID_NAVIGATEERROR, IID_NULL, LOCALE_USER_DEFAULT,
                                        DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
  control->Release();
  return cancel;
}

// Records the keys that reach a window.
LRESULT CALLBACK RecordKeys(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                            DWORD_PTR keys) {
  if (message == WM_KEYDOWN || message == WM_SYSKEYDOWN)
    reinterpret_cast<std::vector<WPARAM>*>(keys)->push_back(wParam);
  return ::DefSubclassProc(window, message, wParam, lParam);
}

// The browser's own keys stop in the loop's filter; other keys go on. A
// page that cannot be shown leaves a message with Close, not an empty
// frame without a close button.
TEST_F(OleTest, BrowserKeysStopAndAFailedPageLeavesAMessageWithClose) {
  WindowUnderTest test;
  ASSERT_NO_FATAL_FAILURE(test.Create());
  MainWindow* window = test.window.get();
  ASSERT_TRUE(window->Show());
  HWND frame = FrameForTesting(*window);
  HWND host = BrowserWindowForTesting(*window);
  std::vector<WPARAM> reached;
  ::SetWindowSubclass(host, &RecordKeys, 8, reinterpret_cast<DWORD_PTR>(&reached));
  // No modifier is down: F5 reloads, Backspace outside a field (there is
  // no document here) goes back; A and Left are typing and the caret.
  for (const WPARAM key : {WPARAM{VK_F5}, WPARAM{'A'}, WPARAM{VK_BACK}, WPARAM{VK_LEFT},
                           WPARAM{VK_BROWSER_BACK}, WPARAM{VK_BROWSER_REFRESH}})
    ::PostMessageW(host, WM_KEYDOWN, key, 1);

  std::wstring text;
  bool hostHidden = false;
  bool closeShown = false;
  VARIANT_BOOL cancelled = VARIANT_FALSE;
  window->PostToUiThread([&] {
    cancelled = FireTopLevelNavigateError(*BrowserHostForTesting(*window));
    EXPECT_TRUE(window->ShowsMessage());
    HWND label = ::FindWindowExW(frame, nullptr, L"Static", nullptr);
    HWND close = ::FindWindowExW(frame, nullptr, L"Button", L"Close");
    wchar_t buffer[200] = L"";
    if (label != nullptr) ::GetWindowTextW(label, buffer, 200);
    text = buffer;
    hostHidden = !::IsWindowVisible(host);
    closeShown = close != nullptr && ::IsWindowVisible(close);
    if (close != nullptr) ::SendMessageW(close, BM_CLICK, 0, 0);
  });
  window->Run();  // ends when Close has been clicked
  ::RemoveWindowSubclass(host, &RecordKeys, 8);
  EXPECT_EQ(reached, (std::vector<WPARAM>{'A', VK_LEFT}));
  EXPECT_EQ(cancelled, VARIANT_TRUE);  // no error page of the browser's
  EXPECT_EQ(QuickKit::WideToUtf8(text), UiDeck::kPageLoadFailedText);
  EXPECT_TRUE(hostHidden);
  EXPECT_TRUE(closeShown);
  EXPECT_TRUE(window->IsClosed());
}

}  // namespace
}  // namespace atl_web_core
