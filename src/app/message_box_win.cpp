#include <windows.h>

#include "app/message_box.h"
#include "support/text.h"

namespace bright_setup {

// The texts are ours, in UTF-8: shown as UTF-16 so that no character
// depends on the ANSI code page.
void ShowMessageBox(QuickKit::WindowHandle owner, const std::string& text,
                    const std::string& title) {
  ::MessageBoxW(static_cast<HWND>(owner), QuickKit::Utf8ToWide(text).c_str(),
                QuickKit::Utf8ToWide(title).c_str(), MB_OK);
}

QuickKit::IReconnectPrompt::Answer ShowYesNo(QuickKit::WindowHandle owner, const std::string& text,
                                             const std::string& title) {
  const int answer = ::MessageBoxW(static_cast<HWND>(owner), QuickKit::Utf8ToWide(text).c_str(),
                                   QuickKit::Utf8ToWide(title).c_str(), MB_YESNO);
  return answer == IDYES ? QuickKit::IReconnectPrompt::Answer::Yes
                         : QuickKit::IReconnectPrompt::Answer::No;
}

}  // namespace bright_setup
