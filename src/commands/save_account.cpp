// save_account: checks the account form, keeps the password in the vault and
// the rest in the settings, and makes the account the one to open next.
// The typed password is wiped once used and never reaches a log, an error
// text or the settings file.
#include <string>
#include <utility>

#include "commands/account_commands.h"
#include "commands/account_input.h"
#include "commands/bootstrap_payload.h"
#include "commands/frame.h"
#include "platform/vault/secret_string.h"
#include "platform/vault/vault.h"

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

Task<Result<Value>> save_account(AppState& state, AccountInput input) {
    PasswordWiper wiper(input.password);
    auto checked = check_account_input(input);
    if (!checked) co_return checked.take_error();
    const bool has_password = input.password && !input.password->empty();

    // Set once a new account's password is in the vault, so a failed write can take it back.
    std::optional<std::string> stored_new_id;
    auto saved = change_settings(state, [&](AppConfig& copy) -> Result<void> {
        std::optional<std::size_t> index;
        Account account;
        if (input.id) {
            index = find_account_index(copy.accounts, *input.id);
            if (!index) return ErrorText("That account could not be found.");
            account = copy.accounts[*index];
        } else {
            if (!has_password) return ErrorText("Enter the password or app password for this account.");
            auto id = new_account_id();
            if (!id) return id.take_error();
            account.id = std::move(*id);
            account.color = std::string(pick_account_color(copy.accounts.size()));
        }
        if (has_password) {
            if (auto stored = vault::store_password(account.id, *input.password); !stored)
                return stored.take_error();
            if (!index) stored_new_id = account.id;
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
        // Only the settings write can fail after the password was stored.
        if (stored_new_id) vault::delete_password(*stored_new_id);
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
