// The jobs against a real Dovecot on loopback (tests/support/with-dovecot).
#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <tuple>

#include <gtest/gtest.h>

#include "dovecot_support.h"
#include "imap_service/folders.h"
#include "imap_service/message_jobs.h"
#include "imap_service/page.h"
#include "imap_service/refresh.h"
#include "imap_service/session.h"
#include "imap_service/test_connection.h"

namespace quibel::imap {
namespace {

using namespace std::chrono_literals;
using testing::seed;
using testing::test_account;
using testing::test_password;

// Expected text for every rejected sign-in; the failure table compares it against the
// wrong-password rows, and the scripted-server file checks the same sentence for an
// AUTHENTICATIONFAILED answer.
const char* const sign_in_sentence =
    "Sign-in was rejected. Check your username, password, and whether your provider requires an app password.";

// Options with one-second read and connect limits, so rows that wait on a silent or mismatched
// server end quickly; the "none against the tls port" row relies on the read limit to produce its
// too-slow sentence.
ClientOptions quick() {
    ClientOptions options;
    options.limits.read = 1s;
    options.limits.connect = 1s;
    return options;
}

// Answer lines are held to 4 KiB: every other line of a session keeps well within that.
ClientOptions quick_with_short_lines() {
    // Starts from quick() so the one-second limits still apply; the lower line cap makes any
    // answer that lists a large folder's UIDs in one line fail instead of passing unnoticed.
    ClientOptions options = quick();
    options.limits.max_line = 4096;
    return options;
}

// Signs in as the first test user in the given mode; on failure it records a non-fatal test
// failure and returns an empty Session, so every caller checks the result before using it.
Session open_session(Security security = Security::Tls) {
    auto account = test_account(security);
    auto session = connect_imap(account.imap, account.imap_username, test_password());
    if (!session) ADD_FAILURE() << session.error().text;
    return session ? std::move(*session) : nullptr;
}

// Uses its own session, not the one under test, so the UIDs reflect what the server holds right
// now; an unreachable server or a refused SELECT yields an empty list.
std::vector<std::uint32_t> uids_in(const std::string& folder) {
    auto session = open_session();
    if (!session || !session->select(folder)) return {};
    return session->uid_search("ALL").value();
}

// Reads one message's flags on a fresh session; an empty result stands both for a message with no
// flags and for a missing answer or FLAGS item, so callers cannot tell these apart.
std::vector<std::string> flags_of(const std::string& folder, std::uint32_t uid) {
    auto session = open_session();
    if (!session || !session->select(folder)) return {};
    auto answers = session->uid_fetch(std::to_string(uid), "(UID FLAGS)");
    if (!answers || answers->empty() || !answers->front().flags) return {};
    return *answers->front().flags;
}

// Every mode must end in the same success sentence; the blank-padded host row expects the host to
// be trimmed before connecting, and the address-literal row connects to an IP under TLS.
TEST(DovecotJobsTest, ConnectionTestInEveryMode) {
    struct Row {
        const char* label;
        Security security;
        std::string host;
    };
    const std::vector<Row> rows = {
        {"tls", Security::Tls, "localhost"},
        {"tls with blanks around the host", Security::Tls, "  localhost \t"},
        {"tls to an address literal", Security::Tls, "127.0.0.1"},
        {"starttls", Security::Starttls, "localhost"},
        {"none", Security::None, "127.0.0.1"},
    };
    for (const auto& row : rows) {
        auto account = test_account(row.security, row.host);
        const TestResult result = imap_test_connection(account.imap, account.imap_username, test_password());
        EXPECT_TRUE(result.ok) << row.label << ": " << result.message;
        EXPECT_EQ(result.message, "Incoming mail is connected.") << row.label;
    }
}

// Each row expects a failure with an exact sentence; rows with swap_ports aim the account at the
// other mode's port to force a handshake or greeting mismatch.
TEST(DovecotJobsTest, ConnectionTestFailures) {
    struct Row {
        const char* label;
        Security security;
        bool swap_ports;
        std::string host, user, password;
        std::string expected;
    };
    // The first test user's name; the blank-host row passes an empty name and the blank-user row a
    // single space instead.
    const std::string user = testing::env("QUIBEL_TEST_IMAP_USER");
    const std::vector<Row> rows = {
        {"wrong password", Security::Tls, false, "localhost", user, "wrong", sign_in_sentence},
        {"password with its blanks trimmed", Security::Tls, false, "localhost", user, "s3cret pass ",
         sign_in_sentence},
        {"blank host", Security::Tls, false, "   ", "", "x", "The incoming mail server address is missing."},
        {"blank user", Security::Tls, false, "localhost", " ", "x", "The incoming mail username is missing."},
        {"line break in the password", Security::None, false, "127.0.0.1", user, "a\r\nb",
         "The password contains a line break or NUL character and cannot be sent to the mail server"},
        {"tls against the plain port", Security::Tls, true, "localhost", user, test_password(),
         "The secure connection could not be verified. Check the host and the TLS/STARTTLS setting."},
        {"none against the tls port", Security::None, true, "127.0.0.1", user, test_password(),
         "The mail server took too long to respond."},
    };
    for (const auto& row : rows) {
        auto account = test_account(row.security, row.host);
        // TLS rows get the plain port, so the handshake cannot complete and the verification
        // sentence is expected; the None row gets the TLS port, where no plain greeting arrives
        // and the one-second read limit reports the server as too slow.
        if (row.swap_ports) {
            account.imap.port = static_cast<std::uint16_t>(std::stoi(testing::env(
                row.security == Security::Tls ? "QUIBEL_TEST_IMAP_PORT_PLAIN" : "QUIBEL_TEST_IMAP_PORT_TLS")));
        }
        const TestResult result = imap_test_connection(account.imap, row.user, row.password, quick());
        EXPECT_FALSE(result.ok) << row.label;
        EXPECT_EQ(result.message, row.expected) << row.label;
    }
    // A blank host with an empty user and password must fail in under 100 ms, so the input has to
    // be refused without waiting on the network.
    const auto started = std::chrono::steady_clock::now();
    auto blank = test_account(Security::Tls, "");
    EXPECT_FALSE(imap_test_connection(blank.imap, "", "").ok);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 100ms);
}

// The server's user file cannot hold quotes in names, so the name's quoting
// is covered by the scripted-server test; here the password carries them.
TEST(DovecotJobsTest, QuotesBackslashesAndBlanksInThePassword) {
    // STARTTLS on the plain port, signed in as the second user, whose name and password come from
    // the environment.
    auto account = test_account(Security::Starttls);
    const TestResult result = imap_test_connection(account.imap, testing::env("QUIBEL_TEST_IMAP_USER2"),
                                                   testing::env("QUIBEL_TEST_IMAP_PASSWORD2"));
    EXPECT_TRUE(result.ok) << result.message;
}

// Seeding leaves INBOX with 200 read messages (UIDs 1 to 200) and 50 unread ones (201 to 250), so
// its expected counts are 50/250; Archive gets 3 unread and Projects/Quibel gets 2.
TEST(DovecotJobsTest, RefreshListsCountsSelectsAndPrefetches) {
    seed("INBOX", 200, "--seen");
    seed("INBOX", 50, "--start 201");
    seed("Archive", 3);
    seed("Projects/Quibel", 2);
    Account account = test_account(Security::Tls);
    // A Sent folder name the server does not have; the refresh is expected to replace it with the
    // server's own "Sent".
    account.sent_folder = "Earlier Sent";
    // The folder is asked for as "inbox" in lower case and comes back as "INBOX"; the page is 100
    // rows and the cache is empty.
    auto outcome = sync_folders_and_messages(account, test_password(), "inbox", 100, {});
    ASSERT_TRUE(outcome) << outcome.error().text;

    EXPECT_EQ(outcome->folder, "INBOX");
    EXPECT_FALSE(outcome->cache_reset);
    ASSERT_TRUE(outcome->uid_validity);
    EXPECT_EQ(outcome->account.sent_folder, "Sent");
    EXPECT_EQ(outcome->account.archive_folder, "Archive");
    EXPECT_EQ(outcome->account.trash_folder, "Trash");
    EXPECT_EQ(outcome->account.drafts_folder, "Drafts");

    using enum FolderKind;
    using Row = std::tuple<std::string, std::string, FolderKind, std::string>;  // path, name, kind, unread/total
    std::vector<Row> listed;
    for (const auto& folder : outcome->folders)
        listed.emplace_back(folder.path, folder.name, folder.kind,
                            std::to_string(folder.unread) + "/" + std::to_string(folder.total));
    // Expected order is INBOX, then the role folders, then the rest; Projects/Quibel holds 2
    // messages but shows 0/0 as a custom folder, and the Caf folder's display name differs from
    // its path.
    EXPECT_EQ(listed, (std::vector<Row>{{"INBOX", "Inbox", inbox, "50/250"},
                                        {"Sent", "Sent", sent, "0/0"},
                                        {"Drafts", "Drafts", drafts, "0/0"},
                                        {"Archive", "Archive", archive, "3/3"},
                                        {"Junk", "Junk", junk, "0/0"},
                                        {"Trash", "Trash", trash, "0/0"},
                                        {"Caf&AOk-", "Caf\xC3\xA9", custom, "0/0"},
                                        {"Projects", "Projects", custom, "0/0"},
                                        {"Projects/Quibel", "Quibel", custom, "0/0"}}));
    // The first listed folder is INBOX, the one selected, so its UIDVALIDITY must match the
    // outcome's.
    EXPECT_EQ(outcome->folders[0].uid_validity, outcome->uid_validity);

    // 250 messages with a page of 100 give UIDs 250 down to 151, newest first; the subject checks
    // confirm this because seed names message k "Message k".
    ASSERT_EQ(outcome->messages.size(), 100u);
    EXPECT_EQ(outcome->messages.front().summary.subject, "Message 250");
    EXPECT_EQ(outcome->messages.back().summary.subject, "Message 151");
    // Counts the page rows that came with a body; only those may carry a preview, which is taken
    // from the body text.
    int with_body = 0;
    for (const auto& message : outcome->messages) {
        if (message.raw) {
            ++with_body;
            EXPECT_TRUE(message.summary.has_body);
            EXPECT_GE(message.summary.uid, 206u);  // the 45 newest
            EXPECT_EQ(message.summary.preview, "Body of message " + std::to_string(message.summary.uid) + ".");
        } else {
            EXPECT_FALSE(message.summary.has_body);
            EXPECT_EQ(message.summary.preview, "");
        }
        // UIDs up to 200 were seeded with --seen, so they must read as read, and 201 and above as
        // unread.
        EXPECT_EQ(message.summary.is_read, message.summary.uid <= 200) << message.summary.uid;
        EXPECT_EQ(message.summary.from_email, "sender" + std::to_string(message.summary.uid) + "@example.com");
        EXPECT_EQ(message.summary.message_id, "m" + std::to_string(message.summary.uid) + "@example.com");
    }
    EXPECT_EQ(with_body, 45);
    // Reading a page never marks anything read on the server.
    EXPECT_TRUE(flags_of("INBOX", 250).empty());

    // Next refresh: the cached bodies are not fetched again; a changed
    // UIDVALIDITY makes every body a candidate again.
    std::set<std::uint32_t> cached;
    // Marks UIDs 206 to 250, the bodies the first refresh returned, as both listed and cached for
    // the next refresh.
    for (std::uint32_t uid = 206; uid <= 250; ++uid) cached.insert(uid);
    // The same UIDVALIDITY as the server's, so this cache must be kept rather than reset.
    std::map<std::string, CachedFolderState> cache{
        {"INBOX", {.uid_validity = outcome->uid_validity, .cached_uids = cached, .cached_bodies = cached}}};
    auto again = sync_folders_and_messages(account, test_password(), "INBOX", 100, cache);
    ASSERT_TRUE(again) << again.error().text;
    EXPECT_FALSE(again->cache_reset);
    // With the 45 newest already cached, another 45 bodies are expected, all from below UID 206;
    // cached rows still report has_body even though no body came with them.
    int refetched = 0;
    for (const auto& message : again->messages) {
        if (message.raw) {
            ++refetched;
            EXPECT_LT(message.summary.uid, 206u);
        }
        if (cached.count(message.summary.uid)) {
            EXPECT_TRUE(message.summary.has_body);
        }
    }
    EXPECT_EQ(refetched, 45);
    // Shifting the cached UIDVALIDITY by one makes the refresh discard the cache, so the newest
    // message's body is fetched again.
    cache["INBOX"].uid_validity = *outcome->uid_validity + 1;
    auto reset = sync_folders_and_messages(account, test_password(), "INBOX", 100, cache);
    ASSERT_TRUE(reset);
    EXPECT_TRUE(reset->cache_reset);
    EXPECT_EQ(reset->messages.front().summary.uid, 250u);
    EXPECT_TRUE(reset->messages.front().raw);
}

// STARTTLS this time; a page of 100 on a four-message folder returns all four rows.
TEST(DovecotJobsTest, RefreshOfACustomFolderAndAMissingOne) {
    seed("Projects/Quibel", 4);
    const Account account = test_account(Security::Starttls);
    auto custom = sync_folders_and_messages(account, test_password(), "Projects/Quibel", 100, {});
    ASSERT_TRUE(custom) << custom.error().text;
    EXPECT_EQ(custom->folder, "Projects/Quibel");
    EXPECT_EQ(custom->messages.size(), 4u);
    for (const auto& folder : custom->folders) {
        if (folder.path != "Projects/Quibel") continue;
        EXPECT_EQ(folder.total, 4u);  // from SELECT
        EXPECT_EQ(folder.unread, 0u);  // custom folders are not counted
    }
    // A folder the server lacks makes the refresh fall back to INBOX rather than fail.
    auto missing = sync_folders_and_messages(account, test_password(), "Gone", 100, {});
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->folder, "INBOX");
    // Asked for by its path, the listed but never-seeded Caf folder is selected and returns no
    // rows.
    auto non_ascii = sync_folders_and_messages(account, test_password(), "Caf&AOk-", 100, {});
    ASSERT_TRUE(non_ascii);
    EXPECT_EQ(non_ascii->folder, "Caf&AOk-");
    EXPECT_TRUE(non_ascii->messages.empty());
}

// Each row maps limit and before to a page: limits 5 and 0 give 10 rows and 1000 gives 100, so the
// size is held between 10 and 100; before 100 with limit 10 gives 99 down to 90; before 1 or 0
// gives nothing; before 6 gives the five UIDs below it.
TEST(DovecotJobsTest, PageSizesAndOlderPages) {
    seed("Archive", 250);
    struct Row {
        std::uint32_t limit;
        std::optional<std::uint32_t> before;
        std::size_t count;
        std::uint32_t newest, oldest;
    };
    const std::vector<Row> rows = {
        {100, std::nullopt, 100, 250, 151}, {5, std::nullopt, 10, 250, 241}, {1000, std::nullopt, 100, 250, 151},
        {0, std::nullopt, 10, 250, 241},    {10, 100, 10, 99, 90},           {10, 1, 0, 0, 0},
        {10, 0, 0, 0, 0},                   {100, 6, 5, 5, 1},
    };
    // One plain session serves every row and the later expunge.
    auto session = open_session(Security::None);
    ASSERT_TRUE(session);
    auto archive = session->select("Archive");
    ASSERT_TRUE(archive);
    for (const auto& row : rows) {
        auto page = fetch_folder_page(*session, "Archive", *archive, row.limit, row.before, {});
        ASSERT_TRUE(page) << page.error().text;
        ASSERT_EQ(page->messages.size(), row.count) << row.limit;
        if (row.count == 0) continue;
        EXPECT_EQ(page->messages.front().summary.uid, row.newest);
        EXPECT_EQ(page->messages.back().summary.uid, row.oldest);
        EXPECT_EQ(page->messages.front().summary.folder, "Archive");
    }
    // Older pages below a UID the server no longer has, and the cached UIDs
    // the newest page's search asks about.
    ASSERT_TRUE(session->uid_store("100,101,103", "+FLAGS.SILENT (\\Deleted)"));
    ASSERT_TRUE(session->expunge());
    // Selects again to get the folder's state after the expunge.
    auto after_expunge = session->select("Archive");
    ASSERT_TRUE(after_expunge);
    // Below 101 the newest message left is 99, since 100 is gone.
    auto below_gone = fetch_folder_page(*session, "Archive", *after_expunge, 10, 101, {});
    ASSERT_TRUE(below_gone) << below_gone.error().text;
    ASSERT_EQ(below_gone->messages.size(), 10u);
    EXPECT_EQ(below_gone->messages.front().summary.uid, 99u);
    // The last argument lists UIDs the caller holds; 251 never existed and 100, 101 and 103 were
    // expunged, so exactly those four come back as vanished, while 1, 102 and 250 remain.
    auto checked = fetch_folder_page(*session, "Archive", *after_expunge, 10, std::nullopt, {},
                                     {1, 100, 101, 102, 103, 250, 251});
    ASSERT_TRUE(checked) << checked.error().text;
    EXPECT_EQ(checked->vanished, (std::vector<std::uint32_t>{100, 101, 103, 251}));
    ASSERT_EQ(checked->messages.size(), 10u);
    EXPECT_EQ(checked->messages.back().summary.uid, 241u);

    // Junk exists on the server but was never seeded.
    auto empty_folder = session->select("Junk");
    ASSERT_TRUE(empty_folder);
    auto none = fetch_folder_page(*session, "Junk", *empty_folder, 100, std::nullopt, {});
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->messages.empty());
}

// "Load older" below UIDs the server no longer has, in a folder whose UIDs
// would not fit in one answer line. Two million messages pass the real 16 MiB
// line cap; here six thousand (some 30 KB of UIDs) pass a cap of 4 KiB, which
// every other line of the session keeps well within.
TEST(DovecotJobsTest, OlderPagesBelowVanishedUidsStayWithinOneLine) {
    // After deleting 1:50, 5001:5200, 5500, 5999 and 6000, each row's page must skip the gaps and
    // still fill 100 rows wherever 100 remain below `before`.
    seed("Large", 6000);
    auto account = test_account(Security::None);
    // With the 4 KiB cap, any page search that answered with all 5747 remaining UIDs at once would
    // fail the session.
    auto session = connect_imap(account.imap, account.imap_username, test_password(), quick_with_short_lines());
    ASSERT_TRUE(session) << session.error().text;
    ASSERT_TRUE((*session)->select("Large"));
    ASSERT_TRUE((*session)->uid_store("1:50,5001:5200,5500,5999:6000", "+FLAGS.SILENT (\\Deleted)"));
    ASSERT_TRUE((*session)->expunge());
    // Selects again so the page works from the count after the expunge.
    auto large = (*session)->select("Large");
    ASSERT_TRUE(large);
    struct Row {
        std::uint32_t before;
        std::size_t count;
        std::uint32_t newest, oldest;
    };
    const std::vector<Row> rows = {
        {5500, 100, 5499, 5400},  // one message gone
        {5200, 100, 5000, 4901},  // at the top of a gap of two hundred
        {5100, 100, 5000, 4901},  // inside it
        {6000, 100, 5998, 5899},  // the newest ones gone
        {9000, 100, 5998, 5899},  // above every UID the folder ever had
        {60, 9, 59, 51},          // close to the oldest
        {40, 0, 0, 0},            // below all that is left
        {5800, 100, 5799, 5700},  // still there: the window starts at its own place
    };
    for (const auto& row : rows) {
        // Always a page of 100; only `before` changes between rows.
        auto page = fetch_folder_page(**session, "Large", *large, 100, row.before, {});
        ASSERT_TRUE(page) << row.before << ": " << page.error().text;
        ASSERT_EQ(page->messages.size(), row.count) << row.before;
        if (row.count == 0) continue;
        EXPECT_EQ(page->messages.front().summary.uid, row.newest) << row.before;
        EXPECT_EQ(page->messages.back().summary.uid, row.oldest) << row.before;
    }
}

// The check of rows listed earlier: which remain from a UID up and how they
// are flagged, in three searches per window of messages, each answer line
// within the window's UIDs (here under a 4 KiB line cap).
TEST(DovecotJobsTest, LoadedRowsAreCheckedInAFewSearches) {
    // Expunges 5, 150 to 160 and 2999, marks 1 to 100, 400 and 2000 read, and stars 7 and 420; the
    // expected lists below are built from those same sets.
    seed("Checked", 3000);
    auto account = test_account(Security::None);
    auto session = connect_imap(account.imap, account.imap_username, test_password(), quick_with_short_lines());
    ASSERT_TRUE(session) << session.error().text;
    ASSERT_TRUE((*session)->select("Checked"));
    ASSERT_TRUE((*session)->uid_store("5,150:160,2999", "+FLAGS.SILENT (\\Deleted)"));
    ASSERT_TRUE((*session)->expunge());
    ASSERT_TRUE((*session)->uid_store("1:100,400,2000", "+FLAGS.SILENT (\\Seen)"));
    ASSERT_TRUE((*session)->uid_store("7,420", "+FLAGS.SILENT (\\Flagged)"));
    auto selected = (*session)->select("Checked");
    ASSERT_TRUE(selected);

    // From UID 3 up, everything but the expunged UIDs: 3, 4, 6 to 149, 161 to 2998, and 3000.
    std::vector<std::uint32_t> present;
    for (std::uint32_t uid = 3; uid <= 3000; ++uid)
        if (uid != 5 && (uid < 150 || uid > 160) && uid != 2999) present.push_back(uid);
    // Seeded messages start unread, so unread is every present UID but those up to 100, 400 and
    // 2000.
    std::vector<std::uint32_t> unread;
    for (std::uint32_t uid : present)
        if (uid > 100 && uid != 400 && uid != 2000) unread.push_back(uid);
    // A second session with the normal line cap, for check_window, whose single window lists close
    // to three thousand UIDs in one answer, far past 4 KiB.
    auto uncapped = connect_imap(account.imap, account.imap_username, test_password(), quick());
    ASSERT_TRUE(uncapped && (*uncapped)->select("Checked"));
    // The 300 window runs on the capped session, showing each window's answers fit in 4 KiB.
    for (std::uint32_t window : {300u, check_window}) {
        Client& client = window == 300 ? **session : **uncapped;
        // The command count before the check, so the difference counts only the check's own
        // searches.
        const std::size_t sent = client.sent_commands().size();
        // Checks from UID 3, using the SELECT's EXISTS count to work out the windows.
        auto check = check_loaded_uids(client, 3, selected->exists, window);
        ASSERT_TRUE(check) << window << ": " << check.error().text;
        EXPECT_EQ(check->from, 3u);
        EXPECT_EQ(check->present, present) << window;
        EXPECT_EQ(check->unread, unread) << window;
        EXPECT_EQ(check->starred, (std::vector<std::uint32_t>{7, 420})) << window;
        // Ten windows of 300 messages reach UID 3; one window holds them all.
        EXPECT_EQ(client.sent_commands().size() - sent, window == 300 ? 30u : 3u) << window;
    }
    // Above every UID the folder has: nothing, whatever "*" names.
    auto above = check_loaded_uids(**session, 5000, selected->exists);
    ASSERT_TRUE(above);
    EXPECT_TRUE(above->present.empty());
}

// Messages that another client expunges after the SELECT shift the sequence
// numbers the windows were worked out from (the EXISTS of the SELECT), so a
// window comes back short: every UID that remains from `from` up is still found.
TEST(DovecotJobsTest, LoadedRowsStayFoundWhenOthersExpungeAfterTheSelect) {
    // Each row seeds 1000 messages, selects them on a capped session, and has a second session
    // expunge the row's UIDs before the check runs.
    struct Row {
        const char* folder;
        std::uint32_t from;
        const char* expunged;
    };
    const std::vector<Row> rows = {
        {"ShiftOne", 1, "101"},                   // below the newest window
        {"ShiftMiddle", 250, "101"},              // below `from`, too
        {"ShiftMany", 1, "5,300:340,650,999"},    // in every window
        {"ShiftFar", 1, "1:400"},                 // more than a window
    };
    auto account = test_account(Security::None);
    for (const auto& row : rows) {
        seed(row.folder, 1000);
        // The session that is checked; it keeps the EXISTS of 1000 it saw before the expunge.
        auto checking = connect_imap(account.imap, account.imap_username, test_password(), quick_with_short_lines());
        ASSERT_TRUE(checking) << checking.error().text;
        auto selected = (*checking)->select(row.folder);
        ASSERT_TRUE(selected);
        // The expunge happens on this other session, so the checking session learns of it only
        // from the server's untagged answers.
        auto other = open_session();
        ASSERT_TRUE(other && other->select(row.folder));
        ASSERT_TRUE(other->uid_store(row.expunged, "+FLAGS.SILENT (\\Deleted)"));
        ASSERT_TRUE(other->expunge());
        // The refresh's header fetch, a UID command, is where the session hears of it.
        ASSERT_TRUE((*checking)->uid_fetch("1000", "(UID FLAGS)"));

        auto check = check_loaded_uids(**checking, row.from, selected->exists, 300);
        ASSERT_TRUE(check) << row.folder << ": " << check.error().text;
        // What the server holds afterwards, cut to `from` and up, is what the check must report.
        std::vector<std::uint32_t> remaining = uids_in(row.folder);
        std::erase_if(remaining, [&](std::uint32_t uid) { return uid < row.from; });
        EXPECT_EQ(check->from, row.from) << row.folder;
        EXPECT_EQ(check->present, remaining) << row.folder;
        // No row was marked read, so every remaining UID is also unread.
        EXPECT_EQ(check->unread, remaining) << row.folder;
    }
}

// A refresh given the lowest loaded UID checks from there up on its own
// session; without it, or for a folder other than the one asked for, no check.
TEST(DovecotJobsTest, RefreshChecksTheLoadedRowsOnItsSession) {
    // Leaves 299 messages, with UID 10 gone and UID 20 starred and read.
    seed("INBOX", 300);
    auto first_session = open_session();
    ASSERT_TRUE(first_session && first_session->select("INBOX"));
    ASSERT_TRUE(first_session->uid_store("10", "+FLAGS.SILENT (\\Deleted)"));
    ASSERT_TRUE(first_session->expunge());
    ASSERT_TRUE(first_session->uid_store("20", "+FLAGS.SILENT (\\Flagged \\Seen)"));
    // Closes this session before the refresh opens its own.
    first_session.reset();
    const Account account = test_account(Security::Tls);

    // The {} arguments are an empty cache and default options; the trailing 5 is the lowest loaded
    // UID, so the check runs from UID 5 up.
    auto checked = sync_folders_and_messages(account, test_password(), "INBOX", 100, {}, {}, 5);
    ASSERT_TRUE(checked) << checked.error().text;
    ASSERT_TRUE(checked->loaded);
    EXPECT_EQ(checked->loaded->from, 5u);
    // UIDs 5 to 300 are 296, and without the expunged 10 that leaves 295; dropping the read UID 20
    // leaves 294 unread.
    EXPECT_EQ(checked->loaded->present.size(), 295u);
    EXPECT_FALSE(std::binary_search(checked->loaded->present.begin(), checked->loaded->present.end(), 10u));
    EXPECT_EQ(checked->loaded->starred, (std::vector<std::uint32_t>{20}));
    EXPECT_EQ(checked->loaded->unread.size(), 294u);
    EXPECT_EQ(checked->messages.size(), 100u);

    // Without the lowest loaded UID no check runs.
    auto plain = sync_folders_and_messages(account, test_password(), "INBOX", 100, {});
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->loaded);
    // Asking for "Gone" falls back to INBOX, a different folder from the one asked for, so the
    // loaded UID is not checked.
    auto elsewhere = sync_folders_and_messages(account, test_password(), "Gone", 100, {}, {}, 5);
    ASSERT_TRUE(elsewhere);
    EXPECT_EQ(elsewhere->folder, "INBOX");
    EXPECT_FALSE(elsewhere->loaded);
}

// Flag names are "read" and "starred" in lower case; the flags_of checks show them stored as \Seen
// and \Flagged.
TEST(DovecotJobsTest, MessageJobs) {
    seed("INBOX", 3);
    const Account account = test_account(Security::Tls);
    const std::string password = test_password();

    ASSERT_TRUE(set_flag_with_password(account, password, "INBOX", 1, "read", true));
    ASSERT_TRUE(set_flag_with_password(account, password, "INBOX", 1, "starred", true));
    EXPECT_EQ(flags_of("INBOX", 1), (std::vector<std::string>{"\\Flagged", "\\Seen"}));
    ASSERT_TRUE(set_flag_with_password(account, password, "INBOX", 1, "read", false));
    EXPECT_EQ(flags_of("INBOX", 1), (std::vector<std::string>{"\\Flagged"}));
    // Flag names are matched case-sensitively, so "Read" is refused with its own sentence.
    auto unknown = set_flag_with_password(account, password, "INBOX", 1, "Read", true);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().text, "Unknown message flag.");

    // The raw fetch returns the full message text and its internal date in milliseconds, here the
    // seeded file's time for message 2.
    auto raw = fetch_raw_message_with_password(account, password, "INBOX", 2);
    ASSERT_TRUE(raw) << raw.error().text;
    EXPECT_NE(raw->bytes.find("Subject: Message 2\r\n"), std::string::npos);
    EXPECT_EQ(raw->internal_date, 1704067200000 + 2 * 60000);  // the seeded file's time
    EXPECT_TRUE(flags_of("INBOX", 2).empty());  // BODY.PEEK: still unread

    // Moving UID 2 to Archive leaves INBOX with 1 and 3 and puts one message in Archive.
    ASSERT_TRUE(move_message_with_password(account, password, "INBOX", "Archive", 2));
    EXPECT_EQ(uids_in("INBOX"), (std::vector<std::uint32_t>{1, 3}));
    EXPECT_EQ(uids_in("Archive").size(), 1u);
    // A fetch of the moved UID fails with the no-longer-exists sentence rather than returning an
    // empty message.
    auto gone = fetch_raw_message_with_password(account, password, "INBOX", 2);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().text, "That message no longer exists on the mail server.");

    // A move to a missing folder fails with the server's TRYCREATE text and leaves the source
    // untouched.
    auto nowhere = move_message_with_password(account, password, "INBOX", "No Such Folder", 3);
    ASSERT_FALSE(nowhere);
    EXPECT_NE(nowhere.error().text.find("TRYCREATE"), std::string::npos) << nowhere.error().text;
    EXPECT_EQ(uids_in("INBOX"), (std::vector<std::uint32_t>{1, 3}));  // untouched

    // A move whose source and target are the same succeeds even with a wrong password, so the job
    // returns before signing in.
    ASSERT_TRUE(move_message_with_password(account, "not even checked", "INBOX", "INBOX", 3));
    // Deletes UID 3 for good, leaving only UID 1.
    ASSERT_TRUE(delete_forever_with_password(account, password, "INBOX", 3));
    EXPECT_EQ(uids_in("INBOX"), (std::vector<std::uint32_t>{1}));
}

// The command behind a refused SELECT reaches a session with no folder
// selected: Dovecot refuses it, and the job reports the SELECT as before.
TEST(DovecotJobsTest, ARefusedSelectBeforeAPipelinedCommand) {
    // Each job names a missing source folder; its error must begin with the SELECT's refusal, not
    // with whatever answer the following command drew.
    seed("INBOX", 1);
    const Account account = test_account(Security::Tls);
    const std::string password = test_password();
    const std::string missing = "SELECT answered NO Mailbox doesn't exist: No Such Folder";
    auto raw = fetch_raw_message_with_password(account, password, "No Such Folder", 1, quick());
    ASSERT_FALSE(raw);
    EXPECT_EQ(raw.error().text.substr(0, missing.size()), missing);
    auto moved = move_message_with_password(account, password, "No Such Folder", "INBOX", 1, quick());
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().text.substr(0, missing.size()), missing);
    // Only the failure is asserted; the checks after it confirm INBOX kept its message and flags,
    // so nothing meant for the missing folder acted there.
    auto deleted = delete_forever_with_password(account, password, "No Such Folder", 1, quick());
    ASSERT_FALSE(deleted);
    EXPECT_EQ(uids_in("INBOX"), (std::vector<std::uint32_t>{1}));
    EXPECT_TRUE(flags_of("INBOX", 1).empty());
}

// Several sessions in a row, each ending without waiting for LOGOUT's answer,
// leave the server taking new ones.
TEST(DovecotJobsTest, SessionsEndWithoutWaitingForLogout) {
    // logout reports success once LOGOUT is sent; a later command on the same session must fail
    // because the session has ended.
    auto session = open_session();
    ASSERT_TRUE(session);
    ASSERT_TRUE(session->select("INBOX"));
    EXPECT_TRUE(session->logout());
    EXPECT_EQ(session->sent_commands().back(), "LOGOUT");
    EXPECT_FALSE(session->capability());
    seed("INBOX", 1);
    // Three jobs in a row turn the star on, off and on; each must find the server still taking
    // sessions, and the last value leaves \Flagged alone.
    for (bool value : {true, false, true})
        ASSERT_TRUE(set_flag_with_password(test_account(Security::Tls), test_password(), "INBOX", 1, "starred", value));
    EXPECT_EQ(flags_of("INBOX", 1), (std::vector<std::string>{"\\Flagged"}));
}

// A STARTTLS session, whose command list shows CAPABILITY asked both before and after encryption.
TEST(DovecotJobsTest, AppendIntoSent) {
    auto session = open_session(Security::Starttls);
    ASSERT_TRUE(session);
    // What was announced in the clear is asked again once encrypted.
    EXPECT_EQ(session->sent_commands(), (std::vector<std::string>{"CAPABILITY", "STARTTLS", "CAPABILITY", "LOGIN"}));
    const std::string message = "From: me@example.com\r\nSubject: Appended\r\n\r\nHello\r\n";
    // Appends with \Seen to Sent, then to a missing folder, which must fail with the server's NO
    // [TRYCREATE].
    ASSERT_TRUE(session->append("Sent", "(\\Seen)", message));
    auto missing = session->append("No Such Folder", "", message);
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().text.find("NO [TRYCREATE]"), std::string::npos) << missing.error().text;
    ASSERT_TRUE(session->select("Sent"));
    // Sent is expected to hold only the appended message, with its body unchanged byte for byte
    // and \Seen kept.
    auto answers = session->uid_fetch("1:*", "(UID FLAGS BODY.PEEK[])");
    ASSERT_TRUE(answers);
    ASSERT_EQ(answers->size(), 1u);
    EXPECT_EQ(answers->front().body, message);
    ASSERT_TRUE(answers->front().flags);
    EXPECT_NE(std::find(answers->front().flags->begin(), answers->front().flags->end(), "\\Seen"),
              answers->front().flags->end());
}

}  // namespace
}  // namespace quibel::imap
