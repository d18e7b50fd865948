// The frame's argument reader: the record of a call comes from one member of
// the call's JSON argument object. Kept apart from the coroutines of
// frame.cpp, which clang 14 cannot build with the fuzzer's instrumentation.
#include "commands/support/frame.h"

namespace quibel::commands {

std::string detail::wrap_argument_fault(std::string_view command, std::string_view key,
                                        std::string_view fault) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
           "`: " + std::string(fault);
}

Result<json::Node> detail::argument_node(std::string_view command, std::string_view key,
                                         const shell::CallBody& body) {
    const auto* text = std::get_if<std::string>(&body);
    if (!text) {
        return ErrorText(wrap_argument_fault(
            command, key,
            "command " + std::string(command) + " expected a value for key " + std::string(key) +
                " but the IPC call used a bytes payload"));
    }
    json::Node arguments;
    if (!json::parse(*text, arguments) && arguments.kind == json::Node::Kind::Object) {
        // The last repeat wins, as in any JSON object; moved out, since a
        // payload can carry megabytes of attachment text.
        auto& members = arguments.members;
        for (auto member = members.rbegin(); member != members.rend(); ++member) {
            if (member->key == key) return std::move(member->value);
        }
    }
    return ErrorText(wrap_argument_fault(
        command, key, "command " + std::string(command) + " missing required key " + std::string(key)));
}

}  // namespace quibel::commands
