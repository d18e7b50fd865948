// Helpers for the vault tests: a bound on calls that might wait on D-Bus, and
// the vault's sentences as the user sees them.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <utility>

namespace quibel::vault::test_support {

// Runs `call` on its own thread; a call that is still waiting after 20 s fails
// the test and ends the process, since a D-Bus wait cannot be cancelled.
template <class Call>
auto within_deadline(Call call) -> decltype(call()) {
    using Answer = decltype(call());
    std::packaged_task<Answer()> task(std::move(call));
    auto answer = task.get_future();
    std::thread(std::move(task)).detach();
    if (answer.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "the vault call did not return within 20 s";
        std::fflush(nullptr);
        std::_Exit(1);
    }
    return answer.get();
}

inline std::string not_found_sentence(const std::string& description) {
    return "Quibel could not find the saved password for this account. "
           "Open Settings and reconnect it. (" + description + ")";
}

inline const std::string store_failed = "Could not store the password in your system credential vault: ";

}  // namespace quibel::vault::test_support
