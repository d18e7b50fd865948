// Decodes JSON values (json_reader.h) into C++ records by strict rules: texts
// only from strings, integers that fit their type exactly, records from an
// object (by exact key) or an array (in declaration order). Faults read like
// "missing field `id`" or "invalid value: integer `70000`, expected u16".
//
// A record is described once, beside its struct:
//
//     template <>
//     struct json::RecordFields<MailServer> {
//         static constexpr std::string_view name = "MailServer";
//         static constexpr auto fields = std::tuple{
//             json::field("host", &MailServer::host),           // required
//             json::field("port", &MailServer::port),
//             json::defaulted("security", &MailServer::security)};  // keeps the member's default
//     };
//
// A std::optional member is "text or null": a missing key or null gives nullopt.
// Other value types get a Codec<T> specialisation with a static decode().
#pragma once

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "platform/text/utf8.h"
#include "store/json_reader.h"

namespace quibel::json {

struct Rules {
    // The settings file treats a key given twice as a fault; a command's
    // argument object keeps the last one, as any JSON object would.
    bool repeated_key_is_fault = false;
};

// "null", "integer `5`", "string \"993\"", "map" and so on.
std::string describe(const Node& node);
Fault invalid_type(const Node& node, std::string_view expected);

template <class T>
struct RecordFields;  // specialised for every record, see above

template <class T, class Enable = void>
struct Codec;  // the decode rule of one value type

template <class T>
std::optional<Fault> decode(const Node& node, T& out, const Rules& rules = {}) {
    return Codec<T>::decode(node, out, rules);
}

enum class Presence { Required, Defaulted };

template <class Record, class Member>
struct Field {
    std::string_view key;
    Member Record::*member;
    Presence presence;
};

template <class Record, class Member>
constexpr Field<Record, Member> field(std::string_view key, Member Record::*member) {
    return {key, member, Presence::Required};
}

template <class Record, class Member>
constexpr Field<Record, Member> defaulted(std::string_view key, Member Record::*member) {
    return {key, member, Presence::Defaulted};
}

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <>
struct Codec<std::string> {
    static std::optional<Fault> decode(const Node& node, std::string& out, const Rules&) {
        if (node.kind != Node::Kind::String) return invalid_type(node, "a string");
        out = node.text;
        return std::nullopt;
    }
};

template <>
struct Codec<bool> {
    static std::optional<Fault> decode(const Node& node, bool& out, const Rules&) {
        if (node.kind != Node::Kind::Boolean) return invalid_type(node, "a boolean");
        out = node.boolean;
        return std::nullopt;
    }
};

template <class T>
constexpr std::string_view integer_name() {
    if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
    else if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
    else if constexpr (std::is_same_v<T, std::uint64_t>) return "u64";
    else if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
    else return "i64";
}

template <class T>
struct Codec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static std::optional<Fault> decode(const Node& node, T& out, const Rules&) {
        constexpr auto expected = integer_name<T>();
        if (!node.is_integer()) return invalid_type(node, expected);
        const char* first = node.text.data();
        const char* last = first + node.text.size();
        T value{};
        const auto [end, error] = std::from_chars(first, last, value);
        if (error != std::errc() || end != last) {
            return Fault{"invalid value: integer `" + text::excerpt(node.text) + "`, expected " +
                             std::string(expected),
                         node.start};
        }
        out = value;
        return std::nullopt;
    }
};

template <class T>
struct Codec<std::optional<T>> {
    static std::optional<Fault> decode(const Node& node, std::optional<T>& out,
                                       const Rules& rules) {
        if (node.kind == Node::Kind::Null) {
            out.reset();
            return std::nullopt;
        }
        T value{};
        if (auto fault = Codec<T>::decode(node, value, rules)) return fault;
        out = std::move(value);
        return std::nullopt;
    }
};

template <class T>
struct Codec<std::vector<T>> {
    static std::optional<Fault> decode(const Node& node, std::vector<T>& out,
                                       const Rules& rules) {
        if (node.kind != Node::Kind::Array) return invalid_type(node, "a sequence");
        out.clear();
        out.reserve(node.items.size());
        for (const auto& item : node.items) {
            T value{};
            if (auto fault = Codec<T>::decode(item, value, rules)) return fault;
            out.push_back(std::move(value));
        }
        return std::nullopt;
    }
};

// Every type with RecordFields is a record.
template <class R>
struct Codec<R, std::void_t<decltype(RecordFields<R>::fields)>> {
    static constexpr auto& fields = RecordFields<R>::fields;
    static constexpr std::size_t count = std::tuple_size_v<std::decay_t<decltype(fields)>>;

    static std::string expected() { return "struct " + std::string(RecordFields<R>::name); }

    static std::optional<Fault> decode(const Node& node, R& out, const Rules& rules) {
        if (node.kind == Node::Kind::Object) return from_object(node, out, rules);
        if (node.kind == Node::Kind::Array) return from_array(node, out, rules);
        return invalid_type(node, expected());
    }

private:
    // Calls visit(field) for the field at `index`.
    template <class Visit>
    static void at_index(std::size_t index, Visit&& visit) {
        std::size_t position = 0;
        std::apply([&](const auto&... each) { ((position++ == index ? visit(each) : void()), ...); },
                   fields);
    }

    template <class F>
    static bool may_be_missing(const F& f) {
        using Member = std::remove_reference_t<decltype(std::declval<R&>().*(f.member))>;
        return f.presence == Presence::Defaulted || is_optional<Member>::value;
    }

    static std::optional<std::size_t> index_of(std::string_view key) {
        std::optional<std::size_t> found;
        std::size_t position = 0;
        std::apply([&](const auto&... each) {
            ((!found && each.key == key ? void(found = position) : void(), ++position), ...);
        }, fields);
        return found;
    }

    static std::optional<Fault> decode_field(std::size_t index, const Node& value, R& out,
                                             const Rules& rules) {
        std::optional<Fault> fault;
        at_index(index, [&](const auto& f) { fault = json::decode(value, out.*(f.member), rules); });
        return fault;
    }

    static std::optional<Fault> from_object(const Node& node, R& out, const Rules& rules) {
        bool seen[count == 0 ? 1 : count] = {};
        const auto& members = node.members;
        for (std::size_t i = 0; i < members.size(); ++i) {
            const auto index = index_of(members[i].key);
            if (!index) continue;
            if (seen[*index] && rules.repeated_key_is_fault) {
                return Fault{"duplicate field `" + text::excerpt(members[i].key) + "`", members[i].key_at};
            }
            // Without the fault rule the last repeat wins, so earlier ones are never looked at.
            if (!rules.repeated_key_is_fault && node.find(members[i].key) != &members[i].value)
                continue;
            seen[*index] = true;
            if (auto fault = decode_field(*index, members[i].value, out, rules)) return fault;
        }
        std::optional<Fault> missing;
        for (std::size_t index = 0; index < count && !missing; ++index) {
            if (seen[index]) continue;
            at_index(index, [&](const auto& f) {
                if (!may_be_missing(f))
                    missing = Fault{"missing field `" + std::string(f.key) + "`", node.end};
            });
        }
        return missing;
    }

    static std::optional<Fault> from_array(const Node& node, R& out, const Rules& rules) {
        const auto& items = node.items;
        const auto length_fault = [&](Position at) {
            return Fault{"invalid length " + std::to_string(items.size()) + ", expected " +
                             expected() + " with " + std::to_string(count) + " elements",
                         at};
        };
        if (items.size() > count) return length_fault(items[count].start);
        for (std::size_t index = 0; index < items.size(); ++index) {
            if (auto fault = decode_field(index, items[index], out, rules)) return fault;
        }
        std::optional<Fault> missing;
        for (std::size_t index = items.size(); index < count && !missing; ++index) {
            at_index(index, [&](const auto& f) {
                if (!may_be_missing(f)) missing = length_fault(node.end);
            });
        }
        return missing;
    }
};

}  // namespace quibel::json
