// What the command benchmarks share: calls through invoke_handler waited for,
// a profile with the test Dovecot's account, folders made straight in its
// maildir, cache rows filled with the cache's own functions, and medians.
// For runs under tests/imap_service/with-dovecot-and-keyring.
#pragma once

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/hooks.h"
#include "platform/vault/vault.h"
#include "store/cache_messages.h"
#include "store/settings.h"

namespace quibel::bench {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Gives an empty string for an unset variable, so callers only need to test `empty()`.
inline std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Both the maildir and the data home must be set. Callers return 2 when this fails.
inline bool under_dovecot_and_keyring() {
    if (!env("QUIBEL_TEST_MAILDIR").empty() && !env("XDG_DATA_HOME").empty()) return true;
    std::fprintf(stderr, "run under tests/imap_service/with-dovecot-and-keyring\n");
    return false;
}

// Turns the dispatcher's callback answer into a blocking one. The Slot is shared, so it outlives
// the responder, which the call owns once it is moved in.
class WaitingResponder : public shell::Responder {
public:
    struct Slot {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<std::string> answer;
        bool ok = false;
    };
    explicit WaitingResponder(std::shared_ptr<Slot> slot) : slot_(std::move(slot)) {}
    void resolve(std::string json_text) override { fill(std::move(json_text), true); }
    void reject(std::string message) override { fill(std::move(message), false); }

private:
    // `resolve` and `reject` differ only in `ok`. Both are stored under the lock before waking
    // waiters, so a waiter sees them together with the answer.
    void fill(std::string text, bool ok) {
        std::lock_guard lock(slot_->mutex);
        slot_->answer = std::move(text);
        slot_->ok = ok;
        slot_->done.notify_all();
    }
    std::shared_ptr<Slot> slot_;
};

// One command call through the dispatcher, waited for; exits on a failure.
// Answers the command's JSON text.
inline std::string invoke(const std::shared_ptr<shell::StateRegistry>& states, const std::string& name,
                          const Json& payload) {
    // The slot is made before the call so that `invoke` still holds it after the responder is
    // moved into the call.
    auto slot = std::make_shared<WaitingResponder::Slot>();
    shell::Call call;
    call.name = name;
    // Commands read their argument from the "payload" member of the body.
    call.body = Json{{"payload", payload}}.dump();
    call.responder = std::make_unique<WaitingResponder>(slot);
    call.states = states;
    invoke_handler(std::move(call));
    std::unique_lock lock(slot->mutex);
    // The predicate covers spurious wakeups and an answer that arrived before the wait began.
    slot->done.wait(lock, [&] { return slot->answer.has_value(); });
    if (!slot->ok) {
        std::fprintf(stderr, "%s failed: %s\n", name.c_str(), slot->answer->c_str());
        std::exit(1);
    }
    return std::move(*slot->answer);
}

// The test Dovecot's account, over TLS, with its password in the keyring.
inline Account dovecot_account(const std::string& id) {
    Account account;
    account.id = id;
    // `std::stoi` throws if the port variable is unset or not a number.
    account.imap = {"localhost", static_cast<std::uint16_t>(std::stoi(env("QUIBEL_TEST_IMAP_PORT_TLS"))),
                    Security::Tls};
    account.imap_username = env("QUIBEL_TEST_IMAP_USER");
    return account;
}

// A profile in `data_home` holding the account; the program's state on it.
inline std::shared_ptr<shell::StateRegistry> open_profile(const std::filesystem::path& data_home,
                                                          const Account& account) {
    // The settings and the password are written before `setup_app`, and XDG_DATA_HOME is pointed
    // at `data_home`, so the app starts on this profile. Either write failing ends the process.
    AppConfig config;
    config.accounts.push_back(account);
    if (!save_settings(data_home / "app.quibel.mail" / "settings.json", config) ||
        !vault::store_password(account.id, env("QUIBEL_TEST_IMAP_PASSWORD"))) {
        std::fprintf(stderr, "could not prepare the profile\n");
        std::exit(1);
    }
    ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);
    auto states = std::make_shared<shell::StateRegistry>();
    if (!setup_app(*states)) std::exit(1);
    return states;
}

// An empty folder in the test maildir, as Dovecot's user owns it.
inline void make_server_folder(const std::string& name) {
    // The folder is a directory named with a leading dot under the maildir root. The empty entry
    // in the loop below makes that root, and the others make cur, new and tmp beneath it.
    const std::filesystem::path root = std::filesystem::path(env("QUIBEL_TEST_MAILDIR")) / ("." + name);
    const passwd* mail = ::getpwnam("mail");
    for (const char* sub : {"", "cur", "new", "tmp"}) {
        const std::filesystem::path folder = root / sub;
        std::filesystem::create_directories(folder);
        // Ownership goes to the "mail" user only when that user exists; a failed chown is ignored.
        if (mail) (void)::chown(folder.c_str(), mail->pw_uid, mail->pw_gid);
    }
}

// Runs the seeding program through the shell with its arguments in single quotes. A nonzero status
// ends the process.
inline void seed_server_folder(const std::string& name, int count) {
    const std::string seed = "'" + env("QUIBEL_TEST_SEED_MAILDIR") + "' '" + env("QUIBEL_TEST_MAILDIR") + "' '" +
                             name + "' " + std::to_string(count);
    if (std::system(seed.c_str()) != 0) std::exit(1);
}

// `rows` cached messages of a folder, every `body_every`-th one with `body`.
inline void fill_cache_folder(sqlite3* db, const std::string& account_id, const std::string& folder,
                              std::uint32_t rows, std::uint32_t body_every, const std::string& body) {
    // Every `body_every`-th UID gets the body, and 0 gives none. For example, 500 rows with
    // `body_every` 4 store bodies for UIDs 4, 8, …, 500, which is 125 bodies.
    std::vector<FetchedMessage> batch;
    batch.reserve(rows);
    for (std::uint32_t uid = 1; uid <= rows; ++uid) {
        FetchedMessage m;
        m.summary.uid = uid;
        m.summary.subject = "Report " + std::to_string(uid);
        m.summary.from_name = "Ana Lima";
        m.summary.from_email = "ana@example.org";
        m.summary.to = {Contact{"Bo", "bo@example.org"}};
        m.summary.preview = std::string(180, 'p');
        // Dates are one minute apart and rise with the UID, so a higher UID is a newer message.
        m.summary.date = 1'700'000'000'000 + static_cast<std::int64_t>(uid) * 60'000;
        m.summary.internal_date = m.summary.date;
        m.summary.size = 4096;
        m.summary.message_id = "m" + std::to_string(uid) + "@example.org";
        if (body_every > 0 && uid % body_every == 0) m.raw = body;
        batch.push_back(std::move(m));
    }
    if (!cache_store_messages(db, account_id, folder, batch)) {
        std::fprintf(stderr, "could not fill the cache\n");
        std::exit(1);
    }
}

// Median of `values`.
inline double median(std::vector<double> values) {
    // Sorts a copy and takes the upper middle element for an even count. `values` must not be
    // empty.
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

inline double elapsed_us(Clock::time_point since) {
    return std::chrono::duration<double, std::micro>(Clock::now() - since).count();
}

}  // namespace quibel::bench
