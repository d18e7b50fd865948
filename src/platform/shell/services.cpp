/*
 * Reads one string member from JSON argument text with the non-throwing parser; bad text, a
 * non-object, or an absent or non-string member gives "".
 */
#include "platform/shell/services.h"

#include <nlohmann/json.hpp>

namespace quibel::shell {

std::string string_arg(const std::string& args_json, const char* member) {
    auto args = nlohmann::json::parse(args_json, nullptr, false);
    if (!args.is_object()) return {};
    auto found = args.find(member);
    if (found == args.end() || !found->is_string()) return {};
    return found->get<std::string>();
}

}  // namespace quibel::shell
