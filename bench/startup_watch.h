// What the start-up benchmarks watch in a web view: a script in the page posts
// one message when the page says it has painted what it is measured by, and
// the process prints "painted" (and, when QUIBEL_BENCH_SNAPSHOT names a file,
// writes the posted copy of the page there, for the baseline to show).
#pragma once

#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace quibel::bench {

inline gboolean on_painted(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
    static bool reported = false;
    if (!reported) {
        reported = true;
        std::printf("painted\n");
        std::fflush(stdout);
        const char* snapshot = std::getenv("QUIBEL_BENCH_SNAPSHOT");
        if (snapshot && jsc_value_is_string(message)) {
            char* text = jsc_value_to_string(message);
            std::ofstream(snapshot, std::ios::binary) << text;
            g_free(text);
        }
    }
    JSCValue* none = jsc_value_new_null(jsc_value_get_context(message));
    webkit_script_message_reply_return_value(reply, none);
    g_object_unref(none);
    return TRUE;
}

// `script` runs at document start and calls report(copyOfThePage) once.
inline void watch_paint(WebKitWebView* view, const char* script) {
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
    std::string source = std::string(R"JS((() => {
  const report = (page) => window.webkit.messageHandlers.quibelBench.postMessage(page);
)JS") + script + "\n})();";
    WebKitUserScript* user_script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "quibelBench", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::quibelBench", G_CALLBACK(on_painted), nullptr);
}

}  // namespace quibel::bench
