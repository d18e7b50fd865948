// The small argument records that name an account, or a folder of one, for
// the commands that read or drop what the cache holds for it.
#pragma once

#include <string>
#include <tuple>

#include "store/json_record.h"

namespace quibel::commands {

struct AccountRef {
    std::string account_id;
};

struct FolderRef {
    std::string account_id;
    std::string folder;  // the folder path exactly as the server lists it
};

}  // namespace quibel::commands

template <>
struct quibel::json::RecordFields<quibel::commands::AccountRef> {
    static constexpr std::string_view name = "AccountRef";
    static constexpr auto fields = std::tuple{
        field("accountId", &quibel::commands::AccountRef::account_id),
    };
};

template <>
struct quibel::json::RecordFields<quibel::commands::FolderRef> {
    static constexpr std::string_view name = "FolderRef";
    static constexpr auto fields = std::tuple{
        field("accountId", &quibel::commands::FolderRef::account_id),
        field("folder", &quibel::commands::FolderRef::folder),
    };
};
