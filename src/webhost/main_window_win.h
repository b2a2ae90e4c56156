// The Windows main window's own side: the registered custom message, and
// the frame's windows and the page's progress for the tests under Wine
// (the program itself goes through main_window.h only). User-interface
// thread.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "webhost/main_window.h"

namespace atl_web_core {

class BrowserHost;

// RegisterWindowMessageW("WM_CustomMessage"): the message that carries
// the installer's results to the main window.
UINT CustomMessageId();

// Null once the window has gone.
HWND FrameForTesting(const MainWindow& window);
HWND BrowserWindowForTesting(const MainWindow& window);
// The frame's DPI (96 at 100 %).
UINT DpiForTesting(const MainWindow& window);
// The page zoom last asked of the browser, in percent (Wine has no
// document to take it).
int ZoomRequestForTesting(const MainWindow& window);
BrowserHost* BrowserHostForTesting(const MainWindow& window);
// What the browser's DocumentComplete of the top-level page does (Wine
// has no HTML engine: no page ever loads there).
void PageLoadedForTesting(MainWindow& window);
// Told "api.method" of each notification as it goes to the page.
void ObservePageCallsForTesting(MainWindow& window,
                                std::function<void(const std::string& call)> observer);

}  // namespace atl_web_core
