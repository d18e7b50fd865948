// AppState: the settings document and the cache connection that every command
// shares, each behind its own lock; the account look-ups; and the one way the
// settings change (change_settings). It never talks to a server.
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/base/result.h"
#include "store/cache_db.h"
#include "store/profile_lock.h"
#include "store/settings.h"

namespace quibel {

// An exclusive, non-re-entrant lock around one value, with a broken mark: a
// holder that leaves by an exception marks it broken for good, and every later
// lock() fails at once with the owner's sentence.
template <class T>
class BreakableLock {
public:
    class Guard {
    public:
        Guard(Guard&& other) noexcept = default;
        Guard& operator=(Guard&&) = delete;
        ~Guard() {
            if (hold_.owns_lock() && std::uncaught_exceptions() > exceptions_on_entry_)
                owner_->broken_ = true;
        }
        T& operator*() const { return owner_->value_; }
        T* operator->() const { return &owner_->value_; }

    private:
        friend class BreakableLock;
        explicit Guard(BreakableLock& owner)
            : owner_(&owner), hold_(owner.mutex_), exceptions_on_entry_(std::uncaught_exceptions()) {}

        BreakableLock* owner_;
        std::unique_lock<std::mutex> hold_;
        int exceptions_on_entry_;
    };

    BreakableLock(T value, const char* broken_sentence)
        : value_(std::move(value)), broken_sentence_(broken_sentence) {}

    Result<Guard> lock() {
        if (broken_) return ErrorText(broken_sentence_);
        Guard guard(*this);
        // The previous holder may have broken it while we waited.
        if (broken_) return ErrorText(broken_sentence_);
        return guard;
    }

    bool broken() const { return broken_; }

private:
    std::mutex mutex_;
    std::atomic<bool> broken_{false};
    T value_;
    const char* broken_sentence_;
};

// Hold a guard only for short in-memory or cache work: never across a
// co_await (a task may resume on another thread), never both locks at once,
// and never call anything that takes the same lock again.
class AppState {
public:
    using SettingsGuard = BreakableLock<AppConfig>::Guard;
    using CacheGuard = BreakableLock<CacheDb>::Guard;

    // `profile` is held for as long as the state lives: one writer per folder.
    AppState(std::filesystem::path settings_path, AppConfig config, CacheDb db,
             ProfileLock profile = {});

    const std::filesystem::path& settings_path() const { return settings_path_; }

    // "Your settings are temporarily unavailable." when the lock is broken.
    Result<SettingsGuard> lock_settings() { return config_.lock(); }
    // "The local mail cache is temporarily unavailable." when the lock is broken.
    Result<CacheGuard> lock_db() { return db_.lock(); }

private:
    // First, so it is let go only after the cache is closed.
    ProfileLock profile_;
    const std::filesystem::path settings_path_;
    BreakableLock<AppConfig> config_;
    BreakableLock<CacheDb> db_;
};

// A copy of the first account whose id equals `id` byte for byte, or
// "That account no longer exists.". Takes and releases the settings lock.
Result<Account> find_account(AppState& state, std::string_view id);

// Position of the first account whose id equals `id` byte for byte. Takes no
// lock: for a list the caller already holds.
std::optional<std::size_t> find_account_index(const std::vector<Account>& accounts,
                                              std::string_view id);

// The settings rule: under the settings lock, applies `change` to a copy of
// the document, writes the copy with save_settings and only then puts it in
// place. `change(AppConfig&)` returns a Result; its failure, or the write's,
// is answered and the document in memory stays as it was. No server work
// inside `change`.
template <class Change>
auto change_settings(AppState& state, Change&& change)
    -> std::invoke_result_t<Change&, AppConfig&> {
    auto held = state.lock_settings();
    if (!held) return held.take_error();
    AppConfig copy = **held;
    auto outcome = change(copy);
    if (!outcome) return outcome;
    if (auto saved = save_settings(state.settings_path(), copy); !saved) return saved.take_error();
    **held = std::move(copy);
    return outcome;
}

}  // namespace quibel
