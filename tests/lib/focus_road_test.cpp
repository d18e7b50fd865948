// The keyboard focus in the real WebKitGTK window, from a fresh profile against
// the real mail servers: when the control that held it goes away (the wizard's
// step, a removed account, the Cc and Bcc buttons) it moves on to what the user
// does next instead of falling to the page body; and the sidebar's tooltips are
// drawn beneath the composer.
#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>

#include "road_mail.h"
#include "road_user.h"
#include "support/cpp/desktop_program.h"
#include "support/cpp/screenshots.h"
#include "support/temp_folder.h"

namespace {

using namespace quibel::road;
using quibel::test_support::TempFolder;
using quibel::testing::DesktopRun;

const std::string kEscape = "\xEE\x80\x8C";  // WebDriver's key value U+E00C

// What holds the focus: its accessible label, else its tag.
const std::string kFocused =
    "document.activeElement?.getAttribute('aria-label') || document.activeElement?.tagName";

class FocusRoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        deliver("INBOX", plain_mail("Lunch on Friday?", std::time(nullptr) - 30, "lunch@example.test", "Friday?"));
        run_ = std::make_unique<DesktopRun>(QUIBEL_PROGRAM, root_ / "data", root_ / "logs");
        ASSERT_TRUE(run_->attached()) << run_->opening_answer().dump() << run_->program().err();
    }
    void TearDown() override {
        if (HasFailure() && run_) std::fprintf(stderr, "The program's standard error:\n%s\n", run_->program().err().c_str());
    }
    const quibel::testing::WebDriverSession& page() const { return run_->session(); }
    bool focus_is(const std::string& label) { return shows(page(), "(" + kFocused + ") === " + js(label)); }
    std::string focused() { return value_of(page(), kFocused).dump(); }

    std::string window_id() { return window_of(run_->program().pid()); }

    TempFolder root_;
    std::unique_ptr<DesktopRun> run_;
};

TEST_F(FocusRoadTest, TheFocusMovesOnToWhereTheUserGoesNext) {
    // The wizard's second step: into its first server field.
    AccountForm first;
    ASSERT_NO_FATAL_FAILURE(fill_the_account_step(page(), first));
    EXPECT_TRUE(focus_is("Incoming mail server")) << focused();
    ASSERT_NO_FATAL_FAILURE(fill_the_server_step(page(), first));
    ASSERT_TRUE(click_text(page(), ".setup-form-step button[type='submit']", "Connect account"));
    ASSERT_TRUE(shows(page(), "document.querySelector('.app.ready .message-row')"));

    // A second account, then removed while the settings stay open: onto the card now in its place.
    AccountForm second;
    second.name = "Second Tester";
    ASSERT_TRUE(page().click("button.section-add"));
    ASSERT_NO_FATAL_FAILURE(fill_the_wizard(page(), second));
    ASSERT_TRUE(click_text(page(), ".setup-form-step button[type='submit']", "Connect account"));
    ASSERT_TRUE(shows(page(), "document.querySelectorAll('.account-row').length === 2"));
    ASSERT_TRUE(page().click("button.footer-icon-button"));
    ASSERT_TRUE(page().click("button[aria-label='Remove Second Tester']"));
    ASSERT_TRUE(click_text(page(), ".confirm-dialog button", "Remove account"));
    ASSERT_TRUE(shows(page(), "document.querySelectorAll('.settings-account').length === 1"));
    EXPECT_TRUE(focus_is("Edit " + first.name)) << focused();
    page().press_keys(kEscape);
    ASSERT_TRUE(shows(page(), "!document.querySelector('.settings-panel')"));

    // The Cc and Bcc buttons: into the field each one shows.
    ASSERT_TRUE(page().click("button.compose-button"));
    ASSERT_TRUE(shows(page(), "document.querySelector('.composer')"));
    ASSERT_TRUE(click_text(page(), ".cc-toggle", "Cc"));
    EXPECT_TRUE(focus_is("Cc")) << focused();
    ASSERT_TRUE(click_text(page(), ".cc-toggle", "Bcc"));
    EXPECT_TRUE(focus_is("Bcc")) << focused();
    EXPECT_TRUE(run_->program().running()) << run_->program().err();
}

TEST_F(FocusRoadTest, SidebarTooltipsStayBeneathTheComposer) {
    ASSERT_NO_FATAL_FAILURE(add_account_through_the_wizard(page(), AccountForm{}));
    page().resize_window(1040, 680);
    ASSERT_TRUE(shows(page(), "innerWidth === 1040"));
    ASSERT_TRUE(page().click("button.compose-button"));
    ASSERT_TRUE(shows(page(), "document.querySelector('.composer')"));
    // The pointer on the account row, whose tooltip opens at its right across the composer's toolbar.
    const auto point = value_of(page(), "(() => { const r = document.querySelector('.account-row').getBoundingClientRect();"
                                        " return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]; })()");
    const std::string id = window_id();
    ASSERT_FALSE(id.empty());
    command_output("xdotool mousemove --window " + id + " " + point[0].dump() + " " + point[1].dump());
    ASSERT_TRUE(shows(page(), "document.querySelector('.account-row:hover') && getComputedStyle("
                              "document.querySelector('.account-row'), '::after').opacity === '1'"));
    // The tooltip is in the workspace's layer, which the composer's layer covers.
    EXPECT_EQ(value_of(page(), "getComputedStyle(document.querySelector('.workspace')).isolation"), "isolate");
    page().run_async("requestAnimationFrame(() => requestAnimationFrame(() => arguments[0](null)));");
    EXPECT_FALSE(quibel::testing::save_window_picture(id, QUIBEL_TEST_SCREENS, "composer-sidebar-tooltip").empty());
}

}  // namespace
