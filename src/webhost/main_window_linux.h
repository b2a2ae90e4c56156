// The Linux main window's toolkit objects, for the test driver and the
// benchmarks that work the real window (the program itself goes through
// main_window.h only). Null once the window has closed. User-interface
// thread.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstddef>
#include <string>

#include "webhost/main_window.h"

namespace atl_web_core {

GtkWindow* GtkWindowForTesting(const MainWindow& window);
WebKitWebView* WebViewForTesting(const MainWindow& window);
// The page bridge's socket, and how many connections it has accepted.
std::string BridgeSocketPathForTesting(const MainWindow& window);
std::size_t BridgeConnectionsForTesting(const MainWindow& window);

}  // namespace atl_web_core
