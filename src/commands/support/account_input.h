// The account form of save_account (AccountInput) and the rules that turn it
// into a stored Account: the input checks with their sentences, trimming,
// the display-name and provider rules, the colour palette. Pure functions:
// no settings, vault or cache here.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "platform/base/result.h"
#include "store/json_record.h"
#include "store/settings.h"

namespace quibel::commands {

struct AccountInput {
    std::optional<std::string> id;  // null: a new account
    std::string display_name;
    std::string email;
    std::string provider;
    std::string signature;
    MailServer imap;
    MailServer smtp;
    std::string imap_username;
    std::string smtp_username;
    std::optional<std::string> password;  // null or empty: keep the stored one; never trimmed
};

// The fields of an Account that come from the form, trimmed and filled in.
// Id, colour and the special folders are the caller's.
struct CheckedAccount {
    std::string email;
    std::string display_name;
    std::string provider;
    std::string signature;
    MailServer imap;
    MailServer smtp;
    std::string imap_username;
    std::string smtp_username;
};

// The checks in order (address, incoming server, outgoing server, the two
// user names); the first failing one is the answer.
Result<CheckedAccount> check_account_input(const AccountInput& input);

// Nothing when valid, else the sentence of the first failing check.
std::optional<ErrorText> validate_server(const MailServer& server);

// Words (runs without white space), each with its first character upper-cased
// and the rest lower-cased, joined by one blank.
std::string title_case_words(std::string_view text);

std::string_view pick_account_color(std::size_t account_count);

// A version-4 UUID from the kernel's random source, hyphenated lower case.
Result<std::string> new_account_id();

}  // namespace quibel::commands

template <>
struct quibel::json::RecordFields<quibel::commands::AccountInput> {
    using I = quibel::commands::AccountInput;
    static constexpr std::string_view name = "AccountInput";
    static constexpr auto fields = std::tuple{
        field("id", &I::id),
        defaulted("displayName", &I::display_name),
        field("email", &I::email),
        defaulted("provider", &I::provider),
        defaulted("signature", &I::signature),
        field("imap", &I::imap),
        field("smtp", &I::smtp),
        field("imapUsername", &I::imap_username),
        field("smtpUsername", &I::smtp_username),
        field("password", &I::password),
    };
};
