/*
 * Keeps a window's page running when its web process ends unasked. keep_page_alive hangs a Watch
 * (the window plus recent end times) on the view and connects on_terminated to it. Each such end
 * is logged and counted by may_restart. While under the allowance, the view reloads the restart
 * address, which carries whether the page had flagged unsaved work through set_unsaved_work. That
 * flag lives as object data on the window. Past the allowance, show_stopped swaps the view for a
 * sentence and a quit button.
 */
#include "platform/shell/recovery.h"

#include <cstdio>
#include <string>

#include "platform/shell/assets.h"
#include "platform/shell/navigation.h"

namespace quibel::shell {

namespace {

// Window data key; a non-null value means the page reported unsaved work, no value means none.
constexpr char kUnsavedKey[] = "quibel-unsaved-work";

constexpr char kStoppedSentence[] =
    "The view of this window stopped again and again, so Quibel did not start it once more. "
    "Your mail and settings are kept: quit, and start Quibel again.";

// One per view, owned by the view's object data and deleted with it.
struct Watch {
    GtkWindow* window;
    RecentEnds ends;
};

// Any reason other than the two named ones reads "was ended".
const char* reason_text(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED: return "crashed or was killed";
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "went over its memory limit";
        default: return "was ended";
    }
}

// The window's own widgets, for when the web view cannot be trusted to show anything.
void show_stopped(GtkWindow* window, WebKitWebView* view) {
    g_object_ref(view);  // calls still answering into it must find it alive
    // In the view's place, beneath the window's edges.
    GtkWidget* holder = gtk_widget_get_parent(GTK_WIDGET(view));
    // Removing the view drops the holder's reference; the extra one taken above keeps the view,
    // and with it the Watch, alive.
    gtk_container_remove(GTK_CONTAINER(holder), GTK_WIDGET(view));

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 18);
    gtk_widget_set_halign(box, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(box, GTK_ALIGN_CENTER);
    GtkWidget* sentence = gtk_label_new(kStoppedSentence);
    gtk_label_set_line_wrap(GTK_LABEL(sentence), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(sentence), 56);
    gtk_label_set_justify(GTK_LABEL(sentence), GTK_JUSTIFY_CENTER);
    gtk_widget_set_name(sentence, "stopped-sentence");
    GtkWidget* quit = gtk_button_new_with_label("Quit Quibel");
    gtk_widget_set_halign(quit, GTK_ALIGN_CENTER);
    // Swapped so the window is the first argument; the button closes the window as the window
    // manager's close would.
    g_signal_connect_swapped(quit, "clicked", G_CALLBACK(gtk_window_close), window);

    // The window's background is the page's dark one.
    GtkCssProvider* style = gtk_css_provider_new();
    // A length of -1 reads up to the nul; a parse error is not reported because no GError is
    // passed.
    gtk_css_provider_load_from_data(style, "#stopped-sentence { color: #ece8f2; font-size: 15px; }", -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(sentence), GTK_STYLE_PROVIDER(style),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The style context keeps its own reference to the provider, so ours is dropped.
    g_object_unref(style);

    gtk_box_pack_start(GTK_BOX(box), sentence, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), quit, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(holder), box);
    gtk_widget_show_all(box);
    // Making Quit the default and focusing it lets Enter or Space close the window at once.
    gtk_widget_set_can_default(quit, TRUE);
    gtk_window_set_default(window, quit);
    gtk_widget_grab_focus(quit);
}

void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    // Ends that the program itself asked for are neither counted nor answered with a reload.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    auto& watch = *static_cast<Watch*>(data);
    // The end is recorded before the decision, so a refused end stays counted too.
    const bool again = may_restart(watch.ends, g_get_monotonic_time());
    std::fprintf(stderr, "The page's web process %s; %s\n", reason_text(reason),
                 again ? "the page is loaded again." : "it stopped too often and is not started again.");
    std::fflush(stderr);
    if (!again) return show_stopped(watch.window, view);
    // The flag is read, then cleared, so the reloaded page starts with no unsaved work until it
    // says otherwise.
    const bool unsaved = g_object_get_data(G_OBJECT(watch.window), kUnsavedKey) != nullptr;
    set_unsaved_work(watch.window, false);
    allow_page_load(view);
    // With unsaved work this loads kPageOrigin followed by "/?restarted=1&unsaved=1".
    webkit_web_view_load_uri(view, restart_address(unsaved).c_str());
}

}  // namespace

// Ends older than the span are dropped, then this one is added. With 2 allowed in 60 s, ends at 0
// s and 10 s pass and one at 30 s is refused (3 kept). At 75 s the 0 s and 10 s ends fall out, 30
// s and 75 s remain, and a reload is allowed again. An end exactly 60 s old is still kept.
bool may_restart(RecentEnds& ends, gint64 now_us) {
    while (!ends.at_us.empty() && now_us - ends.at_us.front() > kRestartSpanUs) ends.at_us.pop_front();
    ends.at_us.push_back(now_us);
    return static_cast<int>(ends.at_us.size()) <= kRestartsAllowed;
}

void set_unsaved_work(GtkWindow* window, bool unsaved) {
    // Storing null removes the key, which the check in on_terminated reads as no unsaved work.
    g_object_set_data(G_OBJECT(window), kUnsavedKey, unsaved ? GINT_TO_POINTER(1) : nullptr);
}

std::string restart_address(bool unsaved) {
    return std::string(kPageOrigin) + (unsaved ? "/?restarted=1&unsaved=1" : "/?restarted=1");
}

void keep_page_alive(WebKitWebView* view, GtkWindow* window) {
    // The destroy notify frees the Watch when the view is finalized, and the signal goes with the
    // view, so nothing is disconnected by hand.
    auto* watch = new Watch{window, {}};
    g_object_set_data_full(G_OBJECT(view), "quibel-page-watch", watch,
                           [](gpointer data) { delete static_cast<Watch*>(data); });
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_terminated), watch);
}

}  // namespace quibel::shell
