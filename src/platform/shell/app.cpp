#include "platform/shell/app.h"

#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "platform/shell/bridge.h"
#include "platform/shell/bridge_key.h"
#include "platform/shell/edges.h"
#include "platform/shell/navigation.h"
#include "platform/shell/page_keys.h"
#include "platform/shell/painting.h"
#include "platform/shell/recovery.h"
#include "platform/shell/scheme.h"
#include "platform/shell/stop_dialog.h"

namespace quibel::shell {

struct App::Impl {
    AppContext context;
    RunOptions options;
    std::vector<Service> services;
    SetupHook setup;
    BridgeRoutes routes;
    WebKitWebContext* web_context = nullptr;
    WebKitUserContentManager* content = nullptr;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
};

RunOptions RunOptions::from_arguments(int argc, char** argv) {
    RunOptions options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
    }
    return options;
}

Result<Builder> Builder::create() {
    auto key = generate_bridge_key();
    if (!key) return key.take_error();
    Builder builder;
    builder.key_ = std::move(*key);
    return builder;
}

Builder& Builder::add_service(Service service) {
    services_.push_back(std::move(service));
    return *this;
}

Builder& Builder::setup(SetupHook hook) {
    setup_ = std::move(hook);
    return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
    handler_ = std::move(handler);
    return *this;
}

namespace {

void add_page_script(WebKitUserContentManager* content, const std::string& source) {
    static const char* const kOurPages[] = {"quibel://app/*", nullptr};
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kOurPages, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

void on_view_close(WebKitWebView*, gpointer window) { gtk_window_close(GTK_WINDOW(window)); }

// A mail client's share of the machine for its one page. Past a third of it the
// engine drops its caches and hands freed memory back, every half minute; past
// half, it also collects all garbage at once. The default (the machine's RAM,
// up to 3 GB) is out of this page's reach, so nothing would ever be handed back.
// The web process is never killed.
constexpr guint kMemoryLimitMb = 512;

WebKitWebContext* make_web_context(bool ephemeral) {
    WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(pressure, kMemoryLimitMb);
    // Read when the network process starts, so before any data manager exists.
    webkit_website_data_manager_set_memory_pressure_settings(pressure);
    WebKitWebsiteDataManager* data = ephemeral ? webkit_website_data_manager_new_ephemeral() : nullptr;
    auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                                    "memory-pressure-settings", pressure, nullptr));
    if (data) g_object_unref(data);
    webkit_memory_pressure_settings_free(pressure);
    return context;
}

GtkWidget* on_automation_view(WebKitAutomationSession*, gpointer data) {
    auto* view = static_cast<App::Impl*>(data)->view;
    return view ? GTK_WIDGET(view) : nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* impl = static_cast<App::Impl*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, impl->context.package.product_name.c_str());
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), impl);
}

void set_background(GtkWindow* window, const Rgba& colour) {
    // The alpha is written with a point whatever the user's locale: GTK's CSS
    // reads "0,502" as a fifth number and drops the rule.
    char alpha[G_ASCII_DTOSTR_BUF_SIZE];
    g_ascii_formatd(alpha, sizeof alpha, "%.3f", colour.alpha / 255.0);
    char css[96];
    std::snprintf(css, sizeof css, "window { background-color: rgba(%d,%d,%d,%s); }", colour.red, colour.green,
                  colour.blue, alpha);
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
}

void set_icons(GtkWindow* window, const std::vector<std::string>& pngs) {
    GList* icons = nullptr;
    for (const std::string& png : pngs) {
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
        if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
            gdk_pixbuf_loader_close(loader, nullptr)) {
            if (GdkPixbuf* image = gdk_pixbuf_loader_get_pixbuf(loader)) icons = g_list_append(icons, g_object_ref(image));
        } else {
            gdk_pixbuf_loader_close(loader, nullptr);
        }
        g_object_unref(loader);
    }
    gtk_window_set_icon_list(window, icons);
    g_list_free_full(icons, g_object_unref);
}

GtkWindow* create_window(const WindowConfig& config) {
    auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window, config.title.c_str());
    gtk_window_set_default_size(window, config.width, config.height);
    GdkGeometry limits{};
    limits.min_width = config.min_width;
    limits.min_height = config.min_height;
    gtk_window_set_geometry_hints(window, nullptr, &limits, GDK_HINT_MIN_SIZE);
    if (config.centred) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(window, config.resizable);
    gtk_window_set_decorated(window, config.decorations);
    gtk_window_set_role(window, config.label.c_str());
    set_background(window, config.background);
    return window;
}

}  // namespace

Result<App> Builder::build(AppContext context, RunOptions options) {
    if (!context.assets) return ErrorText("the application context holds no page");
    // While this process has no thread but this one: the web processes inherit it.
    choose_painting();
    if (!gtk_init_check(nullptr, nullptr)) return ErrorText("the display could not be opened");
    auto impl = std::make_unique<App::Impl>();
    impl->context = std::move(context);
    impl->options = options;
    impl->setup = std::move(setup_);
    impl->routes.key = key_;
    impl->routes.handler = std::move(handler_);
    impl->routes.states = std::make_shared<StateRegistry>();
    impl->routes.services = std::move(services_);
    impl->routes.services.push_back(window_service(impl->context.window.label));

    impl->web_context = make_web_context(impl->context.window.private_browsing);
    // Message HTML is rendered in this web process, so keep it confined.
    webkit_web_context_set_sandbox_enabled(impl->web_context, TRUE);
    webkit_web_context_set_cache_model(impl->web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    if (options.automation) {
        webkit_web_context_set_automation_allowed(impl->web_context, TRUE);
        g_signal_connect(impl->web_context, "automation-started", G_CALLBACK(on_automation_started), impl.get());
    }
    return App(std::move(impl));
}

App::App(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
App::App(App&&) noexcept = default;
App& App::operator=(App&&) noexcept = default;
App::~App() = default;

GtkWindow* App::window() const { return impl_->window; }
WebKitWebView* App::web_view() const { return impl_->view; }
StateRegistry& App::states() const { return *impl_->routes.states; }

Result<void> App::start() {
    Impl& app = *impl_;
    const WindowConfig& config = app.context.window;

    app.content = webkit_user_content_manager_new();
    add_page_script(app.content, bridge_script(app.routes.key));
    for (const Service& service : app.routes.services) {
        if (!service.page_script.empty()) add_page_script(app.content, service.page_script);
    }

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    // The page never navigates away, so a kept copy of an earlier one is only memory.
    webkit_settings_set_enable_page_cache(settings, FALSE);

    app.window = create_window(config);
    app.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.web_context, "settings", settings,
                                            "user-content-manager", app.content, "is-controlled-by-automation",
                                            app.options.automation ? TRUE : FALSE, nullptr));
    g_object_unref(settings);
    if (!app.view) return ErrorText("the web view could not be created");
    GdkRGBA background{config.background.red / 255.0, config.background.green / 255.0,
                       config.background.blue / 255.0, config.background.alpha / 255.0};
    webkit_web_view_set_background_color(app.view, &background);
    app.routes.window = app.window;
    app.routes.view = app.view;
    attach_bridge(app.content, &app.routes);
    guard_navigation(app.view, app.web_context, &app.routes);
    keep_page_alive(app.view, app.window);
    g_signal_connect(app.view, "close", G_CALLBACK(on_view_close), app.window);
    track_presses(GTK_WIDGET(app.view), app.window);
    report_window_state(app.window, app.view);
    relay_page_keys(app.view);
    set_icons(app.window, app.context.icon_pngs);
    add_with_edges(app.window, GTK_WIDGET(app.view));
    gtk_widget_show_all(GTK_WIDGET(app.window));

    register_asset_scheme(app.web_context, app.context.assets, &app.context.policy);

    auto ready = app.setup(*app.routes.states);
    if (!ready) return wrap_error("error encountered during setup hook", ready.error());

    webkit_web_view_load_uri(app.view, (std::string(kPageOrigin) + "/").c_str());
    return {};
}

namespace {

// Ends the process on a failed start: the line, then the dialog where there is a display.
[[noreturn]] void stop_start(App& app, const ErrorText& error, GtkApplication* application) {
    const std::string line = "Failed to setup app: " + error.text;
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(nullptr);
    // The half-made window goes first; the dialog stands alone.
    if (app.window()) gtk_widget_destroy(GTK_WIDGET(app.window()));
    show_stop_dialog(line, error, application);
    std::fflush(nullptr);
    _exit(101);
}

struct Activation {
    App* app;
    bool started = false;
};

// The first activation starts the shell; each later one is a second start
// handing over, which gets the window in front.
void on_activate(GtkApplication* application, gpointer data) {
    auto* activation = static_cast<Activation*>(data);
    if (activation->started) {
        if (GtkWindow* front = gtk_application_get_active_window(application)) gtk_window_present(front);
        return;
    }
    activation->started = true;
    auto started = activation->app->start();
    if (!started) stop_start(*activation->app, started.error(), application);
    gtk_application_add_window(application, activation->app->window());
}

}  // namespace

void App::run() {
    const std::string& id =
        impl_->options.application_id.empty() ? impl_->context.package.identifier : impl_->options.application_id;
    GtkApplication* application = gtk_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
    Activation activation{this};
    g_signal_connect(application, "activate", G_CALLBACK(on_activate), &activation);
    GError* failure = nullptr;
    if (g_application_register(G_APPLICATION(application), nullptr, &failure)) {
        // Activation comes before any other event of the loop, so nothing reaches a half-made shell.
        // A second start only asks the first to activate, and returns 0.
        g_application_run(G_APPLICATION(application), 0, nullptr);
    } else {
        // A session bus that answers wrongly: run alone; the data folder's lock still keeps one writer.
        g_clear_error(&failure);
        g_idle_add_full(
            G_PRIORITY_HIGH,
            [](gpointer data) -> gboolean {
                auto* app = static_cast<App*>(data);
                auto started = app->start();
                if (!started) stop_start(*app, started.error(), nullptr);
                g_signal_connect(app->window(), "destroy", G_CALLBACK(gtk_main_quit), nullptr);
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
        gtk_main();
    }
    // Running tasks are not awaited: threads parked on static state could hang exit().
    std::fflush(nullptr);
    _exit(0);
}

}  // namespace quibel::shell
