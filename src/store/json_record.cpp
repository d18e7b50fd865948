/*
 * Builds the fault texts the record decoder returns: a node is named by its kind plus, for
 * scalars, an excerpt of its spelling, and a type fault points at the node's first character.
 */
#include "store/json_record.h"

#include "platform/text/utf8.h"

namespace quibel::json {

std::string describe(const Node& node) {
    switch (node.kind) {
        case Node::Kind::Null: return "null";
        case Node::Kind::Boolean: return node.boolean ? "boolean `true`" : "boolean `false`";
        case Node::Kind::Number:
            // The kind follows the spelling, so `5` reads as integer and `5.0` as floating point.
            return (node.is_integer() ? "integer `" : "floating point `") + text::excerpt(node.text) + "`";
        case Node::Kind::String: return "string \"" + text::excerpt(node.text) + "\"";
        case Node::Kind::Array: return "sequence";
        case Node::Kind::Object: return "map";
    }
    return "value";
}

Fault invalid_type(const Node& node, std::string_view expected) {
    return {"invalid type: " + describe(node) + ", expected " + std::string(expected), node.start};
}

}  // namespace quibel::json
