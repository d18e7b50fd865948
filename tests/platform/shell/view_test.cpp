// The shell with a real WebKitGTK view: the fixture page is served from the
// embedded table, and calls go through the bridge to a test handler.
#include <gtest/gtest.h>
#include <gdk/gdkx.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/shell/app.h"
#include "platform/shell/navigation.h"

namespace quibel::shell {
namespace {

using nlohmann::json;

// Counts every call that reaches test_handler, known name or not, so a test can compare it before
// and after to prove that refused calls never got this far.
std::atomic<int> handled_calls{0};
// Set by the fixture page's "page_loaded" call; suite setup and the reload test wait on it before
// using the bridge.
bool page_loaded = false;
// The responder of the last "hold" call, answered when a test chooses.
std::unique_ptr<Responder> held;

// Returns true when it takes the call and false for any other name; the rejection test expects
// such names to come back to the page as "Command … not found".
bool test_handler(Call&& call) {
    ++handled_calls;
    // The body must hold a string here; std::get throws std::bad_variant_access otherwise.
    const std::string& args = std::get<std::string>(call.body);
    if (call.name == "page_loaded") {
        page_loaded = true;
        call.responder->resolve("null");
        return true;
    }
    // The responder is moved to a detached thread and answered 20 ms later with the argument text
    // unchanged, so the answer always comes from outside the main loop's thread.
    if (call.name == "echo_later") {
        std::thread([responder = std::move(call.responder), args] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            responder->resolve(args);
        }).detach();
        return true;
    }
    // Only the rejection is expected to reach the page; the later resolve must change nothing.
    if (call.name == "fail") {
        call.responder->reject("Something broke.");
        call.responder->resolve("\"too late\"");  // a second answer is ignored
        return true;
    }
    // The 0xE9 byte is not valid UTF-8; the rejection test expects it to arrive as U+FFFD.
    if (call.name == "fail_bytes") {
        call.responder->reject("Server said: caf\xE9 closed.");  // Latin-1 from a server, not UTF-8
        return true;
    }
    // Kept in the global until a test answers it, which lets the reload test answer a call made by
    // a page that is gone.
    if (call.name == "hold") {
        held = std::move(call.responder);
        return true;
    }
    // The thread ends at once and destroys the responder without any answer; the page is expected
    // to get "The command ended without an answer."
    if (call.name == "drop") {
        std::thread([responder = std::move(call.responder)] {}).detach();
        return true;
    }
    return false;
}

// Dispatches pending GLib events one non-blocking iteration at a time, with 1 ms naps, until
// done() holds; returns false once timeout_ms (20 s by default) passes. WebKit and GTK callbacks
// run only inside this loop, so every wait in these tests must go through it.
bool pump_until(const std::function<bool()>& done, int timeout_ms = 20000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        // FALSE keeps the iteration from blocking, so the deadline is checked even when no event
        // arrives.
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class ShellView : public ::testing::Test {
public:
    // Builds and starts one App shared by every test in the suite, then waits until the page has
    // reached the bridge.
    static void SetUpTestSuite() {
        auto builder = Builder::create();
        ASSERT_TRUE(builder.ok());
        // The opener and dialog services back the plugin:opener and plugin:dialog calls in the
        // tests; every other name goes to test_handler.
        builder->add_service(opener_service()).add_service(dialog_service()).invoke_handler(test_handler);
        AppContext context;
        context.window.label = "main";
        context.window.title = "Quibel";
        context.window.decorations = false;
        // The policy tests rely on script-src 'self' (no inline script, no eval) and on img-src
        // allowing https: but not plain http:.
        context.policy =
            "default-src 'self'; img-src 'self' data: blob: https:; style-src 'self' 'unsafe-inline'; "
            "font-src 'self' data:; script-src 'self'; connect-src ipc: quibel://ipc; frame-src 'self' data: blob:";
        context.assets = &embedded_assets();
        auto built = builder->build(std::move(context));
        ASSERT_TRUE(built.ok()) << built.error().text;
        app = new App(std::move(*built));
        auto started = app->start();
        ASSERT_TRUE(started.ok()) << started.error().text;
        // Every test assumes a page whose bridge already answered; a failure here stops the suite.
        ASSERT_TRUE(pump_until([] { return page_loaded; })) << "the page never called the bridge";
    }

    // Runs an async function body in the page; answers {"ok": value} or {"error": reason, "type": typeof}.
    static json page(const std::string& body) {
        std::string wrapped = "try { return JSON.stringify({ ok: await (async () => { " + body +
                              " })() ?? null }); } catch (e) { return JSON.stringify({ error: e instanceof Error ? "
                              "e.message : e, type: typeof e }); }";
        std::string answer;
        bool done = false;
        // The callback writes through these pointers into this call's locals, so page must not
        // return before done is set; the pump below waits for it.
        struct Wait {
            std::string* answer;
            bool* done;
        } wait{&answer, &done};
        // -1 takes the body as NUL-terminated; no arguments, world name, source URI or cancellable
        // are passed, so the body runs in the page's default script world.
        webkit_web_view_call_async_javascript_function(
            app->web_view(), wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
            [](GObject* view, GAsyncResult* result, gpointer data) {
                auto* w = static_cast<Wait*>(data);
                GError* error = nullptr;
                // The wrapper already returns JSON text, so converting the value to a string gives
                // the answer directly.
                JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
                if (value) {
                    char* text = jsc_value_to_string(value);
                    *w->answer = text;
                    g_free(text);
                    g_object_unref(value);
                } else {
                    *w->answer = json{{"script_failed", error->message}}.dump();
                    g_error_free(error);
                }
                *w->done = true;
            },
            &wait);
        EXPECT_TRUE(pump_until([&] { return done; }));
        // With exceptions off, an empty or malformed answer parses to a discarded value instead of
        // throwing.
        return json::parse(answer, nullptr, false);
    }

    static inline App* app = nullptr;
};

// The fixture page collects policy violations in window.violations. The test polls until an
// img-src report appears, then checks that inline script and eval were refused, that the https
// image drew no report and that the plain http image did.
TEST_F(ShellView, PolicyRefusesInlineScriptEvalAndPlainHttpImages) {
    json seen;
    ASSERT_TRUE(pump_until([&] {
        seen = page("return window.violations.map((v) => v.directive + ' ' + v.blocked);")["ok"];
        for (const auto& line : seen) {
            if (line.get<std::string>().starts_with("img-src")) return true;
        }
        return false;
    }, 10000)) << seen.dump();
    // inlineRan, evalRan and evalBlocked are set by the fixture page.
    EXPECT_TRUE(page("return window.inlineRan === undefined && window.evalRan === undefined && window.evalBlocked;")["ok"]);
    bool inline_refused = false;
    for (const auto& line : seen) {
        std::string text = line.get<std::string>();
        if (text.starts_with("script-src")) inline_refused = true;
        // img-src lists https:, so the https image from this host must never appear among the
        // violations.
        EXPECT_EQ(text.find("https://127.0.0.1:9"), std::string::npos) << "https images are allowed: " << text;
    }
    EXPECT_TRUE(inline_refused) << seen.dump();
    EXPECT_TRUE(std::find(seen.begin(), seen.end(), json("img-src http://127.0.0.1:9/blocked.png")) != seen.end())
        << seen.dump();

}

// Each envelope is posted straight to the WebKit message handler, skipping window.__QUIBEL__: with
// no key, a wrong key, a null key, text that is not JSON, and an object instead of text. Each must
// come back with an error containing "refused", and none may reach the handler.
TEST_F(ShellView, CallsWithoutTheKeyAreRefused) {
    int before = handled_calls;
    const char* envelopes[] = {
        "JSON.stringify({ name: 'echo_later', args: '{}' })",
        "JSON.stringify({ key: 'wrongwrongwrongwrong', name: 'echo_later', args: '{}' })",
        "JSON.stringify({ key: null, name: 'echo_later', args: '{}' })",
        "'not json at all'",
        "({ key: 'x', name: 'echo_later' })",
    };
    for (const char* envelope : envelopes) {
        auto answer = page(std::string("return await window.webkit.messageHandlers.quibel.postMessage(") + envelope + ");");
        EXPECT_TRUE(answer.contains("error")) << envelope << " " << answer.dump();
        EXPECT_NE(answer.value("error", "").find("refused"), std::string::npos) << answer.dump();
    }
    EXPECT_EQ(handled_calls, before);
}

// The expected text keeps the page's key order b, a, c and the é, so the handler's argument text
// must come back through the worker thread's answer unchanged.
TEST_F(ShellView, AnswersFromAWorkerThreadKeepTheirJson) {
    auto answer = page("const value = await window.__QUIBEL__.invoke('echo_later', { b: 1, a: [2, 'é'], c: null });"
                       "return JSON.stringify(value);");
    EXPECT_EQ(answer["ok"], R"({"b":1,"a":[2,"é"],"c":null})") << answer.dump();
}

// Covers handler rejections, invalid bytes in a rejection, a responder dropped without an answer,
// unknown commands and services (an empty name gives two spaces in the text), refused URL schemes,
// dragging without a held button and an unknown window label.
TEST_F(ShellView, RejectionsArePlainStrings) {
    struct Case {
        std::string call, error;
    } cases[] = {
        {"invoke('fail', {})", "Something broke."},
        {"invoke('fail_bytes', {})", "Server said: caf\uFFFD closed."},
        {"invoke('drop', {})", "The command ended without an answer."},
        {"invoke('get_cached_message', {})", "Command get_cached_message not found"},
        {"invoke('', {})", "Command  not found"},
        {"invoke('plugin:nothing|open', {})", "Command plugin:nothing|open not found"},
        {"invoke('plugin:window|fly', { label: 'main' })", "Command plugin:window|fly not found"},
        {"invoke('plugin:opener|open_url', { url: 'file:///etc/passwd' })",
         "Opening “file:///etc/passwd” is not allowed: only web, mail and phone links open."},
        {"invoke('plugin:opener|open_url', { url: 'javascript:alert(1)' })",
         "Opening “javascript:alert(1)” is not allowed: only web, mail and phone links open."},
        {"invoke('plugin:window|start_dragging', { label: 'main' })",
         "The window can only be dragged while the mouse button is held."},
        {"invoke('plugin:window|is_maximized', { label: 'other' })", "There is no window “other”."},
    };
    for (const auto& c : cases) {
        auto answer = page("return await window.__QUIBEL__." + c.call + ";");
        EXPECT_EQ(answer.value("error", ""), c.error) << c.call << " " << answer.dump();
        // page reports typeof of the thrown value; an Error object would give "object".
        EXPECT_EQ(answer.value("type", ""), "string") << c.call;
    }
}

// Arguments nested deep enough to overflow the stack of whatever copies or
// writes them are refused at the bridge, for commands and services alike.
// The page's own JSON.stringify gives up long before; `raw` sends a text as
// the arguments, as a page script that replaced it could.
TEST_F(ShellView, DeeplyNestedCallsAreRefused) {
    // nest builds real nested arrays, deep builds bracket text without building objects, and raw
    // swaps JSON.stringify for one call so invoke sends the given text as the arguments, restoring
    // the real function in finally even if invoke throws.
    const std::string helpers =
        "const nest = (depth) => { let v = 1; for (let i = 0; i < depth; ++i) v = [v]; return v; };"
        "const deep = (depth) => '['.repeat(depth) + ']'.repeat(depth);"
        "const raw = (name, text) => { const real = JSON.stringify;"
        "  JSON.stringify = (v) => (v && v.raw !== undefined ? v.raw : real(v));"
        "  try { return window.__QUIBEL__.invoke(name, { raw: text }); } finally { JSON.stringify = real; } };";
    // The cap of 128 levels is the one json_nesting_fault enforces in the text tests.
    const std::string refused = "The call was refused: JSON nested more than 128 levels deep.";
    struct Case {
        const char* call;
        std::string error;
    };
    // In the third case the "]" sits inside a string and closes nothing, so 128 arrays plus the
    // object make 129 levels; nest(128) inside { a: … } likewise makes 129.
    const Case cases[] = {
        {"raw('plugin:dialog|save', '{\"options\":' + deep(100000) + '}')", refused},
        {"raw('echo_later', '{\"a\":' + deep(100000) + '}')", refused},
        {"raw('echo_later', '{\"a\":\"]\",\"b\":' + deep(128) + '}')", refused},
        {"window.__QUIBEL__.invoke('echo_later', { a: nest(128) })", refused},
        // Past the page script, the answer is the bridge's own text: "-" and the sentence.
        {"window.webkit.messageHandlers.quibel.postMessage('{\"key\":' + deep(100000) + '}')", "-" + refused},
    };
    // None of these calls may reach test_handler.
    const int before = handled_calls;
    for (const auto& c : cases) {
        auto answer = page(helpers + "return await " + c.call + ";");
        EXPECT_EQ(answer.value("error", ""), c.error) << c.call << " " << answer.dump().substr(0, 300);
    }
    EXPECT_EQ(handled_calls, before);
    // nest(127) inside the object is exactly 128 levels, the deepest that still passes, and the
    // echo must return it intact.
    auto within = page(helpers + "return JSON.stringify(await window.__QUIBEL__.invoke('echo_later', { a: nest(127) }));");
    EXPECT_EQ(within["ok"], R"({"a":)" + std::string(127, '[') + "1" + std::string(127, ']') + "}") << within.dump();
}

TEST_F(ShellView, WindowAnswersItsState) {
    // The main window is expected to start unmaximized.
    EXPECT_EQ(page("return await window.__QUIBEL__.invoke('plugin:window|is_maximized', { label: 'main' });")["ok"], false);
}

// Polls for up to 5 s for a visible toplevel that match accepts, returning nullptr if none shows
// up. The list from gtk_window_list_toplevels holds no references of its own, so only the list
// itself is freed.
GtkWindow* find_toplevel(const std::function<bool(GtkWindow*)>& match) {
    GtkWindow* found = nullptr;
    pump_until([&] {
        GList* windows = gtk_window_list_toplevels();
        for (GList* item = windows; item && !found; item = item->next) {
            auto* window = GTK_WINDOW(item->data);
            if (gtk_widget_get_visible(GTK_WIDGET(window)) && match(window)) found = window;
        }
        g_list_free(windows);
        return found != nullptr;
    }, 5000);
    return found;
}

// The page's window.confirm here returns a promise; the test answers the GTK message dialog with
// OK and then Cancel and expects true and then false.
TEST_F(ShellView, ConfirmAnswersWhatTheUserChose) {
    for (auto [response, expected] : {std::pair{GTK_RESPONSE_OK, true}, std::pair{GTK_RESPONSE_CANCEL, false}}) {
        // The promise is not awaited, so page returns while the dialog is still open.
        page("window.answer = undefined; window.confirm('Delete this account?').then((v) => { window.answer = v; });"
             "return null;");
        GtkWindow* dialog = find_toplevel([](GtkWindow* w) { return GTK_IS_MESSAGE_DIALOG(w); });
        ASSERT_NE(dialog, nullptr);
        gchar* text = nullptr;
        g_object_get(dialog, "text", &text, nullptr);
        EXPECT_STREQ(text, "Delete this account?");
        g_free(text);
        gtk_dialog_response(GTK_DIALOG(dialog), response);
        json answer;
        // window.answer was reset to undefined, which page reports as null, so a non-null value
        // means the choice arrived.
        EXPECT_TRUE(pump_until([&] { return !(answer = page("return window.answer;")["ok"]).is_null(); }, 5000));
        EXPECT_EQ(answer, expected);
    }
}

// Opens the save dialog from the page; its answer lands in window.saved.
GtkWindow* open_save_dialog() {
    // Not awaited, so page returns with the chooser open; 'pending' tells "no answer yet" apart
    // from a null answer.
    ShellView::page("window.saved = 'pending'; window.__QUIBEL__.invoke('plugin:dialog|save',"
                    "  { options: { defaultPath: 'report.pdf', title: 'Save attachment' } })"
                    "  .then((v) => { window.saved = v; }); return null;");
    return find_toplevel([](GtkWindow* w) { return GTK_IS_FILE_CHOOSER_DIALOG(w); });
}

// Answers the open chooser as the user would, in `folder`.
void answer_save_dialog(GtkWindow* dialog, bool accept, const std::string& folder) {
    // Choosing the folder sets where the accepted path points: folder + "/report.pdf".
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), folder.c_str());
    // The chooser holds back an accept until it has read the folder; ask again until it lets go.
    g_object_ref(dialog);
    EXPECT_TRUE(pump_until([&] {
        if (gtk_widget_get_visible(GTK_WIDGET(dialog))) {
            gtk_dialog_response(GTK_DIALOG(dialog), accept ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL);
        }
        return !gtk_widget_get_visible(GTK_WIDGET(dialog));
    }, 10000));
    g_object_unref(dialog);
}

void pump_for(std::chrono::milliseconds span) {
    // done never holds, so this runs the main loop for the whole span and then returns.
    pump_until([] { return false; }, static_cast<int>(span.count()));
}

// The page goes on calling for `span`, as a user goes on working; a fault in
// the answer path ends this process.
void keep_working(std::chrono::milliseconds span) {
    // Calls echo_later about every 250 ms with a rising n and checks each echo; a failed ASSERT
    // returns from this function at once.
    const auto until = std::chrono::steady_clock::now() + span;
    for (int n = 0; std::chrono::steady_clock::now() < until; ++n) {
        auto answer = ShellView::page("return await window.__QUIBEL__.invoke('echo_later', { n: " + std::to_string(n) + " });");
        ASSERT_EQ(answer["ok"], json({{"n", n}})) << answer.dump();
        pump_for(std::chrono::milliseconds(250));
    }
}

TEST_F(ShellView, SaveDialogAnswersAPathOrNull) {
    const std::string folder = g_get_tmp_dir();
    // Accept must give the full path in the temporary folder and cancel must give null.
    for (bool accept : {true, false}) {
        GtkWindow* dialog = open_save_dialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_STREQ(gtk_window_get_title(dialog), "Save attachment");
        gchar* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(dialog));
        EXPECT_STREQ(name, "report.pdf");
        g_free(name);
        answer_save_dialog(dialog, accept, folder);
        json saved;
        EXPECT_TRUE(pump_until([&] { return (saved = page("return window.saved;")["ok"]) != "pending"; }, 10000));
        EXPECT_EQ(saved, accept ? json(folder + "/report.pdf") : json(nullptr));
    }
}

// Opens the save dialog, lets the page sit idle behind it for 40 s, then accepts; the path must
// still reach the page, and calls made afterwards must go on working.
TEST_F(ShellView, AnAnswerAfterALongModalDialogReachesThePage) {
    const std::string folder = g_get_tmp_dir();
    GtkWindow* dialog = open_save_dialog();
    ASSERT_NE(dialog, nullptr);
    // Longer than the engine keeps an idle script context of its own for replies.
    pump_for(std::chrono::seconds(40));
    answer_save_dialog(dialog, true, folder);
    json saved;
    EXPECT_TRUE(pump_until([&] { return (saved = page("return window.saved;")["ok"]) != "pending"; }, 10000));
    EXPECT_EQ(saved, json(folder + "/report.pdf"));
    keep_working(std::chrono::seconds(15));
}

// One call is held and a save dialog is open when the page reloads; both are answered only after
// the new page has reached the bridge, and the new page must keep working.
TEST_F(ShellView, AnswersAfterAReloadGoNowhereAndTheNewPageWorks) {
    page("window.__QUIBEL__.invoke('hold', {}).then((v) => { window.late = v; }); return null;");
    ASSERT_TRUE(pump_until([] { return held != nullptr; }, 5000));
    GtkWindow* dialog = open_save_dialog();
    ASSERT_NE(dialog, nullptr);
    // Cleared first so the wait below sees the new page's own call, not the one from startup.
    page_loaded = false;
    webkit_web_view_reload(app->web_view());
    ASSERT_TRUE(pump_until([] { return page_loaded; })) << "the reloaded page never called the bridge";

    held->resolve("\"too late\"");
    // A second answer to the same responder must be ignored, as in the "fail" command.
    held->resolve("\"twice\"");
    held.reset();
    answer_save_dialog(dialog, false, g_get_tmp_dir());
    keep_working(std::chrono::seconds(12));
    // The engine may still run the old page's callback (its `window` now names the
    // new page); only the first answer ever reaches it, and the cancelled dialog none.
    const json seen = page("return [window.late ?? null, window.saved ?? null];")["ok"];
    EXPECT_TRUE(seen == json({nullptr, nullptr}) || seen == json({"too late", nullptr})) << seen.dump();
}

TEST_F(ShellView, ZoomKeysReachThePageButDoNotZoom) {
    page("window.keysSeen = []; window.addEventListener('keydown', (e) => keysSeen.push(e.key)); return null;");
    // Real key presses through the X server, as a user would type them.
    auto xid = gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(app->window())));
    // The trailing & runs xdotool in the background, so std::system returns at once and the pump
    // below can deliver the keys while they are typed.
    std::string keys = "xdotool windowfocus --sync " + std::to_string(xid) +
                       " key ctrl+plus ctrl+equal ctrl+minus ctrl+0 ctrl+KP_Add &";
    ASSERT_EQ(std::system(keys.c_str()), 0);
    json seen;
    // Five key presses are sent, so five keydown events mean each one reached the page.
    EXPECT_TRUE(pump_until([&] { return (seen = page("return window.keysSeen;")["ok"]).size() >= 5; }, 5000)) << seen.dump();
    // A zoom of 1.0 and a device pixel ratio of 1 show that none of the keys zoomed the view.
    EXPECT_EQ(webkit_web_view_get_zoom_level(app->web_view()), 1.0);
    EXPECT_EQ(page("return window.devicePixelRatio;")["ok"], 1);
}

TEST_F(ShellView, NavigationAwayAndNewWindowsAreRefused) {
    // The page asks to go elsewhere and then waits 300 ms; the view must still show the app,
    // window.open must give null, and the bridge must still be there.
    page("window.location.href = 'https://127.0.0.1:9/elsewhere'; return null;");
    page("return await new Promise((done) => setTimeout(done, 300));");
    EXPECT_STREQ(webkit_web_view_get_uri(app->web_view()), "quibel://app/");
    EXPECT_EQ(page("return window.open('quibel://app/') === null;")["ok"], true);
    EXPECT_EQ(page("return typeof window.__QUIBEL__.invoke;")["ok"], "function");
}

TEST_F(ShellView, FramesGetNoBridge) {
    // A frame built from srcdoc must not get window.__QUIBEL__.
    auto answer = page(R"JS(
        const frame = document.createElement("iframe");
        frame.srcdoc = "<p>message</p>";
        await new Promise((done) => { frame.onload = done; document.body.appendChild(frame); });
        const seen = frame.contentWindow.__QUIBEL__ === undefined;
        frame.remove();
        return seen;)JS");
    EXPECT_EQ(answer["ok"], true) << answer.dump();
}

TEST_F(ShellView, NoFrameLoadsOurPage) {
    // Points one frame at the app's own address, at a path relative to it and at its root; each
    // time the frame must stay at about:blank and the main view must stay at the app.
    auto answer = page(R"JS(
        const frame = document.createElement("iframe");
        await new Promise((done) => { frame.onload = done; document.body.appendChild(frame); });
        const seen = [];
        for (const address of ["quibel://app/relative.html", "/?q=x", "quibel://app/"]) {
          frame.src = address;
          await new Promise((done) => setTimeout(done, 300));
          seen.push(frame.contentWindow.location.href);
        }
        frame.remove();
        return seen;)JS");
    EXPECT_EQ(answer["ok"], json({"about:blank", "about:blank", "about:blank"})) << answer.dump();
    EXPECT_STREQ(webkit_web_view_get_uri(app->web_view()), "quibel://app/");
}

TEST_F(ShellView, ContextMenuKeepsOnlyWhatWorks) {
    using Action = WebKitContextMenuAction;
    // Turns a menu into its stock actions, with -1 for each separator, so menus compare as plain
    // lists.
    const auto names = [](WebKitContextMenu* menu) {
        std::vector<int> seen;
        for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next) {
            auto* entry = WEBKIT_CONTEXT_MENU_ITEM(item->data);
            seen.push_back(webkit_context_menu_item_is_separator(entry) ? -1 : webkit_context_menu_item_get_stock_action(entry));
        }
        return seen;
    };
    // Builds a menu from such a list, the inverse of names.
    const auto menu_of = [](std::vector<int> actions) {
        WebKitContextMenu* menu = webkit_context_menu_new();
        for (int action : actions) {
            webkit_context_menu_append(menu, action < 0 ? webkit_context_menu_item_new_separator()
                                                        : webkit_context_menu_item_new_from_stock_action(Action(action)));
        }
        return menu;
    };
    struct Case {
        std::vector<int> offered;
        std::vector<int> kept;
    } cases[] = {
        // On a link in a message: no opening items, the link can be copied.
        {{WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
          WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD, -1,
          WEBKIT_CONTEXT_MENU_ACTION_COPY},
         {WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD, -1, WEBKIT_CONTEXT_MENU_ACTION_COPY}},
        // On the page itself: nothing works there, so no menu.
        {{WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, WEBKIT_CONTEXT_MENU_ACTION_STOP,
          WEBKIT_CONTEXT_MENU_ACTION_RELOAD, -1, WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT},
         {}},
        // In a text field: editing stays.
        {{WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE,
          WEBKIT_CONTEXT_MENU_ACTION_DELETE, -1, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, -1,
          WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS},
         {WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE,
          WEBKIT_CONTEXT_MENU_ACTION_DELETE, -1, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL}},
    };
    for (const auto& c : cases) {
        WebKitContextMenu* menu = menu_of(c.offered);
        // Edits the menu in place; the test then compares what is left.
        keep_working_items(menu);
        EXPECT_EQ(names(menu), c.kept);
        g_object_unref(menu);
    }
}

// Inserts each fragment, presses the primary button on #t once and then as a double press, and
// reads a cancelled mousedown as a drag. A child drags only under a "deep" region and outside any
// button, role="button", tabindex, contenteditable other than "false", or nested "false" region;
// the marked element itself always drags.
TEST_F(ShellView, DragRegionRule) {
    struct Case {
        const char* markup;
        bool drags;
    } cases[] = {
        {R"(<header data-quibel-drag-region id="t">bar</header>)", true},
        {R"(<header data-quibel-drag-region="true" id="t">bar</header>)", true},
        {R"(<header data-quibel-drag-region><span id="t">text</span></header>)", false},
        {R"(<header data-quibel-drag-region="deep"><span id="t">text</span></header>)", true},
        {R"(<header data-quibel-drag-region="deep"><button id="t">x</button></header>)", false},
        {R"(<header data-quibel-drag-region="deep"><div role="button"><span id="t">x</span></div></header>)", false},
        {R"(<header data-quibel-drag-region="deep"><div tabindex="0"><span id="t">x</span></div></header>)", false},
        {R"(<header data-quibel-drag-region="deep"><div contenteditable><span id="t">x</span></div></header>)", false},
        {R"(<header data-quibel-drag-region="deep"><div contenteditable="false"><span id="t">x</span></div></header>)", true},
        {R"(<header data-quibel-drag-region="deep"><div data-quibel-drag-region="false"><span id="t">x</span></div></header>)", false},
        {R"(<header data-quibel-drag-region="deep"><svg><path id="t" d="M0 0h4v4z"/></svg></header>)", true},
        {R"(<header data-quibel-drag-region><svg id="t"></svg></header>)", false},
        {R"(<header data-quibel-drag-region="other"><span id="t">x</span></header>)", false},
        {R"(<button data-quibel-drag-region id="t">x</button>)", true},
        {R"(<div id="t">plain</div>)", false},
    };
    for (const auto& c : cases) {
        // json(...).dump() yields a quoted JSON string, which the script reads as a string
        // literal.
        auto answer = page(std::string("const box = document.createElement('div'); box.innerHTML = ") +
                           json(c.markup).dump() +
                           "; document.body.appendChild(box);"
                           "const target = box.querySelector('#t');"
                           "const press = (detail) => !target.dispatchEvent(new MouseEvent('mousedown',"
                           "  { bubbles: true, cancelable: true, composed: true, button: 0, detail }));"
                           "const result = [press(1), press(2)]; box.remove(); return result;");
        ASSERT_TRUE(answer.contains("ok")) << answer.dump();
        EXPECT_EQ(answer["ok"][0], c.drags) << c.markup;
        // A press with detail 2 must never be cancelled, whatever the markup.
        EXPECT_EQ(answer["ok"][1], false) << "a double press never drags: " << c.markup;
    }
}

}  // namespace
}  // namespace quibel::shell
