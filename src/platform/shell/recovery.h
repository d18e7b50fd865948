// Brings the page back when its web process ends without being asked (a crash
// in the engine or a graphics driver, a kill, the memory limit): the window
// loads the page again, which starts from the cache as at a normal start and
// says that the view was restarted. When the process dies again and again, the
// window shows a plain sentence and a way to quit instead of looping.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <string>

namespace quibel::shell {

// More ends than this within the span, and the page is not loaded again.
inline constexpr int kRestartsAllowed = 2;
inline constexpr gint64 kRestartSpanUs = 60 * G_USEC_PER_SEC;

// The ends of the web process seen lately, for telling a crash from a crash loop.
struct RecentEnds {
    std::deque<gint64> at_us;  // monotonic clock, oldest first
};

// Records an end at `now_us`; whether the page may be loaded once more.
bool may_restart(RecentEnds& ends, gint64 now_us);

// What the page loses when its process ends: the page says so after a restart.
void set_unsaved_work(GtkWindow* window, bool unsaved);

// The address the page is loaded from after an end.
std::string restart_address(bool unsaved);

// Watches the view's web process for the life of the view.
void keep_page_alive(WebKitWebView* view, GtkWindow* window);

}  // namespace quibel::shell
