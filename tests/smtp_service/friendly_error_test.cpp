/*
 * Table-driven check of friendly_smtp_error, which turns an SMTP failure description into one of
 * the shared sentences or passes the description on, trimmed and shortened. Each case gives a
 * reason, an input and the expected text, and the loop reports the reason when a case fails. The
 * cases pin these rules. Keywords match in any letter case, including full Unicode lowering, and
 * also inside longer words. Keyword groups are tried in a fixed order. IMAP-only markers mean
 * nothing here. Untouched text is cut at 300 characters, counted as characters rather than bytes.
 */
#include "smtp_service/friendly_error.h"

#include <gtest/gtest.h>

#include <string>

#include "../imap_service/sentence_test_text.h"

namespace quibel::smtp {
namespace {

using namespace server_failure::testing;

TEST(FriendlySmtpError, TurnsFailuresIntoSentences) {
    struct Case { const char* why; std::string description; std::string expected; };
    // Worked cases: "tls error: connection refused" holds both a secure-connection keyword and
    // "connection refused", and it gets secure_sentence, so the secure group is tried first.
    // "relay refused" holds only the bare word, which is no keyword, so it passes through
    // unchanged. At 301 two-byte characters the cut keeps 300 of them, 600 bytes, and appends
    // "...".
    const Case cases[] = {
        {"any case of authentication", "permanent error (535): 5.7.8 AUTHENTICATION failed", sign_in_sentence},
        {"reply code 534", "permanent error (534): 5.7.9 Application-specific password required", sign_in_sentence},
        {"a keyword inside a word", "tls error: unknown certificate authority", sign_in_sentence},
        {"group order: ssl before timed out", "Connection error: SSL read timed out", secure_sentence},
        {"group order: tls before connection refused", "tls error: connection refused", secure_sentence},
        {"connection refused", "Connection error: Connection Refused (os error 111)", unreachable_sentence},
        {"bare refused is passed on", "permanent error (550): relay refused", "permanent error (550): relay refused"},
        {"failed to lookup", "network error: failed to lookup address information", unreachable_sentence},
        {"full Unicode lowering (Kelvin sign)", "FAILED TO LOO\xE2\x84\xAAUP host", unreachable_sentence},
        {"upper-case DNS", "Connection error: DNS error", unreachable_sentence},
        {"timed out", "response error: timed out", slow_sentence},
        {"transient 421 in own words, trimmed", "  transient error (421): Service not available, closing channel\r\n",
         "transient error (421): Service not available, closing channel"},
        {"no [ means nothing to SMTP", "response error: NO [x]", "response error: NO [x]"},
        {"handshake means nothing to SMTP", "internal client error: handshake", "internal client error: handshake"},
        {"empty", "", ""},
        {"only white space", "\xC2\xA0 \t\n", ""},
        {"300 characters kept", repeat("s", 300), repeat("s", 300)},
        {"301 characters cut", repeat("s", 301), repeat("s", 300) + "..."},
        {"300 two-byte characters kept", repeat("\xC3\xB1", 300), repeat("\xC3\xB1", 300)},
        {"301 two-byte characters cut", repeat("\xC3\xB1", 301), repeat("\xC3\xB1", 300) + "..."},
    };
    // Only the sentence text is compared; the reason is added to the failure message.
    for (const Case& c : cases) EXPECT_EQ(friendly_smtp_error(c.description).text, c.expected) << c.why;
}

}  // namespace
}  // namespace quibel::smtp
