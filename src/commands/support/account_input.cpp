/*
 * Turns the raw account form into checked, trimmed fields, and supplies the helpers the account
 * commands use alongside it: title-casing, the colour choice and fresh ids. check_account_input
 * runs its checks in a fixed order and returns the first failure. Only after every check passes
 * does it derive a blank display name or provider from the email. White space is judged one UTF-8
 * scalar at a time through text::trim, and upper-casing goes through GLib.
 */
#include "commands/support/account_input.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include <glib.h>

#include "message/mailbox.h"
#include "platform/text/utf8.h"

namespace quibel::commands {

namespace {

constexpr std::array<std::string_view, 6> kAccountColors = {
    "#df6155", "#7d6be8", "#3f9d80", "#d59a38", "#4b8fc9", "#c76694"};

// One scalar value is white space exactly when trimming leaves nothing of it.
bool is_white_space_char(std::string_view one_char) { return text::trim(one_char).empty(); }

// Steps with g_utf8_next_char so each scalar is tested whole, never a lone byte of a multi-byte
// character.
bool contains_white_space(std::string_view utf8) {
    for (const char* p = utf8.data(); p < utf8.data() + utf8.size();) {
        const char* next = g_utf8_next_char(p);
        if (is_white_space_char({p, static_cast<std::size_t>(next - p)})) return true;
        p = next;
    }
    return false;
}

// g_utf8_strup hands back newly allocated text, which is copied and then freed. Upper-casing can
// change the byte length, so the result comes from that returned text rather than from editing in
// place.
std::string upper(std::string_view utf8) {
    gchar* mapped = g_utf8_strup(utf8.data(), static_cast<gssize>(utf8.size()));
    std::string result(mapped);
    g_free(mapped);
    return result;
}

std::string trimmed(std::string_view text) { return std::string(text::trim(text)); }

MailServer trimmed_server(const MailServer& server) {
    return MailServer{trimmed(server.host), server.port, server.security};
}

// With no typed name, the part of the address before '@' is used with its separators turned into
// blanks. For example, "jane.doe_x@host" gives "jane doe x", which title_case_words then makes
// "Jane Doe X".
std::string display_name_source(std::string_view typed, std::string_view email) {
    std::string source = trimmed(typed);
    if (!source.empty()) return source;
    source = std::string(email.substr(0, email.find('@')));
    for (char& c : source) {
        if (c == '.' || c == '_' || c == '-') c = ' ';
    }
    return source;
}

std::string provider_of(std::string_view typed, std::string_view email) {
    std::string_view provider = text::trim(typed);
    if (provider.empty()) {
        const auto at = email.find('@');
        if (at != std::string_view::npos) {
            std::string_view rest = email.substr(at + 1);
            provider = rest.substr(0, rest.find('@'));
        }
    }
    return text::to_lower(provider);
}

}  // namespace

std::optional<ErrorText> validate_server(const MailServer& server) {
    const std::string_view host = text::trim(server.host);
    if (host.empty()) return ErrorText("Enter a mail server address.");
    if (host.find('\0') != std::string_view::npos)
        return ErrorText("The mail server address cannot contain a NUL character.");
    if (contains_white_space(host)) return ErrorText("The mail server address cannot contain spaces.");
    // Only zero is refused here.
    if (server.port == 0) return ErrorText("Mail server ports must be between 1 and 65535.");
    return std::nullopt;
}

Result<CheckedAccount> check_account_input(const AccountInput& input) {
    CheckedAccount account;
    account.email = trimmed(input.email);
    if (!message::is_valid_address(account.email)) return ErrorText("Enter a valid email address.");
    if (auto bad = validate_server(input.imap)) return *bad;
    if (auto bad = validate_server(input.smtp)) return *bad;
    account.imap_username = trimmed(input.imap_username);
    if (account.imap_username.empty()) return ErrorText("Enter the incoming mail username.");
    account.smtp_username = trimmed(input.smtp_username);
    if (account.smtp_username.empty()) return ErrorText("Enter the outgoing mail username.");

    // Both derived values come from the already trimmed email, so blanks typed around the address
    // never reach them.
    account.display_name = title_case_words(display_name_source(input.display_name, account.email));
    account.provider = provider_of(input.provider, account.email);
    account.signature = trimmed(input.signature);
    account.imap = trimmed_server(input.imap);
    account.smtp = trimmed_server(input.smtp);
    return account;
}

std::string title_case_words(std::string_view text) {
    std::string result;
    const char* end = text.data() + text.size();
    const char* p = text.data();
    while (p < end) {
        const char* next = g_utf8_next_char(p);
        if (is_white_space_char({p, static_cast<std::size_t>(next - p)})) {
            p = next;
            continue;
        }
        // A word: its first character, then everything up to the next white space.
        const char* word_end = next;
        while (word_end < end) {
            const char* after = g_utf8_next_char(word_end);
            if (is_white_space_char({word_end, static_cast<std::size_t>(after - word_end)})) break;
            word_end = after;
        }
        // A separator goes in only between words, so leading, trailing and repeated white space
        // collapse. For example, "  ann   LEE " becomes "Ann Lee".
        if (!result.empty()) result += ' ';
        // Only the first scalar is upper-cased through GLib; text::to_lower lowers the rest of the
        // word.
        result += upper({p, static_cast<std::size_t>(next - p)});
        result += text::to_lower({next, static_cast<std::size_t>(word_end - next)});
        p = word_end;
    }
    return result;
}

std::string_view pick_account_color(std::size_t account_count) {
    // The palette wraps around: with six colours, an account count of 6 picks the same colour as a
    // count of 0.
    return kAccountColors[account_count % kAccountColors.size()];
}

Result<std::string> new_account_id() {
    std::array<std::uint8_t, 16> bytes{};
    std::size_t filled = 0;
    // getrandom may fill fewer bytes than asked or be interrupted. The loop resumes from the
    // offset reached and retries on EINTR.
    while (filled < bytes.size()) {
        const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return ErrorText(std::string("Could not create an account id: ") + std::strerror(errno));
        }
        filled += static_cast<std::size_t>(got);
    }
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static constexpr char kHex[] = "0123456789abcdef";
    std::string id;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping of 32 hex digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
        id += kHex[bytes[i] >> 4];
        id += kHex[bytes[i] & 0x0F];
    }
    return id;
}

}  // namespace quibel::commands
