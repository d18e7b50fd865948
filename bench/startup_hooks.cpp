// Hooks for the benchmark's variant of the program: no application state,
// only a watch on the page's first paint.
#include <gtk/gtk.h>

#include <string>

#include "bench/startup_paint.h"
#include "lib/hooks.h"

namespace quibel {

Result<void> setup_app(shell::StateRegistry&) {
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next) {
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(item->data));
        if (child && WEBKIT_IS_WEB_VIEW(child)) bench::report_first_paint(WEBKIT_WEB_VIEW(child));
    }
    g_list_free(windows);
    return {};
}

bool invoke_handler(shell::Call&&) { return false; }

}  // namespace quibel
