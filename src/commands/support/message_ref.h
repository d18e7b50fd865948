// MessageRef: the argument record that names one message of an account's
// folder by its UID (get_message, delete_forever).
#pragma once

#include <cstdint>
#include <string>
#include <tuple>

#include "store/json_record.h"

namespace quibel::commands {

struct MessageRef {
    std::string account_id;
    std::string folder;  // the folder path exactly as the server lists it
    std::uint32_t uid = 0;
};

}  // namespace quibel::commands

template <>
struct quibel::json::RecordFields<quibel::commands::MessageRef> {
    static constexpr std::string_view name = "MessageRef";
    static constexpr auto fields = std::tuple{
        field("accountId", &quibel::commands::MessageRef::account_id),
        field("folder", &quibel::commands::MessageRef::folder),
        field("uid", &quibel::commands::MessageRef::uid),
    };
};
