// The desktop shell on WebKitGTK: builds the one window and web view from the
// fixed AppContext, serves the embedded page from quibel://app, carries the
// page's calls over a keyed bridge to the services and the CommandHandler,
// and ends the process when the window closes. It never knows a command.
// One process per application id: a second start hands over to the running
// one on the session bus, which brings its window to the front.
#pragma once

#include <memory>
#include <string>

#include "platform/base/result.h"
#include "platform/shell/config.h"
#include "platform/shell/ipc.h"
#include "platform/shell/services.h"

typedef struct _WebKitWebView WebKitWebView;

namespace quibel::shell {

struct RunOptions {
    // Only a WebDriver asks for this (it passes "--automation"); never a normal run.
    bool automation = false;
    // The id this run owns on the session bus; empty: the context's identifier.
    std::string application_id;

    static RunOptions from_arguments(int argc, char** argv);
};

class App;

class Builder {
public:
    // Makes the per-start bridge key; fails only when the random source does.
    static Result<Builder> create();

    Builder& add_service(Service service);
    Builder& setup(SetupHook hook);
    Builder& invoke_handler(CommandHandler handler);

    // Opens the display and prepares the web context; the window comes in App::start.
    Result<App> build(AppContext context, RunOptions options = {});

    const std::string& bridge_key() const { return key_; }

private:
    std::string key_;
    std::vector<Service> services_;
    SetupHook setup_ = [](StateRegistry&) -> Result<void> { return {}; };
    CommandHandler handler_ = [](Call&&) { return false; };
};

class App {
public:
    App(App&&) noexcept;
    App& operator=(App&&) noexcept;
    ~App();

    // Creates window "main" and its view, prepares asset serving, runs the
    // setup hook, then loads the page. The error is the shell's description.
    Result<void> start();

    // Owns the application id and runs start() at its first activation, then
    // the loop; exits the process with 0 when the window closes, 101 when
    // start-up fails (after the stop dialog, where there is a display). When
    // another process owns the id, asks it to present its window and exits 0.
    [[noreturn]] void run();

    GtkWindow* window() const;
    WebKitWebView* web_view() const;
    StateRegistry& states() const;

    struct Impl;

private:
    explicit App(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
    friend class Builder;
};

}  // namespace quibel::shell
