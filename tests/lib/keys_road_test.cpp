// The page's shortcut keys in the real WebKitGTK window, pressed through the X
// server as a user presses them: from a link inside the letter's frame, which
// runs no scripts, as from anywhere else; where the focus goes when `e` or
// Delete takes the open letter out of the list; and the ring each field draws
// while the keyboard has brought the focus to it.
#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>

#include "road_mail.h"
#include "road_user.h"
#include "support/cpp/desktop_program.h"
#include "support/temp_folder.h"

namespace {

using namespace quibel::road;
using quibel::test_support::TempFolder;
using quibel::testing::DesktopRun;

// Oldest last, as the list shows them.
const char* const kSubjects[] = {"Harbour lights", "Tide tables", "Lamp oil"};

const std::string kFocused =
    "document.activeElement?.getAttribute('aria-label') || document.activeElement?.className || document.activeElement?.tagName";
const std::string kOpenSubject = "document.querySelector('.reader-subject')?.textContent";

class KeysRoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::time_t now = std::time(nullptr);
        long age = 60;
        for (const char* subject : kSubjects) {
            deliver("INBOX", html_mail(subject, now - age, std::to_string(age) + "@keys.example",
                                       "<p>" + std::string(subject) + ": <a href=\"https://lantern.example/" +
                                           std::to_string(age) + "\">the full story</a></p>"));
            age += 60;
        }
        run_ = std::make_unique<DesktopRun>(QUIBEL_PROGRAM, root_ / "data", root_ / "logs");
        ASSERT_TRUE(run_->attached()) << run_->opening_answer().dump() << run_->program().err();
        ASSERT_NO_FATAL_FAILURE(add_account_through_the_wizard(page(), AccountForm{}));
    }
    void TearDown() override {
        if (HasFailure() && run_) std::fprintf(stderr, "The program's standard error:\n%s\n", run_->program().err().c_str());
    }
    const quibel::testing::WebDriverSession& page() const { return run_->session(); }

    // One key through the X server to the window, which has the input focus.
    void press(const std::string& key) {
        const std::string window = window_of(run_->program().pid());
        ASSERT_FALSE(window.empty());
        std::system(("xdotool windowactivate --sync " + window + " >/dev/null 2>&1; xdotool key --clearmodifiers " + key)
                        .c_str());
    }
    // The letter's link takes the focus, as Tab would bring it there.
    bool focus_the_letters_link() {
        return shows(page(), "(() => { const link = document.querySelector('.email-frame')?.contentDocument?.querySelector('a');"
                             " link?.focus(); return link && document.activeElement?.classList.contains('email-frame'); })()");
    }
    bool open_is(const std::string& subject) { return shows(page(), kOpenSubject + " === " + js(subject)); }
    bool focus_is(const std::string& label) { return shows(page(), "(" + kFocused + ") === " + js(label)); }
    std::string focused() { return value_of(page(), kFocused).dump(); }
    // Tab, as often as it takes (a few times at most), until the focus is on an element matching `css`.
    bool tab_to(const std::string& css) {
        const std::string there = "document.activeElement?.matches(" + js(css) + ")";
        for (int tabs = 0; tabs < 16; ++tabs) {
            press("Tab");
            if (value_of(page(), "!!(" + there + ")") == true) return true;
        }
        return false;
    }

    TempFolder root_;
    std::unique_ptr<DesktopRun> run_;
};

TEST_F(KeysRoadTest, TheShortcutsWorkFromALinkInsideTheLetter) {
    ASSERT_TRUE(open_message(page(), kSubjects[1]));
    const struct { const char* key; const char* opens; } moves[] = {
        {"j", kSubjects[2]}, {"k", kSubjects[1]}, {"k", kSubjects[0]},
    };
    for (const auto& move : moves) {
        ASSERT_TRUE(focus_the_letters_link()) << move.key;
        ASSERT_NO_FATAL_FAILURE(press(move.key));
        EXPECT_TRUE(open_is(move.opens)) << move.key << ": " << value_of(page(), kOpenSubject);
    }

    ASSERT_TRUE(focus_the_letters_link());
    ASSERT_NO_FATAL_FAILURE(press("Escape"));
    EXPECT_TRUE(shows(page(), "!document.querySelector('.reader-subject')")) << value_of(page(), kOpenSubject);

    ASSERT_TRUE(open_message(page(), kSubjects[0]));
    ASSERT_TRUE(focus_the_letters_link());
    ASSERT_NO_FATAL_FAILURE(press("r"));
    EXPECT_TRUE(shows(page(), "document.querySelector('.composer .compose-subject input')"
                              "?.value === " + js(std::string("Re: ") + kSubjects[0])))
        << value_of(page(), "document.querySelector('.composer')?.outerHTML.slice(0, 400)");
}

TEST_F(KeysRoadTest, TheFocusLandsOnTheRowInThePlaceOfTheLetterTakenAway) {
    ASSERT_TRUE(open_message(page(), kSubjects[1]));
    // Archived: the row after it takes its place.
    ASSERT_NO_FATAL_FAILURE(press("e"));
    EXPECT_TRUE(focus_is(std::string("Lantern Weekly: ") + kSubjects[2])) << focused();
    ASSERT_NO_FATAL_FAILURE(press("Return"));
    ASSERT_TRUE(open_is(kSubjects[2]));
    // Trashed as the last row: the one before it.
    ASSERT_NO_FATAL_FAILURE(press("Delete"));
    EXPECT_TRUE(focus_is(std::string("Lantern Weekly: ") + kSubjects[0])) << focused();
}

// The outline drawn round the focused field (on `box`, the focused element or
// the field's box holding it), beside the one the page's rule asks for: 2px
// solid in the current accent at alpha .7.
json ring_of(const quibel::testing::WebDriverSession& page, const std::string& box) {
    return value_of(page, "(() => { const focused = document.activeElement; const field = focused?.closest(" + js(box) + ");"
                          " if (!field) return 'focus on ' + (focused?.outerHTML.slice(0, 120) ?? 'nothing');"
                          " const probe = document.createElement('i'); probe.style.color = 'rgba(var(--accent-rgb), 0.7)';"
                          " document.body.append(probe); const accent = getComputedStyle(probe).color; probe.remove();"
                          " const style = getComputedStyle(field);"
                          " return { keyboard: focused.matches(':focus-visible'), style: style.outlineStyle,"
                          " width: style.outlineWidth, color: style.outlineColor === accent ? 'accent .7' : style.outlineColor,"
                          " offset: style.outlineOffset }; })()");
}

json ring(const char* offset) {
    return {{"keyboard", true}, {"style", "solid"}, {"width", "2px"}, {"color", "accent .7"}, {"offset", offset}};
}

TEST_F(KeysRoadTest, EveryFieldDrawsTheKeyboardRingInBothThemes) {
    for (const std::string theme : {"Light", "Dark"}) {
        ASSERT_TRUE(page().click("[aria-label='Settings']"));
        ASSERT_TRUE(click_text(page(), ".settings-tab", "Appearance"));
        ASSERT_TRUE(click_text(page(), ".theme-card", theme));
        ASSERT_TRUE(shows(page(), "document.documentElement.dataset.theme === " + js(theme == "Dark" ? "dark" : "light")));
        ASSERT_NO_FATAL_FAILURE(press("Escape"));
        ASSERT_TRUE(shows(page(), "!document.querySelector('.settings-panel')"));

        // The search field, by its key: the ring goes round the field's box.
        ASSERT_NO_FATAL_FAILURE(press("slash"));
        ASSERT_TRUE(shows(page(), "document.activeElement?.id === 'message-search'")) << theme << ": " << focused();
        EXPECT_EQ(ring_of(page(), ".search-field"), ring("2px")) << theme;
        value_of(page(), "document.activeElement.blur()");

        // The composer's To input, where "c" puts the focus, and its editor, a few Tabs on.
        ASSERT_NO_FATAL_FAILURE(press("c"));
        ASSERT_TRUE(shows(page(), "document.activeElement?.matches('.composer .recipient-field input')")) << theme << ": " << focused();
        EXPECT_EQ(ring_of(page(), "input"), ring("2px")) << theme;
        ASSERT_TRUE(tab_to(".compose-editor")) << theme << ": " << focused();
        // Drawn inside its edge: the editor meets the edges of the fields' scrolling box.
        EXPECT_EQ(ring_of(page(), ".compose-editor"), ring("-4px")) << theme;
        ASSERT_NO_FATAL_FAILURE(press("Escape"));
        ASSERT_TRUE(shows(page(), "!document.querySelector('.composer')")) << theme;

        // A field of the account wizard, Tabbed to: round the field's box.
        ASSERT_TRUE(page().click("button.section-add"));
        ASSERT_TRUE(shows(page(), "document.querySelector('.setup-form-step .field-input input')"));
        ASSERT_TRUE(tab_to(".field-input input")) << theme << ": " << focused();
        EXPECT_EQ(ring_of(page(), ".field-input"), ring("2px")) << theme;
        ASSERT_NO_FATAL_FAILURE(press("Escape"));
        ASSERT_TRUE(shows(page(), "!document.querySelector('.setup-form-step')")) << theme;
    }
}

}  // namespace
