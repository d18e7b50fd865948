// Reports the first paint of a web view on stdout ("painted"), for the
// start-up benchmark: the first draw of the view after its page finished loading.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdio>

namespace quibel::bench {

inline void report_first_paint(WebKitWebView* view) {
    static bool loaded = false, reported = false;
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                         if (event == WEBKIT_LOAD_FINISHED) loaded = true;
                     }),
                     nullptr);
    g_signal_connect_after(view, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer) -> gboolean {
                               if (loaded && !reported) {
                                   reported = true;
                                   std::printf("painted\n");
                                   std::fflush(stdout);
                               }
                               return FALSE;
                           }),
                           nullptr);
}

}  // namespace quibel::bench
