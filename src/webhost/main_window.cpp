/*
 * Implements the toolkit-independent half of the main window. Each public call checks the
 * m_closing and m_closed flags and then hands the work to a port's *Impl hook. Notifications go
 * through m_pageCalls, which runs them at once, holds them until PageLoaded replays them in order,
 * or refuses them. Closing takes two steps: Close sets m_closing and asks the port, and the port's
 * Closed callback sets m_closed once the window is gone. m_shown and m_showsMessage record whether
 * the page or a message is on screen, which ShowAnyway and ShowMessage rely on.
 */
#include "webhost/main_window.h"

#include <utility>

#include "webhost/host_rules.h"

namespace atl_web_core {

std::unique_ptr<MainWindow> MainWindow::Create(const MainWindowParams& params,
                                               bright_setup::IJsMethods& page,
                                               IMainWindowEvents* events, std::string* error) {
  std::unique_ptr<MainWindow> window(new MainWindow(events));
  // On failure the half-made window is destroyed here, so the port's teardown runs before nullptr
  // is returned.
  if (!window->CreateImpl(params, page, error)) return nullptr;
  return window;
}

MainWindow::MainWindow(IMainWindowEvents* events) : m_events(events) {}

// m_impl goes first (the last member): the port's teardown may still
// report to this object (the window closing) while the rest is whole.
MainWindow::~MainWindow() = default;

void MainWindow::Run() {
  if (!m_closed) RunImpl();
}

bool MainWindow::Show() {
  if (m_closing) return false;
  if (!ShowImpl()) return false;
  m_shown = true;
  m_showsMessage = false;
  return true;
}

void MainWindow::ShowAnyway() {
  // Once anything has been shown, the page or a message, the timeout has nothing left to do.
  if (m_closing || m_shown) return;
  ShowMessage(UiDeck::kPageNotShownText);
}

bool MainWindow::PageProcessDied() {
  // AllowReload counts this death first. With kDeaths 3 and kSpan 60 s, deaths at 0 s and 20 s
  // allow reloads, and a third at 50 s finds three in the deque, so the message is shown instead.
  if (m_crashLimit.AllowReload(std::chrono::steady_clock::now())) return true;
  ShowMessage(UiDeck::kPageKeepsFailingText);
  return false;
}

void MainWindow::ShowMessage(const char* text) {
  if (m_closing) return;
  if (ShowMessageImpl(text)) {
    m_shown = true;
    m_showsMessage = true;
  }
}

bool MainWindow::Minimize() {
  if (m_closing) return false;
  return MinimizeImpl();
}

bool MainWindow::Close() {
  // A second call while a close is pending reports true; once Closed has run it reports false.
  if (m_closing) return !m_closed;
  m_closing = true;
  if (CloseImpl()) return true;
  // The port refused, so the flag is lowered again, unless Closed already ran inside CloseImpl.
  m_closing = m_closed;
  return false;
}

void MainWindow::Closed() {
  m_closing = true;
  m_closed = true;
}

bool MainWindow::SystemCloseAllowed() {
  // A close the program started, or one with no owner to ask, is never held back.
  if (m_closing || m_events == nullptr) return true;
  return m_events->OnCloseRequested();
}

void MainWindow::EndSession() {
  if (m_closed) return;
  if (m_events != nullptr) m_events->OnSessionEnding();
  Close();
}

void MainWindow::SessionEnded() {
  if (m_closed) return;
  if (m_events != nullptr) {
    m_events->OnSessionEnding();
    m_events->OnSessionEnded();
  }
  Close();
}

bool MainWindow::Notify(const std::string& api, const std::string& method,
                        const std::string& text) {
  return Deliver({api, method, PageCall::Argument::kText, text, 0});
}

bool MainWindow::Notify(const std::string& api, const std::string& method, int number) {
  return Deliver({api, method, PageCall::Argument::kNumber, std::string(), number});
}

bool MainWindow::Notify(const std::string& api, const std::string& method) {
  return Deliver({api, method, PageCall::Argument::kNone, std::string(), 0});
}

bool MainWindow::Deliver(const PageCall& call) {
  if (m_closing) return false;
  switch (m_pageCalls.Submit(call)) {
    case UiDeck::BasicPageScriptQueue<PageCall>::Admission::kRunNow:
      return EvaluateImpl(call);
    case UiDeck::BasicPageScriptQueue<PageCall>::Admission::kHeld:
      // A held call counts as success; it waits for PageLoaded.
      return true;
    case UiDeck::BasicPageScriptQueue<PageCall>::Admission::kRefused:
      break;
  }
  return false;
}

void MainWindow::PageLoadStarted() { m_pageCalls.PageGone(); }

void MainWindow::PageLoaded() {
  for (const PageCall& call : m_pageCalls.PageLoaded()) {
    // A call that closes the window stops the rest.
    if (m_closing) break;
    EvaluateImpl(call);
  }
}

void MainWindow::PageRestarted() {
  // The page starts again from the beginning; the owner gives it back its
  // state through notifications, which wait for the new page.
  m_pageCalls.PageGone();
  if (m_events != nullptr) m_events->OnPageRestarted();
}

UiDeck::ICustomMessagePoster& MainWindow::CustomMessages() { return PosterImpl(); }

void MainWindow::SetCustomMessageHandler(CustomMessageHandler handler) {
  m_customHandler = std::move(handler);
}

void MainWindow::HandleCustomMessage(UiDeck::InstallStatus status, std::int32_t value) {
  if (m_customHandler) m_customHandler(status, value);
}

bool MainWindow::PostToUiThread(std::function<void()> task) {
  // An empty task is refused rather than queued.
  return task && PostTaskImpl(std::move(task));
}

QuickKit::WindowHandle MainWindow::Handle() const { return m_closed ? nullptr : HandleImpl(); }

bool MainWindow::InDragStrip(double x, double y) const {
  return UiDeck::InDragStrip(x, y, PageZoomImpl());
}

}  // namespace atl_web_core
