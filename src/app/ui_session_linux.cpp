/*
 * GTK side of the session. GTK is initialised from main's argc/argv on first need and tried again
 * while it has not succeeded. Whether it is ready decides between dialogs and stderr.
 */
#include <gtk/gtk.h>

#include <cstdio>

#include "app/message_box.h"
#include "app/ui_session.h"
#include "support/config.h"

namespace bright_setup {

// main's argument pointers, kept so gtk_init_check can take out the options it handles.
struct UiSession::State {
  int* argc = nullptr;
  char*** argv = nullptr;
  bool gtkReady = false;
};

UiSession::UiSession(const ProgramStart& start) : m_state(std::make_unique<State>()) {
  m_state->argc = start.argc;
  m_state->argv = start.argv;
}

UiSession::~UiSession() = default;

void UiSession::PrepareBoxes() {
  // gtk_init_check returns FALSE when there is no display instead of ending the process.
  if (!m_state->gtkReady) m_state->gtkReady = gtk_init_check(m_state->argc, m_state->argv) != FALSE;
}

bool UiSession::Begin(std::string* failure) {
  // Calls PrepareBoxes itself, so Begin works whether or not the boxes were prepared first.
  PrepareBoxes();
  if (m_state->gtkReady) return true;
  *failure = "Cannot open the display";
  return false;
}

void UiSession::ShowAnotherInstance() {
  if (m_state->gtkReady) {
    // A null owner centres the box on the screen.
    ShowMessageBox(nullptr, kAnotherInstanceText, QuickKit::kProgramTitle);
  } else {
    std::fprintf(stderr, "%s\n", kAnotherInstanceText);
  }
}

// The dialog needs a display; the text goes to stderr in any case.
void UiSession::ShowError(const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", kErrorTitle, text.c_str());
  if (m_state->gtkReady) ShowMessageBox(nullptr, text, kErrorTitle);
}

}  // namespace bright_setup
