// What the IMAP fault tests share: short time limits, an account on the
// scripted server, and the script pieces of a plain sign-in and a LOGOUT.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "imap_service/client/imap_client.h"
#include "scripted_server.h"
#include "store/settings.h"

namespace quibel::imap::testing {

using Script = std::vector<std::string>;
using quibel::testing::ScriptedServer;

inline const char* const too_slow = "The mail server took too long to respond.";
inline const char* const not_verified =
    "The secure connection could not be verified. Check the host and the TLS/STARTTLS setting.";

inline ClientOptions quick() {
    using namespace std::chrono_literals;
    ClientOptions options;
    options.limits.read = 500ms;
    options.limits.write = 500ms;
    options.limits.connect = 500ms;
    return options;
}

inline Account account_on(const ScriptedServer& server, Security security = Security::None) {
    Account account;
    account.id = "fake";
    account.imap = MailServer{"127.0.0.1", server.port(), security};
    account.imap_username = "me";
    return account;
}

inline Script operator+(Script a, const Script& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The greeting names the capabilities: without them a plain connection asks
// CAPABILITY before it may send a password.
inline Script signed_in(const Script& rest) {
    return Script{"S: * OK [CAPABILITY IMAP4rev1] fake ready", "C: LOGIN \"me\" \"pw\"", "S: $ OK signed in"} +
           rest;
}

inline const Script logout = {"C: LOGOUT", "S: * BYE bye", "S: $ OK"};

}  // namespace quibel::imap::testing
