// How the real window looks: every main view (the setup's two steps, the list,
// an HTML message, a reply, the settings) in both themes, both densities and
// three window sizes, each kept as a picture from the display in
// test-results/looks. The pictures are for people to look at; what is checked
// here are the layout facts that must hold in each: one height for compact
// rows, setup cards whose words fit, pictures in mail at their given shape.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "road_mail.h"
#include "road_user.h"
#include "support/cpp/desktop_program.h"
#include "support/cpp/loopback_relay.h"
#include "support/cpp/screenshots.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace quibel::road;
using nlohmann::json;
using quibel::test_support::TempFolder;
using quibel::testing::DesktopRun;
using quibel::testing::LoopbackRelay;
using quibel::testing::save_window_picture;
using namespace std::chrono_literals;

struct WindowSize {
    int width;
    int height;
    std::string name() const { return std::to_string(width) + "x" + std::to_string(height); }
};
// The smallest window the program allows, a common laptop and the program's own start size.
const std::vector<WindowSize> kSizes = {{1440, 920}, {1280, 800}, {1040, 680}};

struct Look {
    std::string theme;    // the theme card's label
    std::string density;  // the density card's label
    std::string name() const { return theme + "-" + density; }
};
const std::vector<Look> kLooks = {
    {"Light", "Comfortable"}, {"Light", "Compact"}, {"Dark", "Comfortable"}, {"Dark", "Compact"}};

// A square picture, so that a shape drawn otherwise can only come from the attributes.
const std::string kSquare = "data:image/gif;base64,R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==";
const std::string kFrame = "document.querySelector('iframe.email-frame')";


class LooksTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::time_t today = local_midnight();
        const std::time_t now = std::time(nullptr);
        deliver("INBOX", plain_mail("Glaze tests", now - 60, "glaze@example.test",
                                    "Hi Quibel,\r\n\r\nThe glaze tests came out this morning.\r\n\r\nWarmly,\r\nJuniper"));
        deliver("INBOX", html_mail("Lantern Weekly: winter evenings", now - 3600, "weekly@lantern.example",
                                   "<h1>Winter evenings</h1>"
                                   "<p>Every Thursday we light the fire and read aloud. Bring a book, or just yourself.</p>"
                                   "<p><img id=\"spacer\" src=\"" + kSquare + "\" width=\"120\" height=\"40\"></p>"
                                   "<p><img id=\"wide\" src=\"" + kSquare + "\" width=\"2000\" height=\"500\"></p>"
                                   "<p><img id=\"loaf\" alt=\"Loaf\" src=\"" + web_address("/loaf.png") +
                                   "\" width=\"240\" height=\"160\"> "
                                   "<img id=\"plain\" src=\"http://localhost:9/pixel.png\" width=\"200\" height=\"60\"></p>"
                                   "<p>See you by the fire.</p>"));
        deliver("INBOX", mail_with_attachment("Quarterly report", today - 86400 + 3600, "report@example.test",
                                              "report.pdf", "%PDF-1.4\nreport\n"), true);
        deliver("INBOX", plain_mail("Studio hours over the holidays", today - 2 * 86400, "hours@example.test",
                                    "We close early on Fridays."), true);
        deliver("INBOX", plain_mail("Saturday market volunteers", today - 3 * 86400, "market@example.test",
                                    "We still need two people for the early shift."));
        deliver("INBOX", plain_mail("Old newsletter", today - 40 * 86400, "old@example.test", "From long ago."), true);
    }

    void TearDown() override {
        if (HasFailure() && run_) std::fprintf(stderr, "The program's standard error:\n%s\n", run_->program().err().c_str());
    }

    void start() {
        run_ = std::make_unique<DesktopRun>(QUIBEL_PROGRAM, root_ / "data", root_ / "logs");
        ASSERT_TRUE(run_->attached()) << run_->opening_answer().dump() << run_->program().err();
        ASSERT_TRUE(wait_until([&] { return !(window_ = window_of(run_->program().pid())).empty(); }, 30s))
            << "no window";
    }
    const quibel::testing::WebDriverSession& page() const { return run_->session(); }

    void resize(const WindowSize& size) {
        page().resize_window(size.width, size.height);
        ASSERT_TRUE(shows(page(), "innerWidth === " + std::to_string(size.width) +
                                      " && innerHeight === " + std::to_string(size.height)))
            << value_of(page(), "[innerWidth, innerHeight]");
        // The window draws the new size a moment after the page has laid it out.
        std::this_thread::sleep_for(600ms);
        size_ = size;
    }

    // Waits until nothing moves (endless motion such as a spinner aside) and the fonts are in.
    void settle() {
        EXPECT_TRUE(shows(page(), "document.fonts.status === 'loaded' && document.getAnimations().every((a) => "
                                  "a.playState !== 'running' || a.effect?.getTiming().iterations === Infinity)"));
        // The frame sizes itself on the next frames.
        page().run_async("requestAnimationFrame(() => requestAnimationFrame(() => arguments[0](null)));");
    }

    void shoot(const std::string& view, const std::string& look) {
        settle();
        const std::string name = size_.name() + "-" + look + "-" + view;
        EXPECT_FALSE(save_window_picture(window_, fs::path(QUIBEL_TEST_LOOKS), name).empty()) << name;
    }

    void open_appearance() {
        ASSERT_TRUE(page().click(".sidebar-footer [aria-label='Settings']"));
        ASSERT_TRUE(click_text(page(), ".settings-tab", "Appearance"));
        ASSERT_TRUE(shows(page(), "document.querySelector('.density-card')"));
    }

    void close_settings() {
        ASSERT_TRUE(page().click(".settings-panel button[aria-label='Close settings']"));
        ASSERT_TRUE(shows(page(), "!document.querySelector('.settings-panel')"));
    }

    void close_message() {
        if (value_of(page(), "!!document.querySelector('.reader-topbar')") != true) return;
        ASSERT_TRUE(page().click(".reader-topbar [aria-label='Close message']"));
        ASSERT_TRUE(shows(page(), "document.querySelector('.reader-empty')"));
    }

    // The compact list: every row one height, the paperclip and star on the subject's line.
    void expect_even_compact_rows() {
        const json rows = value_of(page(),
            "[...document.querySelectorAll('.message-row')].map((row) => { const subject = row.querySelector("
            "'.message-subject').getBoundingClientRect(), signals = row.querySelector('.message-signals')"
            ".getBoundingClientRect(), middle = (signals.top + signals.bottom) / 2; return [Math.round("
            "row.getBoundingClientRect().height * 10) / 10, middle >= subject.top && middle <= subject.bottom,"
            " !!row.querySelector('[aria-label=\"Has attachments\"]')]; })");
        ASSERT_TRUE(rows.is_array() && rows.size() >= 5) << rows.dump();
        bool clipped_row = false;
        for (const json& row : rows) {
            EXPECT_EQ(row[0], rows[0][0]) << size_.name() << ": " << rows.dump();
            EXPECT_EQ(row[1], true) << size_.name() << ": signals off the subject's line: " << rows.dump();
            clipped_row = clipped_row || row[2] == true;
        }
        EXPECT_TRUE(clipped_row) << rows.dump();
    }

    // The server step: titles and test lines on one line each, names and ports not cut.
    void expect_server_step_fits() {
        const json cut = value_of(page(),
            "[...document.querySelectorAll('.server-card-head > span:nth-child(2), .test-status:not(.error)')]"
            ".filter((e) => e.getBoundingClientRect().height > 1.8 * parseFloat(getComputedStyle(e).fontSize) ||"
            " e.scrollWidth > e.clientWidth).map((e) => e.textContent).concat([...document.querySelectorAll("
            "'.server-fields input')].filter((i) => i.scrollWidth > i.clientWidth).map((i) => i.value))");
        EXPECT_EQ(cut, json::array()) << size_.name();
    }

    // The HTML message: pictures at their given shape, placeholders for the blocked, room around the text.
    void expect_message_frame_layout() {
        ASSERT_TRUE(shows(page(), "[..." + kFrame + ".contentDocument.fonts].some((f) => f.family.replace(/\"/g, '')"
                                  " === 'Inter Variable' && f.status === 'loaded')"))
            << "the frame's text is not in the page's typeface";
        const json facts = value_of(page(),
            "(() => { const frame = " + kFrame + ", doc = frame.contentDocument; const size = (id) => { const box ="
            " doc.getElementById(id).getBoundingClientRect(); return [Math.round(box.width), Math.round(box.height)]; };"
            " const shell = frame.parentElement.getBoundingClientRect(), inner = frame.getBoundingClientRect();"
            " return { spacer: size('spacer'), wide: size('wide'), room: doc.body.clientWidth - 2,"
            " inset: Math.min(inner.left - shell.left, shell.right - inner.right, inner.top - shell.top),"
            " placeholders: [...doc.querySelectorAll('.image-placeholder')].map((p) => [p.nextElementSibling.id,"
            " p.textContent]) }; })()");
        EXPECT_EQ(facts["spacer"], json({120, 40})) << size_.name() << ": " << facts.dump();
        const int room = facts["room"];
        EXPECT_EQ(facts["wide"][0], room) << facts.dump();
        EXPECT_LE(std::abs(facts["wide"][1].get<int>() - room / 4), 1) << facts.dump();
        EXPECT_GE(facts["inset"].get<double>(), 16) << "text too near the frame's edge: " << facts.dump();
        EXPECT_EQ(facts["placeholders"], json::array({json::array({"loaf", "Loaf"}), json::array({"plain", "Blocked remote image"})})) << facts.dump();
    }

    TempFolder root_;
    std::unique_ptr<DesktopRun> run_;
    std::string window_;
    WindowSize size_ = kSizes.front();
};

TEST_F(LooksTest, EveryMainViewInBothThemesBothDensitiesAndThreeSizes) {
    // The mail server sits behind a relay, so the first sync waits while it is pictured.
    LoopbackRelay relay(std::atoi(env("QUIBEL_TEST_IMAP_PORT_TLS").c_str()));
    AccountForm form;
    form.imap_port = relay.port();
    start();
    const std::string first_run = "Light-Comfortable";

    ASSERT_TRUE(shows(page(), "document.querySelector('.setup-main h2')?.textContent === 'Connect your inbox.'"));
    for (const WindowSize& size : kSizes) {
        ASSERT_NO_FATAL_FAILURE(resize(size));
        shoot("setup-account", first_run);
    }
    ASSERT_NO_FATAL_FAILURE(fill_the_wizard(page(), form));
    // The address's domain has no preset: the servers are a guess, and the step says so.
    EXPECT_EQ(value_of(page(), "document.querySelector('.setup-lead').textContent.startsWith('We guessed these')"), true);
    for (const WindowSize& size : kSizes) {
        ASSERT_NO_FATAL_FAILURE(resize(size));
        expect_server_step_fits();
        shoot("setup-servers-verified", first_run);
    }

    // Until the first sync names the folders, the sidebar holds a placeholder, never a part of the list.
    relay.hold();
    ASSERT_TRUE(click_text(page(), ".setup-form-step button[type='submit']", "Connect account"));
    const std::string folders_label =
        "[...document.querySelectorAll('.sidebar-section-label')].some((e) => e.textContent.includes('FOLDERS'))";
    ASSERT_TRUE(shows(page(), "document.querySelector('.app.ready .primary-nav .nav-skeleton')"));
    EXPECT_EQ(value_of(page(), "document.querySelectorAll('.primary-nav .nav-row').length"), 0);
    EXPECT_EQ(value_of(page(), folders_label), false);
    shoot("first-sync", first_run);
    relay.release();
    ASSERT_TRUE(shows(page(), "document.querySelectorAll('.message-row').length === 6"));
    EXPECT_EQ(value_of(page(), "[...document.querySelectorAll('.primary-nav .nav-label')].map((e) => e.textContent)"),
              json({"Inbox", "Starred", "Sent", "Drafts", "Archive", "Trash"}));
    EXPECT_EQ(value_of(page(), folders_label), true);

    for (const Look& look : kLooks) {
        SCOPED_TRACE(look.name());
        ASSERT_NO_FATAL_FAILURE(open_appearance());
        ASSERT_TRUE(click_text(page(), ".theme-card", look.theme));
        ASSERT_TRUE(click_text(page(), ".density-card", look.density));
        const std::string theme = look.theme == "Dark" ? "dark" : "light";
        const std::string density = look.density == "Compact" ? "compact" : "comfortable";
        ASSERT_TRUE(shows(page(), "document.documentElement.dataset.theme === '" + theme +
                                      "' && document.documentElement.dataset.density === '" + density + "'"));
        for (const WindowSize& size : kSizes) {
            ASSERT_NO_FATAL_FAILURE(resize(size));
            shoot("settings", look.name());
        }
        ASSERT_NO_FATAL_FAILURE(close_settings());

        ASSERT_NO_FATAL_FAILURE(close_message());
        for (const WindowSize& size : kSizes) {
            ASSERT_NO_FATAL_FAILURE(resize(size));
            if (density == "compact") expect_even_compact_rows();
            shoot("list", look.name());
        }

        ASSERT_TRUE(open_message(page(), "Lantern Weekly: winter evenings"));
        ASSERT_TRUE(shows(page(), kFrame + "?.contentDocument?.getElementById('wide')"));
        for (const WindowSize& size : kSizes) {
            ASSERT_NO_FATAL_FAILURE(resize(size));
            settle();
            expect_message_frame_layout();
            shoot("message", look.name());
        }
        if (&look == &kLooks.front()) {
            // Once allowed, the https picture loads; the page's policy still refuses the plain-http one, and it says so.
            ASSERT_TRUE(click_text(page(), ".remote-images-bar button", "Load images"));
            EXPECT_TRUE(shows(page(), kFrame + ".contentDocument.getElementById('loaf')?.naturalWidth > 0"));
            EXPECT_EQ(value_of(page(), "[..." + kFrame + ".contentDocument.querySelectorAll('.image-placeholder')]"
                                       ".map((p) => [p.nextElementSibling.id, p.textContent])"),
                      json::array({json::array({"plain", "Image not loaded (insecure address)"})}));
            shoot("message-images-loaded", look.name());
        }

        ASSERT_TRUE(open_message(page(), "Glaze tests"));
        // The frame sizes itself to the message after it loads and moves the reply bar;
        // a click aimed before that lands beside it, so it is repeated.
        settle();
        ASSERT_TRUE(wait_until([&] {
            return click_text(page(), ".reply-bar button", "Reply") &&
                   shows(page(), "document.querySelector('.compose-layer')", 3s);
        }, 30s));
        ASSERT_TRUE(shows(page(), "document.querySelector('.compose-editor blockquote')"))
            << value_of(page(), "document.body.innerText");
        if (&look == &kLooks.front()) {
            // The quote keeps the original's paragraphs and the blank lines between them.
            const json quoted = value_of(page(), "[...document.querySelector('.compose-editor blockquote').children]"
                                                 ".map((line) => [line.textContent, line.getBoundingClientRect().height > 0])");
            const json lines = json::array({"Hi Quibel,", "", "The glaze tests came out this morning.", "",
                                            "Warmly,", "Juniper", ""});
            json expected = json::array();
            for (const json& line : lines) expected.push_back(json::array({line, true}));
            EXPECT_EQ(quoted, expected);
        }
        for (const WindowSize& size : kSizes) {
            ASSERT_NO_FATAL_FAILURE(resize(size));
            shoot("reply", look.name());
        }
        ASSERT_TRUE(page().click("button[aria-label='Discard draft']"));
        if (value_of(page(), "!!document.querySelector('.confirm-dialog')") == true) {
            ASSERT_TRUE(click_text(page(), ".confirm-dialog button", "Discard draft"));
        }
        ASSERT_TRUE(shows(page(), "!document.querySelector('.compose-layer')"));

        // The setup again, as "Add account" opens it, with an address whose server names are long.
        ASSERT_TRUE(page().click(".section-add"));
        ASSERT_TRUE(shows(page(), "document.querySelector('.setup-main h2')?.textContent === 'Connect your inbox.'"));
        ASSERT_NO_FATAL_FAILURE(replace_text(page(), "input[placeholder='Elin Sorvat']", "Elin Sorvat"));
        ASSERT_NO_FATAL_FAILURE(replace_text(page(), "input[placeholder='you@example.com']", "elin@mail.example.org"));
        ASSERT_NO_FATAL_FAILURE(replace_text(page(), "input[type='password']", "app-password"));
        for (const WindowSize& size : kSizes) {
            ASSERT_NO_FATAL_FAILURE(resize(size));
            shoot("setup-account", look.name());
        }
        ASSERT_TRUE(page().click(".setup-form-step button[type='submit']"));
        ASSERT_TRUE(shows(page(), "document.querySelector('.setup-main h2')?.textContent === 'Check the server details.'"));
        ASSERT_NO_FATAL_FAILURE(replace_text(page(), "input[aria-label='Incoming mail port']", "65535"));
        for (const WindowSize& size : kSizes) {
            ASSERT_NO_FATAL_FAILURE(resize(size));
            expect_server_step_fits();
            shoot("setup-servers", look.name());
        }
        ASSERT_TRUE(page().click(".setup-close"));
        ASSERT_TRUE(shows(page(), "!document.querySelector('.setup-screen')"));
    }
    EXPECT_TRUE(run_->program().running()) << run_->program().err();
}

}  // namespace
