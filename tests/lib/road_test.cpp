// The user's whole road through the real program in the real WebKitGTK window,
// from a fresh profile, against the real Dovecot, SMTP server and keyring and
// an HTTPS server standing in for the web. Each test starts with fresh servers
// and adds the account through the wizard, as a new user does; each keeps a
// picture of the views it passes in test-results/screens.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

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
using quibel::test_support::read_file;
using quibel::test_support::TempFolder;
using quibel::test_support::write_file;
using quibel::testing::DesktopRun;
using quibel::testing::LoopbackRelay;
using quibel::testing::save_screenshot;
using quibel::testing::save_window_picture;
using namespace std::chrono_literals;

const std::string kEscape = "\xEE\x80\x8C";     // WebDriver's key value U+E00C
const std::string kArrowDown = "\xEE\x80\x95";  // U+E015


// A PDF-like file with every byte value in it, so a changed byte shows.
std::string report_bytes() {
    std::string bytes = "%PDF-1.4\n";
    for (int i = 0; i < 4096; ++i) bytes += static_cast<char>((i * 7 + 3) % 256);
    return bytes;
}

class RoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        install_link_recorder(root_ / "desktop", links_log());
        const std::time_t today = local_midnight();
        const std::time_t now = std::time(nullptr);
        deliver("INBOX", plain_mail("Lunch on Friday?", now - 30, "lunch@example.test",
                                    "Shall we try the new place on Friday?\r\nGrace"));
        deliver("INBOX", html_mail("Lantern Weekly: quick bread", today - 12 * 3600, "weekly@lantern.example",
                                   "<h1>Slow mornings, quick bread</h1>"
                                   "<p><img alt=\"Loaf\" src=\"" + web_address("/loaf.png") + "\"></p>"
                                   "<p><a href=\"" + web_address("/evenings") + "\" target=\"_blank\">Reserve a seat</a></p>"
                                   "<p><a href=\"tel:+15550100\">Call the bakery</a> or "
                                   "<a href=\"javascript:alert(1)\">tap here</a> or "
                                   "<a href=\"" + web_address("/second") + "\">see the recipe</a>.</p>"
                                   "<p><a href=\"mailto:baker@lantern.example\">Write to the baker</a></p>"));
        deliver("INBOX", mail_with_attachment("Quarterly report", today - 3 * 86400 + 3600, "report@example.test",
                                              "report.pdf", report_bytes()), true);
        deliver("INBOX", plain_mail("Old newsletter", today - 40 * 86400, "old@example.test", "From long ago."), true);
    }

    void TearDown() override {
        if (HasFailure() && run_) std::fprintf(stderr, "The program's standard error:\n%s\n", run_->program().err().c_str());
    }

    fs::path data_home() const { return root_ / "data"; }
    fs::path settings_path() const { return data_home() / "app.quibel.mail" / "settings.json"; }
    fs::path links_log() const { return root_ / "links.log"; }
    fs::path screens() const { return fs::path(QUIBEL_TEST_SCREENS); }

    // Starts the program over this test's profile; attached or the test stops.
    void start(const std::string& name) {
        run_.reset();
        run_ = std::make_unique<DesktopRun>(QUIBEL_PROGRAM, data_home(), root_ / "logs" / name);
        ASSERT_TRUE(run_->attached()) << run_->opening_answer().dump() << run_->program().err();
    }
    const quibel::testing::WebDriverSession& page() const { return run_->session(); }

    void shoot(const std::string& name) { EXPECT_FALSE(save_screenshot(page(), screens(), name).empty()) << name; }
    // The display's picture of the window: the driver's may show an earlier frame.
    // The second frame callback comes once the frame with the page as it is now is on screen.
    void shoot_window(const std::string& name) {
        page().run_async("requestAnimationFrame(() => requestAnimationFrame(() => arguments[0](null)));");
        const std::string id = window_of(run_->program().pid());
        EXPECT_FALSE(id.empty() || save_window_picture(id, screens(), name).empty()) << name;
    }

    // The program is still there and said nothing alarming.
    void expect_alive() { EXPECT_TRUE(run_->program().running()) << run_->program().err(); }

    TempFolder root_;
    std::unique_ptr<DesktopRun> run_;
};

TEST_F(RoadTest, ANewUserAddsTheAccountAndReadsTheirMail) {
    start("first");
    shoot("setup");
    ASSERT_NO_FATAL_FAILURE(add_account_through_the_wizard(page(), AccountForm{}));

    // The password went to the keyring, never into the settings file.
    const std::string settings = read_file(settings_path());
    const json document = json::parse(settings);
    ASSERT_EQ(document["accounts"].size(), 1u) << settings;
    const std::string account_id = document["accounts"][0]["id"];
    EXPECT_EQ(settings.find(env("QUIBEL_TEST_IMAP_PASSWORD")), std::string::npos);
    std::string kept = command_output("secret-tool lookup service app.quibel.mail account " + shell_quote(account_id));
    if (!kept.empty() && kept.back() == '\n') kept.pop_back();
    EXPECT_EQ(kept, env("QUIBEL_TEST_IMAP_PASSWORD"));

    // The list groups the seeded mail by day, newest first.
    ASSERT_TRUE(shows(page(), subjects_script() + ".length === 4")) << value_of(page(), subjects_script());
    EXPECT_EQ(value_of(page(), subjects_script()),
              json({"Lunch on Friday?", "Lantern Weekly: quick bread", "Quarterly report", "Old newsletter"}));
    const json groups = value_of(page(), "[...document.querySelectorAll('.message-group-label')].map((e) => e.textContent)");
    ASSERT_EQ(groups.size(), 4u) << groups.dump();
    EXPECT_EQ(groups[0], "Today");
    EXPECT_EQ(groups[1], "Yesterday");
    EXPECT_EQ(groups[2], "Earlier this week");
    shoot("inbox");

    // A plain message.
    ASSERT_TRUE(open_message(page(), "Lunch on Friday?"));
    EXPECT_TRUE(shows(page(), "document.querySelector('iframe.email-frame')?.contentDocument?.body?.textContent"
                              ".includes('Shall we try the new place on Friday?')"));
    shoot("reader-plain");

    // An HTML message: its remote image waits for the user's word.
    ASSERT_TRUE(open_message(page(), "Lantern Weekly: quick bread"));
    const std::string frame = "document.querySelector('iframe.email-frame')";
    ASSERT_TRUE(shows(page(), frame + "?.contentDocument?.querySelector('h1')?.textContent === 'Slow mornings, quick bread'"));
    ASSERT_TRUE(shows(page(), "document.querySelector('.remote-images-bar span')?.textContent === "
                              "'1 remote image blocked for privacy'"));
    EXPECT_EQ(value_of(page(), frame + ".contentDocument.querySelector('img').getAttribute('src')"), nullptr);
    shoot("reader-html-blocked");
    EXPECT_EQ(lines_of(env("QUIBEL_TEST_WEB_LOG")), std::vector<std::string>{});
    ASSERT_TRUE(click_text(page(), ".remote-images-bar button", "Load images"));
    EXPECT_TRUE(wait_until([] { return !lines_of(env("QUIBEL_TEST_WEB_LOG")).empty(); }, 20s));
    EXPECT_EQ(lines_of(env("QUIBEL_TEST_WEB_LOG")).front(), "/loaf.png");
    // The picture is 900 pixels high: the frame grows to show it whole, with no listener inside it.
    EXPECT_TRUE(shows(page(), frame + ".contentDocument.querySelector('img').naturalHeight === 900 && " + frame +
                                  ".offsetHeight > 900"))
        << value_of(page(), frame + ".offsetHeight");
    shoot("reader-html-images");

    // A link opens in the desktop's browser, and nothing in the window moves.
    const auto click_link = [&](const std::string& text) {
        const std::string link = "[..." + frame + ".contentDocument.querySelectorAll('a')].find((e) => e.textContent === " +
                                 js(text) + ")";
        // The reader may still move (the frame grows as pictures load), so the point
        // counts once the scroll and that growth are drawn and it lies in the window.
        json point;
        for (int attempt = 0; attempt < 10; ++attempt) {
            page().run(link + ".scrollIntoView({ block: 'center' }); return null;");
            page().run_async("requestAnimationFrame(() => requestAnimationFrame(() => arguments[0](null)));");
            point = value_of(page(), "(() => { const f = " + frame + ", a = " + link + ";"
                                     " const box = f.getBoundingClientRect(), link = a.getBoundingClientRect();"
                                     " const x = Math.round(box.left + link.left + link.width / 2),"
                                     " y = Math.round(box.top + link.top + link.height / 2);"
                                     " return x >= 0 && x < innerWidth && y >= 0 && y < innerHeight ? [x, y] : null; })()");
            if (point.is_array()) break;
            std::this_thread::sleep_for(200ms);
        }
        ASSERT_TRUE(point.is_array()) << text << ": " << point.dump();
        page().click_at(point[0], point[1]);
    };
    click_link("Reserve a seat");
    EXPECT_TRUE(wait_until([&] { return lines_of(links_log()).size() == 1; }, 20s));
    EXPECT_EQ(lines_of(links_log()), std::vector<std::string>{web_address("/evenings")});
    // Other schemes do nothing: a later web link is the next and only other address opened.
    click_link("Call the bakery");
    click_link("tap here");
    click_link("see the recipe");
    click_link("Write to the baker");
    EXPECT_TRUE(wait_until([&] { return lines_of(links_log()).size() >= 3; }, 20s));
    EXPECT_EQ(lines_of(links_log()), (std::vector<std::string>{web_address("/evenings"), web_address("/second"),
                                                               "mailto:baker@lantern.example"}));
    EXPECT_EQ(value_of(page(), frame + ".contentWindow.location.href"), "about:srcdoc");
    EXPECT_EQ(page().get("/url"), "quibel://app/");
    EXPECT_EQ(value_of(page(), "document.querySelector('.reader-subject')?.textContent"), "Lantern Weekly: quick bread");
    // Every request the web saw was the picture's.
    for (const std::string& request : lines_of(env("QUIBEL_TEST_WEB_LOG"))) EXPECT_EQ(request, "/loaf.png");

    // An attachment saved through the native dialog is the sent file, byte for byte.
    ASSERT_TRUE(open_message(page(), "Quarterly report"));
    ASSERT_TRUE(start_saving(page(), "report.pdf"));
    const fs::path saved = root_ / "saved" / "quarterly.pdf";
    fs::create_directories(saved.parent_path());
    ASSERT_TRUE(answer_file_dialog("Save attachment", saved));
    EXPECT_TRUE(wait_until([&] { return fs::exists(saved) && read_file(saved) == report_bytes(); }, 30s))
        << command_output("ls -la " + shell_quote(saved.parent_path().string()))
        << value_of(page(), "document.querySelector('.toast-stack')?.innerText ?? null");
    shoot("reader-attachment");
    expect_alive();
}

TEST_F(RoadTest, MessageActionsChangeTheServer) {
    start("actions");
    ASSERT_NO_FATAL_FAILURE(add_account_through_the_wizard(page(), AccountForm{}));

    // Star and unread reach the server's flags.
    ASSERT_TRUE(open_message(page(), "Lunch on Friday?"));
    EXPECT_TRUE(wait_until([] { auto m = on_server("INBOX", "Lunch on Friday?"); return m && m->flags.find('S') != std::string::npos; }, 20s));
    ASSERT_TRUE(page().click(".reader-actions button[aria-label='Star']"));
    EXPECT_TRUE(wait_until([] { auto m = on_server("INBOX", "Lunch on Friday?"); return m && m->flags.find('F') != std::string::npos; }, 20s));
    ASSERT_TRUE(page().click(".reader-actions button[aria-label='Mark as unread']"));
    EXPECT_TRUE(wait_until([] { auto m = on_server("INBOX", "Lunch on Friday?"); return m && m->flags.find('S') == std::string::npos; }, 20s));

    // A reply with an attachment reaches the SMTP server as a reply, and a copy lands in Sent.
    ASSERT_TRUE(click_text(page(), ".reply-bar button", "Reply"));
    ASSERT_TRUE(shows(page(), "document.querySelector('.compose-editor')"));
    ASSERT_TRUE(page().type(".compose-editor", "Friday works for me."));
    const fs::path attachment = root_ / "menu.txt";
    write_file(attachment, "Soup of the day\nBread\n");
    // Under the driver the engine answers file choosers itself, from the files typed into the field.
    ASSERT_TRUE(page().type("input[type='file']", attachment.string()));
    ASSERT_TRUE(shows(page(), "document.querySelector('.compose-attachment-name')?.textContent === 'menu.txt'"));
    shoot("composer-reply");
    ASSERT_TRUE(page().click(".send-button"));
    const fs::path spool = env("QUIBEL_TEST_SMTP_SPOOL");
    ASSERT_TRUE(wait_until([&] { return fs::exists(spool / "0001.eml"); }, 30s));
    const std::string sent = read_file(spool / "0001.eml");
    EXPECT_NE(sent.find("In-Reply-To: <lunch@example.test>"), std::string::npos) << sent;
    EXPECT_NE(sent.find("References: <lunch@example.test>"), std::string::npos) << sent;
    EXPECT_NE(sent.find("Subject: Re: Lunch on Friday?"), std::string::npos) << sent;
    EXPECT_NE(sent.find("menu.txt"), std::string::npos) << sent;
    EXPECT_NE(sent.find("U291cCBvZiB0aGUgZGF5CkJyZWFkCg=="), std::string::npos) << "the attachment's Base64: " << sent;
    EXPECT_TRUE(wait_until([] { return on_server("Sent", "Re: Lunch on Friday?").has_value(); }, 30s));

    // Archive, trash and delete forever move the message on the server.
    ASSERT_TRUE(open_message(page(), "Old newsletter"));
    ASSERT_TRUE(page().click(".reader-actions button[aria-label='Archive']"));
    EXPECT_TRUE(wait_until([] { return on_server("Archive", "Old newsletter") && !on_server("INBOX", "Old newsletter"); }, 20s));
    ASSERT_TRUE(open_message(page(), "Quarterly report")) << value_of(page(), subjects_script())
        << value_of(page(), "document.querySelector('.reader-subject')?.textContent ?? null");
    ASSERT_TRUE(page().click(".reader-actions button[aria-label='Move to trash']"));
    EXPECT_TRUE(wait_until([] { return on_server("Trash", "Quarterly report") && !on_server("INBOX", "Quarterly report"); }, 20s));
    ASSERT_TRUE(click_text(page(), ".nav-row", "Trash"));
    ASSERT_TRUE(open_message(page(), "Quarterly report"));
    ASSERT_TRUE(page().click(".reader-actions button[aria-label='Delete permanently']"));
    shoot("confirm-delete");
    ASSERT_TRUE(click_text(page(), "button", "Delete forever"));
    EXPECT_TRUE(wait_until([] { return !on_server("Trash", "Quarterly report"); }, 20s));
    EXPECT_FALSE(on_server("INBOX", "Quarterly report"));

    // A message that arrives on the server shows after a refresh.
    ASSERT_TRUE(click_text(page(), ".nav-row", "Inbox"));
    deliver("INBOX", plain_mail("Fresh from the server", std::time(nullptr), "fresh@example.test", "Just arrived."));
    ASSERT_TRUE(page().click(".list-refresh"));
    EXPECT_TRUE(shows(page(), subjects_script() + ".includes('Fresh from the server')")) << value_of(page(), subjects_script());
    expect_alive();
}

TEST_F(RoadTest, AppearancePersistsAndTheCachedListShowsBeforeAnyRefresh) {
    // The mail server sits behind a relay, so the test decides when it answers.
    LoopbackRelay relay(std::atoi(env("QUIBEL_TEST_IMAP_PORT_TLS").c_str()));
    AccountForm form;
    form.imap_port = relay.port();
    start("before restart");
    ASSERT_NO_FATAL_FAILURE(add_account_through_the_wizard(page(), form));

    ASSERT_TRUE(page().click("[aria-label='Settings']"));
    ASSERT_TRUE(click_text(page(), ".settings-tab", "Appearance"));
    ASSERT_TRUE(click_text(page(), ".theme-card", "Dark"));
    ASSERT_TRUE(click_text(page(), "button", "Compact"));
    ASSERT_TRUE(shows(page(), "document.documentElement.dataset.theme === 'dark' && "
                              "document.documentElement.dataset.density === 'compact'"));
    shoot("settings-appearance");
    // Saved a moment after the last change.
    ASSERT_TRUE(wait_until([&] {
        const std::string text = read_file(settings_path());
        return text.find("\"theme\": \"dark\"") != std::string::npos && text.find("\"density\": \"compact\"") != std::string::npos;
    }, 10s)) << read_file(settings_path());
    ASSERT_TRUE(page().click(".settings-panel button[aria-label='Close settings']"));
    ASSERT_TRUE(shows(page(), "!document.querySelector('.settings-panel')"));
    ASSERT_EQ(run_->close_from_the_page(), 0) << run_->program().err();

    relay.hold();
    deliver("INBOX", plain_mail("Arrived while closed", std::time(nullptr), "closed@example.test", "Hello again."));
    start("after restart");
    EXPECT_TRUE(shows(page(), "document.documentElement.dataset.theme === 'dark' && "
                              "document.documentElement.dataset.density === 'compact'"));
    // The server has not answered yet, so every row shown came from the cache.
    EXPECT_TRUE(shows(page(), subjects_script() + ".length === 4")) << value_of(page(), subjects_script());
    EXPECT_EQ(value_of(page(), subjects_script() + ".includes('Arrived while closed')"), false);
    shoot("inbox-dark-compact-cached");
    relay.release();
    EXPECT_TRUE(shows(page(), subjects_script() + ".includes('Arrived while closed')")) << value_of(page(), subjects_script());
    EXPECT_GE(relay.connections(), 2);
    expect_alive();
}

TEST_F(RoadTest, TheAdvertisedShortcutsDoWhatTheySay) {
    start("shortcuts");
    ASSERT_NO_FATAL_FAILURE(add_account_through_the_wizard(page(), AccountForm{}));
    const std::string open_subject = "document.querySelector('.reader-subject')?.textContent ?? null";
    const auto focus_list = [&] { page().run("document.activeElement?.blur(); return null;"); };

    ASSERT_TRUE(open_message(page(), "Lunch on Friday?"));
    focus_list();
    page().press_keys("j");
    EXPECT_TRUE(shows(page(), open_subject + " === 'Lantern Weekly: quick bread'")) << value_of(page(), open_subject);
    page().press_keys("j");
    EXPECT_TRUE(shows(page(), open_subject + " === 'Quarterly report'")) << value_of(page(), open_subject);
    page().press_keys("k");
    EXPECT_TRUE(shows(page(), open_subject + " === 'Lantern Weekly: quick bread'")) << value_of(page(), open_subject);

    page().press_keys("s");
    EXPECT_TRUE(wait_until([] { auto m = on_server("INBOX", "Lantern Weekly: quick bread"); return m && m->flags.find('F') != std::string::npos; }, 20s));

    page().press_keys("/");
    EXPECT_TRUE(shows(page(), "document.activeElement?.id === 'message-search'"));
    focus_list();

    page().press_keys("r");
    EXPECT_TRUE(shows(page(), "document.querySelector('.compose-kicker')?.textContent === 'Reply'"))
        << value_of(page(), "document.querySelector('.compose-kicker')?.textContent ?? null");
    ASSERT_TRUE(page().click("button[aria-label='Discard draft']"));
    EXPECT_TRUE(shows(page(), "!document.querySelector('.compose-layer')"));

    focus_list();
    page().press_keys("c");
    EXPECT_TRUE(shows(page(), "document.querySelector('.compose-kicker')?.textContent === 'New message'"))
        << value_of(page(), "document.querySelector('.compose-kicker')?.textContent ?? null");
    ASSERT_TRUE(page().click("button[aria-label='Discard draft']"));
    EXPECT_TRUE(shows(page(), "!document.querySelector('.compose-layer')"));

    focus_list();
    page().press_keys("e");
    EXPECT_TRUE(wait_until([] { return on_server("Archive", "Lantern Weekly: quick bread").has_value(); }, 20s));

    ASSERT_TRUE(open_message(page(), "Lunch on Friday?"));
    focus_list();
    page().press_keys(kEscape);
    EXPECT_TRUE(shows(page(), "document.querySelector('.reader-empty')"));
    shoot("reader-empty");
    expect_alive();
}

// Escape closes only the top-most thing: the folder menu or the composer above an open message.
TEST_F(RoadTest, EscapeInTheMenuOrTheComposerLeavesTheMessageOpen) {
    start("escape");
    ASSERT_NO_FATAL_FAILURE(add_account_through_the_wizard(page(), AccountForm{}));
    ASSERT_TRUE(open_message(page(), "Lunch on Friday?"));

    // The menu takes the focus, the arrows move it along the folders, Escape gives it back to its button.
    ASSERT_TRUE(page().click(".reader-actions button[aria-label='Move to folder']"));
    const auto focused_item = [&](int index) {
        return "document.activeElement === document.querySelectorAll('.move-menu-item')[" + std::to_string(index) + "]";
    };
    EXPECT_TRUE(shows(page(), focused_item(0)));
    page().press_keys(kArrowDown);
    EXPECT_TRUE(shows(page(), focused_item(1)));
    // The item under the focus is marked, also when a click opened the menu.
    EXPECT_EQ(value_of(page(), "getComputedStyle(document.activeElement).backgroundColor === 'rgba(0, 0, 0, 0)'"), false);
    shoot_window("move-menu");
    page().press_keys(kEscape);
    EXPECT_TRUE(shows(page(), "!document.querySelector('.move-menu')"));
    EXPECT_TRUE(shows(page(), "document.activeElement?.getAttribute('aria-label') === 'Move to folder'"));
    EXPECT_EQ(value_of(page(), "document.querySelector('.reader-subject')?.textContent ?? null"), "Lunch on Friday?");

    page().run("document.activeElement?.blur(); return null;");
    page().press_keys("r");
    ASSERT_TRUE(shows(page(), "document.querySelector('.compose-layer')"));
    page().press_keys(kEscape);
    EXPECT_TRUE(shows(page(), "!document.querySelector('.compose-layer')"));
    EXPECT_EQ(value_of(page(), "document.querySelector('.reader-subject')?.textContent ?? null"), "Lunch on Friday?");
    page().press_keys(kEscape);
    EXPECT_TRUE(shows(page(), "document.querySelector('.reader-empty')"));
}

}  // namespace
