/*
 * Checks how friendly_imap_error turns a server's failure description, plus the step where it
 * failed, into the text shown to a user. A table of cases fixes the keyword groups and their
 * relative order. It also covers the sign-in rule for refusals at the login step, and what happens
 * to text that matches no keyword: it is trimmed, bad bytes are repaired, and it is cut at 300
 * characters. A second test shows keywords are sought past that cut. The expected sentences come
 * from the shared sentence_test_text.h helpers.
 */
#include "imap_service/friendly_error.h"

#include <gtest/gtest.h>

#include <string>

#include "sentence_test_text.h"

namespace quibel::imap {
namespace {

using namespace server_failure::testing;

// why labels a row in failure output. failed_at is the step the failure happened at, login or
// other.
struct Case {
    const char* why;
    FailedAt failed_at;
    std::string description;
    std::string expected;
};

// Short aliases keep each table row on one line.
constexpr FailedAt login = FailedAt::login;
constexpr FailedAt other = FailedAt::other;

// Keywords are matched without regard to case and also inside words, so "authority" counts as
// sign-in. At the login step even a refusal with no keyword, such as "NO [UNAVAILABLE]", is a
// sign-in failure; at other steps, as TRYCREATE shows, it is passed on. Text with no keyword is
// trimmed, including non-ASCII spaces, has invalid bytes replaced by the replacement character,
// and over 300 code points is cut to 300 with "..." added.
TEST(FriendlyImapError, TurnsFailuresIntoSentences) {
    const Case cases[] = {
        {"any case of authentication", login, "NO AuThEnTiCaTiOn FAILED", sign_in_sentence},
        {"invalid credentials", other, "Invalid Credentials (Failure)", sign_in_sentence},
        {"login failed, whatever the step", other, "LOGIN FAILED.", sign_in_sentence},
        {"a keyword inside a word", other, "unknown certificate authority", sign_in_sentence},
        {"refused LOGIN with a response code", login, "NO [UNAVAILABLE] Try again later", sign_in_sentence},
        {"TRYCREATE after sign-in is no sign-in failure", other,
         "NO [TRYCREATE] Mailbox doesn't exist: Archive", "NO [TRYCREATE] Mailbox doesn't exist: Archive"},
        {"group order: tls before timed out", other, "TLS read timed out", secure_sentence},
        {"group order: auth before network", other, "auth service network down", sign_in_sentence},
        {"handshake", other, "Handshake failure", secure_sentence},
        {"connection refused", other, "Connection Refused (os error 111)", unreachable_sentence},
        {"bare refused", other, "refused by peer", unreachable_sentence},
        {"upper-case DNS", other, "DNS resolution failed", unreachable_sentence},
        {"network", other, "Network is unreachable (os error 101)", unreachable_sentence},
        {"timeout", other, "operation TIMEOUT", slow_sentence},
        {"no keyword: own words, letters kept, trimmed", other, " \t\xC2\xA0Mailbox \xC3\x9C" "BER quota\r\n ",
         "Mailbox \xC3\x9C" "BER quota"},
        {"empty", other, "", ""},
        {"only white space", login, " \t\r\n\xE2\x80\x83", ""},
        {"invalid bytes are repaired", other, "bad \xFF byte", "bad \xEF\xBF\xBD byte"},
        {"300 characters kept", other, repeat("x", 300), repeat("x", 300)},
        {"301 characters cut", other, repeat("x", 301), repeat("x", 300) + "..."},
        {"300 two-byte characters kept", other, repeat("\xC3\xA9", 300), repeat("\xC3\xA9", 300)},
        {"cut counts characters, not bytes", other, repeat("\xF0\x9F\x93\xAE", 301),
         repeat("\xF0\x9F\x93\xAE", 300) + "..."},
        {"white space is trimmed before the count", other, "  " + repeat("y", 300) + "\n", repeat("y", 300)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(friendly_imap_error(c.description, c.failed_at).text, c.expected) << c.why;
    }
}

// The cut is for text passed on; a keyword past the 300th character still counts.
TEST(FriendlyImapError, KeywordsAreSoughtInTheWholeDescription) {
    // 400 characters put any keyword after the tail well past the 300-character cut.
    const std::string long_tail = repeat("z", 400);
    EXPECT_EQ(friendly_imap_error("timed out " + long_tail, other).text, slow_sentence);
    // At the login step "no [ALERT]" after the long tail still gives the sign-in sentence.
    EXPECT_EQ(friendly_imap_error(long_tail + " no [ALERT]", login).text, sign_in_sentence);
}

}  // namespace
}  // namespace quibel::imap
