/*
 * Exercises AppState's settings and cache locks. Lookups match account ids exactly and return the
 * first match. Concurrent change_settings calls must both persist. A change that fails, whether
 * refused by its callback or by the disk write, must leave both memory and settings.json
 * untouched. A holder that throws must leave its lock permanently unavailable while the other lock
 * keeps working. The fixture loads three accounts, two sharing "acc-2", over an in-memory SQLite
 * cache and a settings file in a temporary folder.
 */
#include "store/app_state.h"

#include "support/temp_folder.h"

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <latch>
#include <stdexcept>
#include <thread>

namespace quibel {
namespace {

namespace fs = std::filesystem;

using test_support::read_file;

Account account(std::string id, std::string label) {
    Account made;
    made.id = std::move(id);
    made.label = std::move(label);
    made.imap = {"imap.example.org", 993, Security::Tls};
    made.smtp = {"smtp.example.org", 465, Security::Tls};
    return made;
}

class AppStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppConfig config;
        // The second "acc-2" is there so that lookups must return the first match; "Acc-1" checks
        // that matching is case-sensitive.
        config.accounts = {account("Acc-1", "first"), account("acc-2", "second"),
                           account("acc-2", "shadowed")};
        auto db = open_cache_database(":memory:");
        ASSERT_TRUE(db.ok());
        state_.emplace(folder_ / "settings.json", std::move(config), std::move(*db));
    }

    // Returns a copy of the configuration taken under the settings lock, so the comparisons work
    // on a stable value.
    AppConfig in_memory() {
        auto held = state_->lock_settings();
        EXPECT_TRUE(held.ok());
        return **held;
    }

    test_support::TempFolder folder_;
    std::optional<AppState> state_;
};

TEST_F(AppStateTest, FindAccountMatchesIdsExactlyAndTakesTheFirst) {
    auto found = find_account(*state_, "acc-2");
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(found->label, "second");
    // None of these match: a change of case, a trailing blank, the empty id, and a prefix of a
    // real id.
    for (const char* absent : {"acc-1", "Acc-1 ", "", "acc"}) {
        auto missing = find_account(*state_, absent);
        ASSERT_FALSE(missing.ok()) << absent;
        EXPECT_EQ(missing.error().text, "That account no longer exists.");
    }
    const auto accounts = in_memory().accounts;
    // find_account_index gives the vector position, 1 for the first "acc-2", and nullopt when only
    // the case differs.
    EXPECT_EQ(find_account_index(accounts, "acc-2"), 1u);
    EXPECT_EQ(find_account_index(accounts, "ACC-2"), std::nullopt);
}

TEST_F(AppStateTest, ChangesStartedTogetherBothLand) {
    // The latch releases both threads together, so the two changes race. Both fields landing shows
    // that each change was applied on top of the other's result and did not overwrite it.
    std::latch start(2);
    auto remember = [&] {
        start.arrive_and_wait();
        auto done = change_settings(*state_, [](AppConfig& copy) -> Result<void> {
            copy.settings.last_folder = "INBOX";
            return {};
        });
        EXPECT_TRUE(done.ok());
    };
    auto theme = [&] {
        start.arrive_and_wait();
        // A callback that returns a value (Result<Settings>) is accepted just like one that
        // returns Result<void>.
        auto done = change_settings(*state_, [](AppConfig& copy) -> Result<Settings> {
            copy.settings.theme = "dark";
            return copy.settings;
        });
        EXPECT_TRUE(done.ok());
    };
    std::thread first(remember), second(theme);
    first.join();
    second.join();

    auto on_disk = read_settings_document(read_file(folder_ / "settings.json"));
    ASSERT_TRUE(on_disk.ok()) << on_disk.error().text;
    EXPECT_EQ(on_disk->settings.last_folder, "INBOX");
    EXPECT_EQ(on_disk->settings.theme, "dark");
    EXPECT_EQ(*on_disk, in_memory());
}

TEST_F(AppStateTest, FailedChangeOrWriteLeavesMemoryAndFileAsTheyWere) {
    // A first successful change makes sure settings.json exists with known content to compare
    // against.
    ASSERT_TRUE(change_settings(*state_, [](AppConfig& copy) -> Result<void> {
                    copy.settings.density = "compact";
                    return {};
                }).ok());
    const AppConfig before = in_memory();
    const std::string file_before = read_file(folder_ / "settings.json");

    // The callback empties the accounts on its copy and then fails, so none of that may be
    // applied.
    auto refused = change_settings(*state_, [](AppConfig& copy) -> Result<void> {
        copy.accounts.clear();
        return ErrorText("That account no longer exists.");
    });
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().text, "That account no longer exists.");

    // With SIGXFSZ ignored, writing past the 64-byte file size limit fails with "File too large"
    // instead of killing the process. The limit is restored before the assertions, so a failing
    // check cannot leave it in place.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old_limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    rlimit small = old_limit;
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    auto unwritten = change_settings(*state_, [](AppConfig& copy) -> Result<void> {
        copy.settings.theme = "light";
        return {};
    });
    setrlimit(RLIMIT_FSIZE, &old_limit);
    ASSERT_FALSE(unwritten.ok());
    EXPECT_EQ(unwritten.error().text, "Could not save your settings: File too large");

    EXPECT_EQ(in_memory(), before);
    EXPECT_EQ(read_file(folder_ / "settings.json"), file_before);
}

// A throw while holding the cache lock makes every later lock_db fail, and the two attempts show
// it stays that way; the settings lock still works. A throw inside change_settings then does the
// same to the settings lock.
TEST_F(AppStateTest, AHolderThatDiesBreaksItsLockForGood) {
    EXPECT_THROW(
        {
            auto held = state_->lock_db();
            ASSERT_TRUE(held.ok());
            throw std::runtime_error("died while holding the cache");
        },
        std::runtime_error);
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto again = state_->lock_db();
        ASSERT_FALSE(again.ok());
        EXPECT_EQ(again.error().text, "The local mail cache is temporarily unavailable.");
    }
    EXPECT_TRUE(state_->lock_settings().ok()) << "the other lock stays whole";

    EXPECT_THROW(
        {
            (void)change_settings(*state_, [](AppConfig&) -> Result<void> {
                throw std::runtime_error("died inside a change");
            });
        },
        std::runtime_error);
    auto settings = find_account(*state_, "acc-2");
    ASSERT_FALSE(settings.ok());
    EXPECT_EQ(settings.error().text, "Your settings are temporarily unavailable.");
}

}  // namespace
}  // namespace quibel
