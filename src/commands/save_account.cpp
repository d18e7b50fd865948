// save_account: checks the account form, keeps the password in the vault and
// the rest in the settings, and makes the account the one to open next. The
// password is stored first, outside the settings lock (the keyring may prompt).
// The typed password is wiped once used and never reaches a log, an error
// text or the settings file.
#include <string>
#include <utility>

#include "commands/commands.h"
#include "commands/support/account_input.h"
#include "commands/support/bootstrap_payload.h"
#include "commands/support/frame.h"
#include "commands/support/vault_jobs.h"
#include "platform/vault/secret_string.h"

namespace quibel::commands {

namespace {

// Wipes the typed password however the command ends.
class PasswordWiper {
public:
    explicit PasswordWiper(std::optional<std::string>& password) : password_(password) {}
    ~PasswordWiper() {
        if (password_) wipe(*password_);
    }
    PasswordWiper(const PasswordWiper&) = delete;
    PasswordWiper& operator=(const PasswordWiper&) = delete;

private:
    std::optional<std::string>& password_;
};

Account stored_account(CheckedAccount checked, Account account) {
    account.label = checked.email;
    account.email = std::move(checked.email);
    account.display_name = std::move(checked.display_name);
    account.provider = std::move(checked.provider);
    account.signature = std::move(checked.signature);
    account.imap = std::move(checked.imap);
    account.smtp = std::move(checked.smtp);
    account.imap_username = std::move(checked.imap_username);
    account.smtp_username = std::move(checked.smtp_username);
    return account;
}

// Whether the account is still in the settings, read under a short hold.
Result<bool> account_exists(AppState& state, const std::string& id) {
    auto held = state.lock_settings();
    if (!held) return held.take_error();
    return find_account_index((**held).accounts, id).has_value();
}

Task<Result<Value>> save_account(AppState& state, AccountInput input) {
    PasswordWiper wiper(input.password);
    auto checked = check_account_input(input);
    if (!checked) co_return checked.take_error();
    const bool has_password = input.password && !input.password->empty();

    std::string id;
    if (input.id) {
        auto exists = account_exists(state, *input.id);
        if (!exists) co_return exists.take_error();
        if (!*exists) co_return ErrorText("That account could not be found.");
        id = *input.id;
    } else {
        if (!has_password) co_return ErrorText("Enter the password or app password for this account.");
        auto fresh = new_account_id();
        if (!fresh) co_return fresh.take_error();
        id = std::move(*fresh);
    }
    if (has_password) {
        auto stored = co_await store_in_vault(id, *input.password);
        if (!stored) co_return stored.take_error();
    }

    bool removed_meanwhile = false;
    auto saved = change_settings(state, [&](AppConfig& copy) -> Result<void> {
        auto index = find_account_index(copy.accounts, id);
        Account account;
        if (input.id) {
            removed_meanwhile = !index;  // while the password was being stored
            if (!index) return ErrorText("That account could not be found.");
            account = copy.accounts[*index];
        } else {
            account.id = id;
            account.color = std::string(pick_account_color(copy.accounts.size()));
        }
        account = stored_account(std::move(*checked), std::move(account));
        copy.settings.last_account_id = account.id;
        copy.settings.last_folder = "INBOX";
        if (index) {
            copy.accounts[*index] = std::move(account);
        } else {
            copy.accounts.push_back(std::move(account));
        }
        return {};
    });
    if (!saved) {
        // A password stored for an account the settings do not hold (a new
        // one whose write failed, or one removed meanwhile) is taken back.
        if (has_password && (!input.id || removed_meanwhile))
            co_await forget_in_vault(id);
        co_return saved.take_error();
    }
    auto payload = bootstrap_payload(state);
    if (!payload) co_return payload.take_error();
    co_return Value(*payload);
}

}  // namespace

Task<void> start_save_account(shell::Call call) {
    return run_command(std::move(call), "input", save_account);
}

}  // namespace quibel::commands
