/*
 * Moves the work onto the heap and adds it as a one-shot idle source on GLib's default main
 * context at default priority. The thread iterating that context runs it once and stops any
 * exception there; the destroy notify then deletes the function.
 */
#include "platform/shell/main_loop.h"

#include <glib.h>

#include <cstdio>
#include <exception>

namespace quibel::shell {

void post_to_main(std::function<void()> work) {
    auto* job = new std::function<void()>(std::move(work));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            // GLib's C frames cannot carry an exception; it ends here.
            try {
                (*static_cast<std::function<void()>*>(data))();
            } catch (const std::exception& error) {
                std::fprintf(stderr, "Quibel: work on the ui thread failed: %s\n", error.what());
            } catch (...) {
                std::fprintf(stderr, "Quibel: work on the ui thread failed\n");
            }
            return G_SOURCE_REMOVE;
        },
        job, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace quibel::shell
