// The desktop as the process entry meets it, per port. Linux: GTK,
// initialised from the command line's own options; without a display the
// entry's texts go to stderr. Windows: OLE for the user-interface thread
// (COM, drag and drop, the browser control), balanced at the end. Made and
// used on the entry's thread, which becomes the user-interface thread.
#pragma once

#include <memory>
#include <string>

#include "app/program_entry.h"

namespace bright_setup {

class UiSession {
 public:
  explicit UiSession(const ProgramStart& start);
  ~UiSession();
  UiSession(const UiSession&) = delete;
  UiSession& operator=(const UiSession&) = delete;

  // Makes the boxes below available (GTK is initialised here).
  void PrepareBoxes();
  // Ready for the main window; false with the reason when it cannot be
  // (no display).
  bool Begin(std::string* failure);

  // "Another instance is currently running." over the desktop.
  void ShowAnotherInstance();
  // An error that ends the program, in a box titled "Error".
  void ShowError(const std::string& text);

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

}  // namespace bright_setup
