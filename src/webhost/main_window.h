// The main window: a borderless window of fixed size (858 x 610 page
// pixels) centred on the screen, holding the browser that shows the
// unpacked page. It gives the page its window.external (the page methods),
// delivers the program's notifications to the page, carries custom
// messages and tasks from other threads to the user-interface thread, and
// keeps the page in its place: no navigation away from the layout, no new
// windows, no drops, no context menu outside fields and selections, and a
// strip along the top of the page that moves the window. The page stays
// hidden until Show (the page calls WindowIsReady when it has started up).
//
// The rules that both ports share live here once: notifications made
// before the page has loaded are held and delivered in order once it has;
// the window closes from the loop, after the current call; nothing reaches
// the page once it is closing; the drag strip is the page's top 760 x 35
// pixels at every scale; the session's end is told to the owner before the
// window closes. What each port does with its toolkit sits behind the
// private *Impl hooks (main_window_linux.cpp: GTK and WebKit;
// main_window_win.cpp: Win32 and the hosted browser control).
//
// Owned by the controller; everything here runs on the user-interface
// thread except CustomMessages() posts and PostToUiThread. The toolkit must
// be initialised on that thread first (GTK, or OLE on Windows).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "bridge/js_methods.h"
#include "support/custom_message.h"
#include "support/push_notificator.h"
#include "support/window_commands.h"
#include "support/window_handle.h"
#include "webhost/host_rules.h"
#include "webhost/main_window_events.h"
#include "webhost/page_script_queue.h"

namespace atl_web_core {

struct MainWindowParams {
  std::string title = "Norvane Installer";
  // Absolute path of the page to show (layout/production/index.html).
  std::string startPage;
  // Absolute path of the folder the page may show files from (the
  // unpacked layout). Nothing outside it is ever shown (Linux).
  std::string layoutFolder;
  // How long the page waits for one call into the program (Linux).
  int callTimeoutMs = 5000;
  // How the frame is first shown: wWinMain's show command (Windows;
  // 1 is SW_SHOWNORMAL).
  int showCommand = 1;
  // How long the window waits for Show before it shows a message with
  // Close instead (Linux, where the window is hidden until Show).
  int showAnywayMs = UiDeck::kShowAnywayMs;
};

class MainWindow final : public UiDeck::IPushNotificator, public UiDeck::IWindowCommands {
 public:
  using CustomMessageHandler = std::function<void(UiDeck::InstallStatus, std::int32_t)>;

  // Creates the window with the browser loading the start page (Windows
  // shows the empty frame at once; Linux keeps it hidden until Show). page
  // and events (may be null) must outlive the window. nullptr with the
  // reason in *error.
  static std::unique_ptr<MainWindow> Create(const MainWindowParams& params,
                                            bright_setup::IJsMethods& page,
                                            IMainWindowEvents* events, std::string* error);
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Runs the main loop until the window has closed. Returns at once when
  // it has closed already.
  void Run();
  bool IsClosed() const { return m_closed; }

  // Shows the window and the page, and brings it to the front (the page
  // again in place of a message shown meanwhile).
  bool Show() override;
  // Whether the window shows a message in place of the page: the page had
  // not asked to be shown in time, or its web process kept dying.
  bool ShowsMessage() const { return m_showsMessage; }
  bool Minimize() override;
  // Closes the window from the main loop, after the current call. False
  // once it has closed.
  bool Close() override;

  // Calls api.method(...) in the page. Held until a page has finished
  // loading, then delivered in order. True when held, or when delivered
  // and the page took it; false once the window is closing (or when far
  // too many are held).
  bool Notify(const std::string& api, const std::string& method, const std::string& text) override;
  bool Notify(const std::string& api, const std::string& method, int number) override;
  bool Notify(const std::string& api, const std::string& method) override;

  // The channel from worker threads. Messages reach the handler on the
  // user-interface thread in posting order; none after the window has
  // closed. The poster lives as long as the window: workers must be done
  // posting (or post through a revocable wrapper, revoked first) before
  // the window is destroyed.
  UiDeck::ICustomMessagePoster& CustomMessages();
  void SetCustomMessageHandler(CustomMessageHandler handler);

  // Runs task on the user-interface thread from the main loop (a modal
  // dialog's loop too), never within this call. Any thread, while the
  // window object exists: its owner stops other threads from calling
  // before destroying it. Tasks still queued when the window goes (on
  // Linux: when it closes) are dropped unrun. False when it cannot be
  // queued.
  bool PostToUiThread(std::function<void()> task);

  // The desktop session is ending: the owner is told (unless the window
  // has closed already), then the window closes.
  void EndSession();
  // The session ends now and the process may be ended once this returns
  // (Windows): the owner is told that it is ending and that it has ended,
  // and finishes its teardown within the call; then the window closes.
  void SessionEnded();
  // A close that the system asks for (see IMainWindowEvents::
  // OnCloseRequested): whether it may go on. Always, for a close the
  // program itself started. The ports call it before they close.
  bool SystemCloseAllowed();

  // The window that owns the program's dialogs (the GtkWindow or the
  // frame's HWND); null once closed.
  QuickKit::WindowHandle Handle() const;

  // Whether a point of the browser's own area, in the toolkit's units
  // (device pixels on Windows, GTK's logical pixels on Linux), lies in the
  // drag strip: the page's top 760 x 35 pixels at the page's zoom.
  bool InDragStrip(double x, double y) const;

 private:
  // A notification for the page, kept until the page can take it.
  struct PageCall {
    enum class Argument { kNone, kText, kNumber };
    std::string api;
    std::string method;
    Argument argument = Argument::kNone;
    std::string text;
    int number = 0;
  };
  // The port's state and its toolkit callbacks (main_window_linux.cpp,
  // main_window_win.cpp).
  struct Impl;
  struct ImplDeleter {
    void operator()(Impl* impl) const;
  };
  // The port's accessors for tests and tools (main_window_linux.h,
  // main_window_win.h).
  friend struct MainWindowAccess;

  explicit MainWindow(IMainWindowEvents* events);
  bool Deliver(const PageCall& call);

  // Told by the port, on the user-interface thread.
  void PageLoadStarted();
  void PageLoaded();
  void PageRestarted();
  // The page has not asked to be shown in time (showAnywayMs): the window
  // is shown with a message and Close.
  void ShowAnyway();
  // The page's web process died: true when the page is to be loaded again,
  // false (the window then shows a message with Close) after the third
  // death within a minute.
  bool PageProcessDied();
  void ShowMessage(const char* text);
  void HandleCustomMessage(UiDeck::InstallStatus status, std::int32_t value);
  void Closed();

  // The port's hooks.
  bool CreateImpl(const MainWindowParams& params, bright_setup::IJsMethods& page,
                  std::string* error);
  void RunImpl();
  bool ShowImpl();
  // Shows the window with text and a Close button in place of the page.
  bool ShowMessageImpl(const char* text);
  bool MinimizeImpl();
  bool CloseImpl();
  bool EvaluateImpl(const PageCall& call);
  bool PostTaskImpl(std::function<void()> task);
  UiDeck::ICustomMessagePoster& PosterImpl();
  QuickKit::WindowHandle HandleImpl() const;
  // Page pixels per unit of InDragStrip's point.
  double PageZoomImpl() const;

  IMainWindowEvents* m_events;
  CustomMessageHandler m_customHandler;
  UiDeck::BasicPageScriptQueue<PageCall> m_pageCalls;
  bool m_closing = false;
  bool m_closed = false;
  bool m_shown = false;         // shown, with the page or a message
  bool m_showsMessage = false;  // a message in place of the page
  UiDeck::PageCrashLimit m_crashLimit;
  // Last: destroyed first, while the members above still serve its
  // teardown.
  std::unique_ptr<Impl, ImplDeleter> m_impl;
};

}  // namespace atl_web_core
