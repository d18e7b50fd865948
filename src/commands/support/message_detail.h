// Loading one whole message for the reader and the attachment commands: the
// raw bytes from the cache when it holds them, else from the server (then
// cached). Never changes a flag, on the server or in the cache.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "commands/support/frame.h"
#include "message/parse.h"

namespace quibel::commands {

struct LoadedMessage {
    MessageSummary summary;
    std::string raw;
};

// Runs inside a command task; waits for the fetch job when the body is not
// cached. Holds the cache lock only before and after the job.
Task<Result<LoadedMessage>> load_full_message(AppState& state, std::string account_id,
                                              std::string folder, std::uint32_t uid);

// The MessageDetail answer: the summary's keys, then the other address lists,
// the bodies, the attachments and the thread ids.
Value message_detail_json(const MessageSummary& summary, const message::ParsedMessage& parsed);

}  // namespace quibel::commands
