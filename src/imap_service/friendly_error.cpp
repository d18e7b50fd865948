/*
 * Turns a client failure description into the user's sentence by building keyword lists for each
 * kind of failure and passing them to server_failure::sentence_for, which does the matching. Only
 * where the failure happened changes the lists: for a LOGIN failure, a bracketed NO also counts as
 * a refused sign-in.
 */
#include "imap_service/friendly_error.h"

#include <string_view>

#include "imap_service/failure_sentences.h"

namespace quibel::imap {
namespace {

using namespace std::string_view_literals;

// Sign-in keywords for failures outside LOGIN. "no [" is left out, so an answer such as "NO
// [TRYCREATE]" to a move is not taken for a refused sign-in.
constexpr std::string_view sign_in_keywords[] = {
    "authentication"sv, "invalid credentials"sv, "login failed"sv, "auth"sv};
// The same, plus a server's NO line with a response code, for failures of LOGIN only.
constexpr std::string_view login_keywords[] = {
    "authentication"sv, "invalid credentials"sv, "login failed"sv, "auth"sv, "no ["sv};
constexpr std::string_view secure_keywords[] = {"certificate"sv, "tls"sv, "handshake"sv};
constexpr std::string_view unreachable_keywords[] = {"refused"sv, "network"sv, "dns"sv};
constexpr std::string_view slow_keywords[] = {"timeout"sv, "timed out"sv};

}  // namespace

ErrorText friendly_imap_error(std::string_view description, FailedAt failed_at) {
    const server_failure::Keywords keywords{
        .sign_in = failed_at == FailedAt::login ? std::span<const std::string_view>(login_keywords)
                                                : std::span<const std::string_view>(sign_in_keywords),
        .secure_connection = secure_keywords,
        .unreachable = unreachable_keywords,
        .too_slow = slow_keywords,
    };
    return server_failure::sentence_for(description, keywords);
}

}  // namespace quibel::imap
