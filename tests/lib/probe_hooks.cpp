// Hooks for the start-up tests: the real main and shell around a setup step
// and commands whose behaviour QUIBEL_PROBE chooses. Each event is one
// stdout line, so the test can check the order.
#include <gtk/gtk.h>
#include <pthread.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "lib/hooks.h"

namespace quibel {

namespace {

std::string probe() {
    const char* value = std::getenv("QUIBEL_PROBE");
    return value ? value : "";
}

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Visible windows titled "Quibel", and how many icon images the first one has.
std::pair<int, int> quibel_windows() {
    int count = 0, icons = 0;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next) {
        const char* title = gtk_window_get_title(GTK_WINDOW(item->data));
        if (title && std::string(title) == "Quibel" && gtk_widget_get_visible(GTK_WIDGET(item->data))) {
            if (count++ == 0) {
                GList* images = gtk_window_get_icon_list(GTK_WINDOW(item->data));
                icons = static_cast<int>(g_list_length(images));
                g_list_free(images);
            }
        }
    }
    g_list_free(windows);
    return {count, icons};
}

// "stall-opengl": a graphics driver that never answers. The program forks
// nothing before its OpenGL probe, so the first child is the probe; it waits
// here until the program gives up on it.
int forks_made = 0;
const bool stalls_opengl = [] {
    if (probe() != "stall-opengl") return false;
    pthread_atfork(nullptr, [] { ++forks_made; }, [] {
        if (forks_made > 0) return;
        for (;;) ::pause();
    });
    return true;
}();

// Like a pool thread parked on static state: exit must not wait for it.
std::mutex parked_mutex;
std::condition_variable parked;

}  // namespace

// A folder of this process alone, so probes never hand over to each other.
Result<std::filesystem::path> app_data_folder() {
    return std::filesystem::temp_directory_path() / ("quibel-probe-" + std::to_string(getpid()));
}

Result<void> setup_app(shell::StateRegistry&) {
    auto [windows, icons] = quibel_windows();
    say("setup windows=" + std::to_string(windows) + " icons=" + std::to_string(icons));
    if (probe() == "fail-setup") return ErrorText("Your settings file could not be read: expected value at line 1");
    return {};
}

bool invoke_handler(shell::Call&& call) {
    if (call.name == "page_loaded") {
        say("page_loaded " + std::get<std::string>(call.body));
        std::string mode = probe();
        if (mode == "close-while-busy") {
            call.responder->resolve(R"({"steps":[{"name":"slow"},{"name":"plugin:window|close","args":{"label":"main"}}]})");
        } else if (mode == "close") {
            call.responder->resolve(R"({"steps":[{"name":"plugin:window|close","args":{"label":"main"}}]})");
        } else {
            call.responder->resolve("null");
        }
        return true;
    }
    if (call.name == "slow") {
        say("slow started");
        std::thread([responder = std::move(call.responder)] {
            std::unique_lock lock(parked_mutex);
            parked.wait(lock, [] { return false; });
            responder->resolve("null");
        }).detach();
        return true;
    }
    return false;
}

}  // namespace quibel
