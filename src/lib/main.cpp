// Program entry: registers the shell's services and the program's hooks,
// builds the fixed context on a thread with an 8 MiB stack, then hands the
// process to the shell's event loop. Every start-up stop exits with 101.
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "lib/context.h"
#include "lib/hooks.h"
#include "platform/shell/app.h"

namespace {

// Nothing to save yet, and library threads may be running: end at once.
[[noreturn]] void stop(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(nullptr);
    _exit(101);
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

    auto app = builder->build(context_from_thread(), quibel::shell::RunOptions::from_arguments(argc, argv));
    if (!app) stop("error while running Quibel: " + app.error().text);
    app->run();
}
