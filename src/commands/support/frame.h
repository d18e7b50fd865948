// The command frame: every command call runs through run_command, which finds
// AppState, decodes the argument record, runs the command's body and answers
// the page exactly once. Bodies never see the transport, the argument text or
// the answer encoding; they never answer the responder themselves.
//
// Writing a command (one file per command, src/commands/<name>.cpp):
//
//     struct RememberSelectionPayload {
//         std::string account_id;
//         std::optional<std::string> folder;       // text or null
//     };
//     template <>
//     struct json::RecordFields<RememberSelectionPayload> {
//         static constexpr std::string_view name = "RememberSelectionPayload";
//         static constexpr auto fields = std::tuple{
//             json::field("accountId", &RememberSelectionPayload::account_id),
//             json::field("folder", &RememberSelectionPayload::folder)};
//     };
//
//     Task<Result<Value>> remember_selection(AppState& state, RememberSelectionPayload payload) {
//         auto pending = run_blocking([=] { return some_blocking_job(payload); });
//         auto job = co_await pending;  // named: see run_blocking
//         if (!job) co_return job.take_error();
//         ...
//         co_return Value(nullptr);
//     }
//
//     Task<void> start_remember_selection(shell::Call call) {
//         return run_command(std::move(call), "payload", remember_selection);
//     }
//
// A command without an argument (bootstrap) passes a body
// Task<Result<Value>>(AppState&) and no key. Network and file work goes
// through run_blocking; a lock of AppState is held only between two awaits,
// never across one. What several commands share goes in support/.
//
// Adding a command, every step:
//   1. src/commands/<name>.cpp as above (commands.cmake takes every file there);
//   2. its start_<name> in src/commands/commands.h;
//   3. one line {"<name>", start_<name>} in src/lib/command_list.cpp;
//   4. the page: its method in BackendApi (ui/src/api/types.ts), the call in
//      createDesktopBackend (ui/src/api/backend.ts) and a sample answer in
//      ui/src/api/preview/previewBackend.ts.
// tests/lib/command_list_test.cpp fails until the table and the page agree.
#pragma once

#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "platform/base/result.h"
#include "platform/runtime/runtime.h"
#include "platform/shell/ipc.h"
#include "store/app_state.h"
#include "store/json_record.h"

namespace quibel::commands {

using Value = nlohmann::ordered_json;
using runtime::run_blocking;
using runtime::Task;

template <class Record>
using CommandBody = Task<Result<Value>> (*)(AppState&, Record);
using PlainCommandBody = Task<Result<Value>> (*)(AppState&);

// Reads the record under `key` from the call's body. Failures, already
// wrapped as "invalid args `{key}` for command `{command}`: {}":
// a bytes body, a missing key, or the first mismatch of the record.
template <class Record>
Result<Record> decode_argument(std::string_view command, std::string_view key,
                               const shell::CallBody& body);

// Writes the answer: resolves with compact JSON, or rejects with the sentence.
void answer(shell::Responder& responder, const Result<Value>& outcome);

// The whole frame for a command that reads a record under `key`.
template <class Record>
Task<void> run_command(shell::Call call, std::string_view key, CommandBody<Record> body);

// The whole frame for a command that takes no argument.
Task<void> run_command(shell::Call call, PlainCommandBody body);

namespace detail {

std::string wrap_argument_fault(std::string_view command, std::string_view key,
                                std::string_view fault);
// The member `key` of the body, or a fault sentence of steps 1 and 2.
Result<json::Node> argument_node(std::string_view command, std::string_view key,
                                 const shell::CallBody& body);
std::shared_ptr<AppState> find_state(const shell::Call& call);
std::string describe_exception(std::exception_ptr failure);

}  // namespace detail

template <class Record>
Result<Record> decode_argument(std::string_view command, std::string_view key,
                               const shell::CallBody& body) {
    auto node = detail::argument_node(command, key, body);
    if (!node) return node.take_error();
    Record record{};
    if (auto fault = json::decode(*node, record))
        return ErrorText(detail::wrap_argument_fault(command, key, fault->description));
    return record;
}

template <class Record>
Task<void> run_command(shell::Call call, std::string_view key, CommandBody<Record> body) {
    Result<Value> outcome = ErrorText("The application is not ready yet.");
    try {
        if (auto state = detail::find_state(call)) {
            auto record = decode_argument<Record>(call.name, key, call.body);
            if (record) {
                outcome = co_await body(*state, std::move(*record));
            } else {
                outcome = record.take_error();
            }
        }
    } catch (...) {
        outcome = ErrorText("The background task stopped unexpectedly: " +
                            detail::describe_exception(std::current_exception()));
    }
    answer(*call.responder, outcome);
}

}  // namespace quibel::commands
