// Minutes of brisk ordinary use of the real program in the real WebKitGTK
// window, from a fresh profile with two accounts: folder switches with a
// message opened each time, account switches, the settings and a reply
// composer opened and closed, and quiet spells between the bursts, in which
// the web engine lets its idle script contexts go. The program must live
// through all of it, with nothing alarming in its log.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "road_folders.h"
#include "road_mail.h"
#include "road_user.h"
#include "support/cpp/desktop_program.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace quibel::road;
using quibel::test_support::TempFolder;
using quibel::testing::DesktopRun;
using namespace std::chrono_literals;

// Long enough for the engine to drop the script context it made for the last calls.
constexpr auto kQuietSpell = 12s;
constexpr auto kBriskUse = 3min;

// What the engine or the C library writes when the process is about to die, and
// what the shell writes when the page's web process died and the page came back.
const std::vector<std::string> kDeathMarks = {"pas panic", "ASSERTION", "SIGSEGV", "SIGTRAP", "SIGABRT",
                                              "Segmentation fault", "double free", "corrupted",
                                              "The page's web process"};

class SoakTest : public ::testing::Test {
protected:
    void SetUp() override { deliver_folder_stops(); }

    const quibel::testing::WebDriverSession& page() const { return run_->session(); }

    // Asserts the program outlived the last steps, so a dead window stops the soak at once.
    void still_alive(const std::string& after) {
        ASSERT_TRUE(run_->program().running()) << "after " << after << ": " << run_->program().ending() << "\n"
                                               << run_->program().err();
    }

    void open_folder(const FolderStop& stop) {
        ASSERT_NO_FATAL_FAILURE(quibel::road::open_folder(page(), stop));
        ++switches_;
    }

    // Picks the account row that is not the active one and waits for its mail.
    void switch_account() {
        const json name = value_of(page(), "document.querySelector('.account-row:not(.is-active) .account-name')?.textContent ?? null");
        ASSERT_TRUE(name.is_string()) << value_of(page(), "document.querySelector('.account-list')?.innerText ?? null");
        ASSERT_TRUE(click_text(page(), ".account-row", name.get<std::string>()));
        ASSERT_TRUE(shows(page(), "document.querySelector('.account-row.is-active .account-name')?.textContent === " +
                                      js(name.get<std::string>())));
        ASSERT_NO_FATAL_FAILURE(open_folder(folder_stops().front()));
        ++account_switches_;
    }

    void open_and_close_settings() {
        ASSERT_TRUE(page().click("[aria-label='Settings']"));
        ASSERT_TRUE(shows(page(), "document.querySelector('.settings-panel')"));
        // A toast that is still showing may lie over the close button for a moment.
        ASSERT_TRUE(wait_until([&] { return page().click(".settings-panel button[aria-label='Close settings']"); },
                               std::chrono::seconds(15)));
        ASSERT_TRUE(shows(page(), "!document.querySelector('.settings-panel')"));
    }

    void open_and_discard_a_reply() {
        ASSERT_TRUE(click_text(page(), ".reply-bar button", "Reply"));
        ASSERT_TRUE(shows(page(), "document.querySelector('.compose-editor')"));
        ASSERT_TRUE(wait_until([&] { return page().click("button[aria-label='Discard draft']"); }, std::chrono::seconds(15)));
        ASSERT_TRUE(shows(page(), "!document.querySelector('.compose-layer')"));
    }

    // One burst of work: every folder twice over, the other account, the settings, a reply.
    void burst() {
        for (int round = 0; round < 2; ++round) {
            for (const FolderStop& stop : folder_stops()) ASSERT_NO_FATAL_FAILURE(open_folder(stop));
        }
        ASSERT_NO_FATAL_FAILURE(switch_account());
        ASSERT_NO_FATAL_FAILURE(open_and_close_settings());
        ASSERT_NO_FATAL_FAILURE(open_and_discard_a_reply());
    }

    TempFolder root_;
    std::unique_ptr<DesktopRun> run_;
    int switches_ = 0;
    int account_switches_ = 0;
};

TEST_F(SoakTest, TheWindowLivesThroughMinutesOfBriskUseWithQuietSpells) {
    run_ = std::make_unique<DesktopRun>(QUIBEL_PROGRAM, root_ / "data", root_ / "logs");
    ASSERT_TRUE(run_->attached()) << run_->opening_answer().dump() << run_->program().err();
    ASSERT_NO_FATAL_FAILURE(add_account_through_the_wizard(page(), AccountForm{}));
    // The second account is the same mailbox under another name, as a user adds a second address.
    AccountForm second;
    second.name = "Quibel Desk";
    second.email = "desk@example.com";
    ASSERT_TRUE(page().click("[aria-label='Add account']"));
    ASSERT_NO_FATAL_FAILURE(add_account_through_the_wizard(page(), second));
    ASSERT_TRUE(shows(page(), "document.querySelectorAll('.account-row').length === 2"));

    const auto start = std::chrono::steady_clock::now();
    int quiet_spells = 0;
    while (std::chrono::steady_clock::now() - start < kBriskUse) {
        ASSERT_NO_FATAL_FAILURE(burst());
        ASSERT_NO_FATAL_FAILURE(still_alive("a burst"));
        std::this_thread::sleep_for(kQuietSpell);
        ++quiet_spells;
        ASSERT_NO_FATAL_FAILURE(still_alive("quiet spell " + std::to_string(quiet_spells)));
    }
    // Once more after the last quiet spell: the crash came with the first call after one.
    ASSERT_NO_FATAL_FAILURE(open_folder(folder_stops().front()));
    ASSERT_NO_FATAL_FAILURE(still_alive("the last switch"));
    std::printf("%d folder switches, %d account switches, %d quiet spells\n", switches_, account_switches_, quiet_spells);

    const std::string log = run_->program().out() + run_->program().err();
    for (const std::string& mark : kDeathMarks) EXPECT_EQ(log.find(mark), std::string::npos) << mark << " in:\n" << log;
    EXPECT_EQ(run_->close_from_the_page(), 0) << run_->program().err();
}

}  // namespace
