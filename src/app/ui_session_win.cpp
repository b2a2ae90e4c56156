/*
 * Windows side of the session. Begin starts OLE once on the entry's thread, the destructor
 * balances it only when it succeeded, and the boxes need no preparation.
 */
#include <windows.h>
// After windows.h:
#include <ole2.h>

#include "app/message_box.h"
#include "app/ui_session.h"
#include "support/config.h"

namespace bright_setup {

struct UiSession::State {
  bool oleStarted = false;
  HRESULT oleResult = E_FAIL;
};

UiSession::UiSession(const ProgramStart&) : m_state(std::make_unique<State>()) {}

UiSession::~UiSession() {
  // Only a successful OleInitialize is paired. S_FALSE, meaning already initialised, counts as
  // success and is balanced too.
  if (m_state->oleStarted && SUCCEEDED(m_state->oleResult)) ::OleUninitialize();
}

void UiSession::PrepareBoxes() {}

// Always true: an OLE failure is recorded but does not stop the start.
bool UiSession::Begin(std::string*) {
  if (!m_state->oleStarted) {
    m_state->oleResult = ::OleInitialize(nullptr);
    m_state->oleStarted = true;
  }
  return true;
}

void UiSession::ShowAnotherInstance() {
  // The desktop window stands as owner, since no main window exists yet.
  ShowMessageBox(::GetDesktopWindow(), kAnotherInstanceText, QuickKit::kProgramTitle);
}

void UiSession::ShowError(const std::string& text) { ShowMessageBox(nullptr, text, kErrorTitle); }

}  // namespace bright_setup
