// The baseline of the start-up and memory benchmarks: a bare WebKitGTK window
// of the program's size and web context, showing a static copy of the page the
// program painted (QUIBEL_BENCH_SNAPSHOT) with the same style sheet and fonts
// from the page's build, and no script of the page's own.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "bench/startup_watch.h"

namespace {

// The first frame draws the whole page; the next one starts once it is on
// screen, as the program's watch does.
constexpr const char* kWatchScript = R"JS(
  document.addEventListener("DOMContentLoaded", () => {
    requestAnimationFrame(() => requestAnimationFrame(() => report("")));
  });
)JS";

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string content_type(const std::string& path) {
    if (path.ends_with(".css")) return "text/css";
    if (path.ends_with(".js")) return "text/javascript";
    if (path.ends_with(".woff2")) return "font/woff2";
    if (path.ends_with(".svg")) return "image/svg+xml";
    return "text/html";
}

void serve(WebKitURISchemeRequest* request, gpointer) {
    std::string path = webkit_uri_scheme_request_get_path(request);
    const char* snapshot = std::getenv("QUIBEL_BENCH_SNAPSHOT");
    std::string body = path == "/" || path.empty() ? read_file(snapshot ? snapshot : "")
                                                   : read_file(std::string(QUIBEL_UI_DIST) + path);
    auto* copy = new std::string(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(copy->data(), copy->size(),
                                               [](gpointer text) { delete static_cast<std::string*>(text); }, copy);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(copy->size()),
                                     content_type(path == "/" ? "" : path).c_str());
    g_object_unref(stream);
}

}  // namespace

int main() {
    if (!gtk_init_check(nullptr, nullptr)) return 1;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1440, 920);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    // The same kind of web context as the program's window.
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme(context, "quibel", serve, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "quibel");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "quibel");
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                              content, nullptr));
    quibel::bench::watch_paint(WEBKIT_WEB_VIEW(view), kWatchScript);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "quibel://app/");
    gtk_main();
    return 0;
}
