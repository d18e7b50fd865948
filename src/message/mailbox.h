// Recipient texts as users type them: splitting a field into pieces and reading
// one piece as a mailbox (an address with an optional display name). Strict
// enough that nothing with a line break or control character ever gets through.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quibel::message {

struct Mailbox {
    std::string display_name;  // empty when there is none
    std::string address;       // local@domain as typed (a quoted local part keeps its quotes)

    friend bool operator==(const Mailbox&, const Mailbox&) = default;
};

// Splits at commas that are outside double-quoted strings and angle brackets;
// pieces are trimmed, empty ones dropped. Semicolons do not separate.
std::vector<std::string> split_recipient_text(std::string_view text);

// "jane@example.org", "Jane Doe <jane@example.org>", "\"Doe, Jane\" <jane@example.org>".
// nullopt when the trimmed text is not one such mailbox.
std::optional<Mailbox> parse_mailbox(std::string_view text);

// True for an addr-spec (no display name, no brackets) that MAIL FROM / RCPT TO may carry.
bool is_valid_address(std::string_view address);

}  // namespace quibel::message
