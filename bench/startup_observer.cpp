// Linked into the benchmark's build of the real program (real hooks, real
// page): once the shell has made its window and started loading the page, it
// watches for the page's mark of its first painted message rows. Nothing of
// this is in the program users run.
#include <gtk/gtk.h>

#include "bench/startup_watch.h"

namespace {

// The page marks the frame that first showed message rows. The next frame
// starts only once that one is on screen, so its callback is the moment the
// rows were painted. A copy of the page then, without its scripts, is what the
// baseline window shows.
constexpr const char* kWatchScript = R"JS(
  const watch = setInterval(() => {
    if (!performance.getEntriesByName("quibel-list-rows-painted").length) return;
    clearInterval(watch);
    requestAnimationFrame(() => {
      const copy = document.documentElement.cloneNode(true);
      copy.querySelectorAll("script").forEach((s) => s.remove());
      report("<!doctype html>" + copy.outerHTML);
    });
  }, 2);
)JS";

gboolean watch_the_window(gpointer) {
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next) {
        GtkWidget* child = GTK_IS_BIN(item->data) ? gtk_bin_get_child(GTK_BIN(item->data)) : nullptr;
        if (child && WEBKIT_IS_WEB_VIEW(child)) quibel::bench::watch_paint(WEBKIT_WEB_VIEW(child), kWatchScript);
    }
    g_list_free(windows);
    return G_SOURCE_REMOVE;
}

// The shell starts the window from a high-priority idle call at the loop's
// start; this one, at default priority, runs right after it, before the page
// has loaded.
const bool scheduled = (g_idle_add(watch_the_window, nullptr), true);

}  // namespace
