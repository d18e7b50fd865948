/*
 * Maps a failure description from the SMTP client to the sentence the user sees by giving four
 * keyword lists to the shared server_failure::sentence_for from the IMAP failure sentences. Which
 * sentence a description earns is decided there.
 */
#include "smtp_service/friendly_error.h"

#include <string_view>

#include "imap_service/failure_sentences.h"

namespace quibel::smtp {
namespace {

using namespace std::string_view_literals;

// 535 and 534 are the reply codes of a refused or insufficient authentication.
constexpr std::string_view sign_in_keywords[] = {
    "authentication"sv, "invalid credentials"sv, "auth"sv, "535"sv, "534"sv};
constexpr std::string_view secure_keywords[] = {"certificate"sv, "tls"sv, "ssl"sv};
constexpr std::string_view unreachable_keywords[] = {
    "connection refused"sv, "failed to lookup"sv, "network"sv, "dns"sv};
constexpr std::string_view slow_keywords[] = {"timeout"sv, "timed out"sv};

// Designated initializers must follow the member order of server_failure::Keywords, and each field
// takes one of the arrays above.
constexpr server_failure::Keywords keywords{
    .sign_in = sign_in_keywords,
    .secure_connection = secure_keywords,
    .unreachable = unreachable_keywords,
    .too_slow = slow_keywords,
};

}  // namespace

// The description goes on unchanged: nothing here trims it or changes its case.
ErrorText friendly_smtp_error(std::string_view description) {
    return server_failure::sentence_for(description, keywords);
}

}  // namespace quibel::smtp
