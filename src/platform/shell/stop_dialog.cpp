/*
 * Shows a start-up stop in a modal GTK message dialog, but only when a display is named and GTK
 * starts. gtk_dialog_run blocks until the dialog is closed, and then it is destroyed.
 */
#include "platform/shell/stop_dialog.h"

#include <cstdlib>

namespace quibel::shell {

namespace {

// A variable that is set but empty counts as no display.
bool display_named() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && value[0] != '\0') return true;
    }
    return false;
}

}  // namespace

void show_stop_dialog(const std::string& line, const ErrorText& error, GtkApplication* application) {
    // No display named: GTK would look for none, and a dialog nobody sees would hold the stop for ever.
    if (!display_named() || !gtk_init_check(nullptr, nullptr)) return;
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s", line.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "Quibel");
    gtk_window_set_role(GTK_WINDOW(dialog), "stop");
    if (!error.file.empty())
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "File: %s", error.file.c_str());
    // The dialog joins the application only once it is registered.
    if (application && g_application_get_is_registered(G_APPLICATION(application)))
        gtk_window_set_application(GTK_WINDOW(dialog), application);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

}  // namespace quibel::shell
