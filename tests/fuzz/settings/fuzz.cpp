// libFuzzer entry: the settings reader on any file content. Every document it
// accepts must be written back (indented and compact) and read again to the
// same value; every refusal must say where the fault stands.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "compact_json.h"
#include "store/json_reader.h"
#include "store/settings.h"

namespace {

using namespace quibel;
using fuzzing::compact;

void require(bool promise) {
    if (!promise) __builtin_trap();
}

bool is_number(std::string_view digits) {
    return !digits.empty() && digits.front() != '0' &&
           digits.find_first_not_of("0123456789") == std::string_view::npos;
}

// "{fault} at line {n} column {m}", both counted from 1.
bool names_its_place(std::string_view text) {
    const std::size_t line = text.rfind(" at line ");
    const std::size_t column = text.rfind(" column ");
    if (line == std::string_view::npos || line == 0 || column == std::string_view::npos || column < line)
        return false;
    return is_number(text.substr(line + 9, column - line - 9)) && is_number(text.substr(column + 8));
}

template <class Record>
Record read_compact(const std::string& text) {
    json::Node node;
    require(!json::parse(text, node));
    Record record{};
    require(!json::decode(node, record, json::Rules{.repeated_key_is_fault = true}));
    return record;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    auto config = read_settings_document(file);
    if (!config) {
        require(names_its_place(config.error().text));
        return 0;
    }

    auto written = write_settings_document(*config);
    require(written.ok());
    auto again = read_settings_document(*written);
    require(again.ok() && *again == *config);
    auto rewritten = write_settings_document(*again);
    require(rewritten.ok() && *rewritten == *written);

    require(read_compact<Settings>(compact(config->settings)) == config->settings);
    for (const auto& account : config->accounts)
        require(read_compact<Account>(compact(account)) == account);
    return 0;
}
