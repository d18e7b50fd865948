// Program entry: registers the shell's services and the program's hooks,
// builds the fixed context on a thread with an 8 MiB stack, then hands the
// process to the shell's event loop. Every start-up stop exits with 101,
// shown in a dialog too where there is a display.
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

#include <glib.h>

#include "lib/context.h"
#include "lib/hooks.h"
#include "platform/shell/app.h"
#include "platform/shell/stop_dialog.h"

namespace {

// Nothing to save yet, and library threads may be running: end at once.
[[noreturn]] void stop(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(nullptr);
    quibel::shell::show_stop_dialog(line, quibel::ErrorText());
    _exit(101);
}

// One running process per data folder: the folder's session-bus id. The
// usual folder keeps the plain identifier; any other gets it with a short
// hash of the folder's path, so profiles of one session never hand over to
// each other. A folder that cannot be found keeps the plain one: the setup
// step then stops with its sentence.
std::string application_id(const std::string& identifier) {
    namespace fs = std::filesystem;
    auto folder = quibel::app_data_folder();
    if (!folder) return identifier;
    std::error_code failure;
    fs::path path = fs::weakly_canonical(*folder, failure);
    if (failure) path = folder->lexically_normal();
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') {
        fs::path usual = fs::weakly_canonical(fs::path(home) / ".local" / "share" / identifier, failure);
        if (!failure && usual == path) return identifier;
    }
    gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, path.c_str(), -1);
    // An element of a bus name may not start with a digit.
    std::string id = identifier + ".p" + std::string(digest, 16);
    g_free(digest);
    return id;
}

struct ContextJob {
    std::optional<quibel::Result<quibel::shell::AppContext>> result;
};

void* build_on_context_thread(void* data) {
    static_cast<ContextJob*>(data)->result.emplace(quibel::build_context());
    return nullptr;
}

quibel::shell::AppContext context_from_thread() {
    constexpr std::size_t kStack = 8 * 1024 * 1024;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kStack);
    ContextJob job;
    pthread_t thread;
    int failure = pthread_create(&thread, &attributes, build_on_context_thread, &job);
    pthread_attr_destroy(&attributes);
    if (failure != 0) stop(std::string("unable to create thread with 8MiB stack: ") + std::strerror(failure));
    pthread_join(thread, nullptr);
    if (!job.result || !job.result->ok()) {
        stop("the generated application context failed during creation" +
             (job.result ? ": " + job.result->error().text : std::string()));
    }
    return std::move(**job.result);
}

}  // namespace

int main(int argc, char** argv) {
    auto builder = quibel::shell::Builder::create();
    if (!builder) stop("error while running Quibel: " + builder.error().text);
    builder->add_service(quibel::shell::opener_service())
        .add_service(quibel::shell::dialog_service())
        .setup(quibel::setup_app)
        .invoke_handler(quibel::invoke_handler);

    auto context = context_from_thread();
    auto options = quibel::shell::RunOptions::from_arguments(argc, argv);
    options.application_id = application_id(context.package.identifier);
    auto app = builder->build(std::move(context), options);
    if (!app) stop("error while running Quibel: " + app.error().text);
    app->run();
}
