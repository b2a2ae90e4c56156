/*
 * GTK versions of the program's modal boxes. Both build a modal message dialog through one helper,
 * run it until it is answered, and map its response.
 */
#include <gtk/gtk.h>

#include "app/message_box.h"

namespace bright_setup {
namespace {

gint RunDialog(QuickKit::WindowHandle owner, GtkMessageType type, GtkButtonsType buttons,
               const std::string& text, const std::string& title) {
  // The text goes through "%s" so that percent signs in it are shown as they are, not read as
  // format directives.
  GtkWidget* dialog = gtk_message_dialog_new(static_cast<GtkWindow*>(owner), GTK_DIALOG_MODAL, type,
                                             buttons, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  // gtk_dialog_run blocks in a nested loop until a button is pressed or the dialog is closed. The
  // dialog is destroyed before its response is returned.
  const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  return response;
}

}  // namespace

void ShowMessageBox(QuickKit::WindowHandle owner, const std::string& text,
                    const std::string& title) {
  RunDialog(owner, GTK_MESSAGE_OTHER, GTK_BUTTONS_OK, text, title);
}

QuickKit::IReconnectPrompt::Answer ShowYesNo(QuickKit::WindowHandle owner, const std::string& text,
                                             const std::string& title) {
  // Any response other than Yes counts as No, including closing the dialog.
  return RunDialog(owner, GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO, text, title) == GTK_RESPONSE_YES
             ? QuickKit::IReconnectPrompt::Answer::Yes
             : QuickKit::IReconnectPrompt::Answer::No;
}

}  // namespace bright_setup
