// The program's modal boxes, per port: MessageBoxW on Windows, a GTK
// message dialog on Linux (GTK must be initialised). owner is the window
// the box belongs to (main_window.h's Handle()), or null for none; the box
// is centred over it, or on the screen. User-interface thread.
#pragma once

#include <string>

#include "net/reconnect_prompt.h"
#include "support/window_handle.h"

namespace bright_setup {

// One OK button.
void ShowMessageBox(QuickKit::WindowHandle owner, const std::string& text,
                    const std::string& title);

// Yes and No buttons; No as well when the box is closed some other way.
QuickKit::IReconnectPrompt::Answer ShowYesNo(QuickKit::WindowHandle owner, const std::string& text,
                                             const std::string& title);

}  // namespace bright_setup
