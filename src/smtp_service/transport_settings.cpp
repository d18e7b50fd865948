/*
 * Turns an account's MailServer record into SessionSettings for the SMTP client. It also holds the
 * letter-case-blind Gmail test that makes smtp_send_message skip the Sent copy.
 */
#include "smtp_service/transport_settings.h"

#include "platform/text/utf8.h"
#include "smtp_service/friendly_error.h"

namespace quibel::smtp {

Result<SessionSettings> build_smtp_transport(const MailServer& server, std::string_view username,
                                             std::string_view password) {
    SessionSettings settings;
    settings.host = std::string(text::trim(server.host));
    // Checked on the trimmed host, which is also the name the certificate must carry.
    if (settings.host.find('\0') != std::string::npos)
        return ErrorText("The outgoing mail server address cannot contain a NUL character.");
    settings.port = server.port;
    settings.username = std::string(text::trim(username));
    // The password is not trimmed, so leading or trailing spaces stay part of it.
    settings.password = SecretString(password);
    switch (server.security) {
        case Security::Tls: settings.mode = Mode::tls; break;
        case Security::Starttls: settings.mode = Mode::starttls; break;
        case Security::None: settings.mode = Mode::none; break;
    }
    // Plain mode needs no roots, so only TLS and STARTTLS accounts fail when the trust store
    // cannot be loaded.
    if (settings.mode != Mode::none) {
        // The same roots as IMAP, loaded once per process.
        auto roots = transport::TrustedRoots::for_process();
        // The "tls error: " prefix gives the text the client's description form before it goes
        // through the keyword mapping.
        if (!roots) return friendly_smtp_error("tls error: " + roots.error().text);
    }
    settings.client_name = "localhost";
    // These are only defaults: smtp_send_message and the connection test put their own limits over
    // them.
    settings.limits = transport::Limits{};
    return settings;
}

bool is_gmail_provider(std::string_view provider) {
    static constexpr std::string_view kGmail = "gmail";
    // The length check lets the loop compare position by position. For example, "GMail" folds to
    // "gmail" and matches, while " gmail" has six characters and fails here.
    if (provider.size() != kGmail.size()) return false;
    for (std::size_t i = 0; i < provider.size(); ++i) {
        char c = provider[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kGmail[i]) return false;
    }
    return true;
}

}  // namespace quibel::smtp
