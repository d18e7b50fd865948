// What the shell hands to the program's hooks: one command call (name, body,
// one-shot responder), the registry of shared state, and the hook types.
// The shell carries calls; it never knows what a command means.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/base/result.h"

namespace quibel::shell {

// Answers one call exactly once, from any thread.
class Responder {
public:
    virtual ~Responder() = default;
    // Resolves the page's call with a JSON value written as compact text.
    virtual void resolve(std::string json_text) = 0;
    // Rejects the page's call with one plain sentence.
    virtual void reject(std::string message) = 0;
};

// Shared values registered once (by the setup hook) and borrowed by every call.
class StateRegistry {
public:
    template <class T>
    void manage(std::shared_ptr<T> value) {
        std::lock_guard lock(mutex_);
        values_[std::type_index(typeid(T))] = std::move(value);
    }

    template <class T>
    std::shared_ptr<T> get() const {
        std::lock_guard lock(mutex_);
        auto found = values_.find(std::type_index(typeid(T)));
        if (found == values_.end()) return nullptr;
        return std::any_cast<std::shared_ptr<T>>(found->second);
    }

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::type_index, std::any> values_;
};

using RawBytes = std::vector<std::uint8_t>;

// The argument of a call: the page's JSON argument object as text, or raw bytes.
using CallBody = std::variant<std::string, RawBytes>;

struct Call {
    std::string name;
    CallBody body;
    std::unique_ptr<Responder> responder;
    std::shared_ptr<StateRegistry> states;
};

// Returns false when the name is not one of the program's commands; the shell
// then answers "Command {} not found" itself.
using CommandHandler = std::function<bool(Call&& call)>;

// Runs once on the ui thread before the page can send a command.
using SetupHook = std::function<Result<void>(StateRegistry& states)>;

}  // namespace quibel::shell
