// The real WebKitGTK window as a screen reader has it: the accessibility bus on,
// the accessible tree read over it, as Orca reads it. The open letter's sender,
// recipients and date are text under the reader, in reading order; a row is
// described by its time, preview and unread state; the reader's actions are
// buttons and its star a toggle.
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "access_tree.h"
#include "road_mail.h"
#include "road_user.h"
#include "support/cpp/desktop_program.h"
#include "support/temp_folder.h"

namespace {

using namespace quibel::road;
using nlohmann::json;
using quibel::test_support::TempFolder;
using quibel::testing::DesktopRun;

std::string squeezed(const std::string& text) {
    return std::regex_replace(std::regex_replace(text, std::regex("\\s+"), " "), std::regex("^ | $"), "");
}

class AccessRoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::time_t sent = std::time(nullptr) - 600;
        deliver("INBOX", {"Quarterly figures", sent,
                          "From: Ada Lovelace <ada@example.test>\r\nTo: Quibel Tester <quibel@example.com>, "
                          "Charles Babbage <charles@example.test>\r\nCc: Mary Somerville <mary@example.test>\r\n"
                          "Subject: Quarterly figures\r\nDate: " + rfc822_date(sent) +
                              "\r\nMessage-ID: <figures@example.test>\r\nMIME-Version: 1.0\r\n"
                              "Content-Type: text/plain; charset=utf-8\r\n\r\nThe figures are in the shared folder.\r\n"});
        deliver("INBOX", plain_mail("Lunch on Friday?", sent - 60, "lunch@example.test", "Shall we meet at noon?"));
        // The window's own accessibility bridge, which the test display turns off.
        run_ = std::make_unique<DesktopRun>(QUIBEL_PROGRAM, root_ / "data", root_ / "logs",
                                            std::vector<std::string>{"NO_AT_BRIDGE"});
        ASSERT_TRUE(run_->attached()) << run_->opening_answer().dump() << run_->program().err();
        ASSERT_NO_FATAL_FAILURE(add_account_through_the_wizard(page(), AccountForm{}));
    }
    void TearDown() override {
        if (HasFailure() && run_) std::fprintf(stderr, "The program's standard error:\n%s\n", run_->program().err().c_str());
    }
    const quibel::testing::WebDriverSession& page() const { return run_->session(); }

    // The tree once `ready` holds for it (the bridge answers a little after the page shows).
    json tree_where(const std::function<bool(const json&)>& ready) {
        json tree;
        wait_until([&] { return ready(tree = accessible_tree(run_->program().pid())); }, std::chrono::seconds(40));
        return tree;
    }

    TempFolder root_;
    std::unique_ptr<DesktopRun> run_;
};

TEST_F(AccessRoadTest, TheOpenLetterIsHeardFromItsSubjectToItsDate) {
    ASSERT_TRUE(open_message(page(), "Quarterly figures"));
    ASSERT_TRUE(page().click("button.sender-to"));
    ASSERT_TRUE(shows(page(), "document.querySelector('.recipient-panel')"));
    const std::string date = value_of(page(), "document.querySelector('.reader-date').textContent");
    const std::string summary = squeezed(value_of(page(), "document.querySelector('.sender-to').textContent"));

    std::string heard;
    const json tree = tree_where([&](const json& t) {
        const auto reader = find_named(t, "landmark", "Message reader");
        if (!reader) return false;
        heard = squeezed(reading_of(*reader));
        return heard.find("Quarterly figures") != std::string::npos;
    });
    if (const char* dump = std::getenv("QUIBEL_ACCESS_DUMP")) std::ofstream(dump) << tree.dump(1);
    // Each part of the header, in the order the window shows it.
    const std::vector<std::string> parts = {"Quarterly figures", "Ada Lovelace", "<ada@example.test>",
                                            summary, "From", "Ada Lovelace <ada@example.test>",
                                            "To", "Quibel Tester", "Charles Babbage", "Cc", "Mary Somerville",
                                            "Date", date};
    std::size_t at = 0;
    for (const std::string& part : parts) {
        const std::size_t found = heard.find(part, at);
        EXPECT_NE(found, std::string::npos) << "\"" << part << "\" after offset " << at << " in: " << heard;
        if (found != std::string::npos) at = found + part.size();
    }
}

TEST_F(AccessRoadTest, RowsAreDescribedAndTheReadersActionsAreButtons) {
    ASSERT_TRUE(open_message(page(), "Quarterly figures"));
    const json tree = tree_where([](const json& t) { return find_named(t, "push button", "Close message").has_value(); });
    const auto times = value_of(page(), "[...document.querySelectorAll('.message-row .message-time')].map((e) => e.textContent)");
    ASSERT_EQ(times.size(), 2u);
    // The opened letter was read; the other is still unread.
    const struct { std::string name, description; } rows[] = {
        {"Ada Lovelace: Quarterly figures", times[0].get<std::string>() + " The figures are in the shared folder."},
        {"Grace Hopper: Lunch on Friday?", times[1].get<std::string>() + " Shall we meet at noon? Unread"},
    };
    for (const auto& row : rows) {
        const auto found = find_node(tree, [&](const json& node) { return node["name"] == row.name; });
        ASSERT_TRUE(found) << row.name;
        EXPECT_EQ(squeezed((*found)["description"]), row.description) << row.name;
    }
    const struct { std::string name, role; } buttons[] = {
        {"Archive", "push button"}, {"Move to trash", "push button"}, {"Mark as unread", "push button"},
        {"Close message", "push button"}, {"Star", "toggle button"}, {"Reply", "push button"},
        {"Reply all", "push button"}, {"Forward", "push button"},
    };
    for (const auto& button : buttons) {
        EXPECT_TRUE(find_named(tree, button.role, button.name)) << button.name << " is no " << button.role;
    }
}

}  // namespace
