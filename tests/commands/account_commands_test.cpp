// save_account and delete_account through quibel-cmd with a throw-away
// keyring: passwords live in the keyring only, checks come first with their
// sentences, and deleting an account drops its cached mail and its password.
#include <gtest/gtest.h>

#include <libsecret/secret.h>

#include <regex>

#include "commands/server_profile.h"
#include "platform/vault/vault.h"

namespace quibel::testing {
namespace {

// Sends the form under `input`, the one key save_account requires. The frame refuses a form sent
// under any other key, as InputChecksComeFirstAndChangeNothing shows.
OrderedJson save(OrderedJson input) { return request("save_account", {{"input", std::move(input)}}); }

// delete_account takes its id inside the payload object as accountId, unlike save_account, whose
// form goes under `input`.
OrderedJson delete_account(const std::string& id) { return with_payload("delete_account", {{"accountId", id}}); }

// Any failure to read, including no item at all, comes back as "(none)". No form here uses that
// text as a password, so a missing password can be compared as a plain string.
std::string saved_password(const std::string& id) {
    auto password = vault::read_saved_password(id);
    return password.ok() ? std::string(password->view()) : "(none)";
}

// Every item of ours in the keyring, whatever its account id.
std::size_t keyring_item_count() {
    // Built once. The search below filters only on the service attribute, so it counts items of
    // every account. The flags do not include SECRET_SCHEMA_DONT_MATCH_NAME, so only items stored
    // under this schema name match.
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "app.quibel.mail.Password";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    GError* error = nullptr;
    // SECRET_SEARCH_ALL returns every match rather than the first. A null list, meaning no match,
    // has length zero.
    GList* items = secret_password_search_sync(&schema, SECRET_SEARCH_ALL, nullptr, &error, "service",
                                               "app.quibel.mail", nullptr);
    // A search error fails the test, but the count of whatever list came back is still returned.
    EXPECT_EQ(error, nullptr) << (error ? error->message : "");
    if (error) g_error_free(error);
    const std::size_t count = g_list_length(items);
    // The list holds a reference to each item; free_full drops those references and then frees the
    // list.
    g_list_free_full(items, g_object_unref);
    return count;
}

// A complete valid form with fixed ports, usernames and the password "first secret". Each
// top-level key in `changes` replaces the form's key whole, so a nested object such as imap is
// swapped entirely, not merged. That is why the server objects below always carry a port.
OrderedJson form(OrderedJson changes = OrderedJson::object()) {
    OrderedJson input = dovecot_account_input();
    input["imap"]["port"] = 993;
    input["smtp"]["port"] = 465;
    input["imapUsername"] = "user@example.org";
    input["smtpUsername"] = "user@example.org";
    input["password"] = "first secret";
    for (auto& [key, value] : changes.items()) input[key] = value;
    return input;
}

class AccountCommandsTest : public ServerProfileTest {
protected:
    // Parses the file on disk, to check what was written rather than what the answer reports.
    OrderedJson settings_file() { return OrderedJson::parse(read_file(settings_path())); }
};

TEST_F(AccountCommandsTest, NewAccountKeepsItsPasswordInTheKeyringOnly) {
    // The email has spaces around it and mixed case, and the password has spaces too. The answer
    // shows the email trimmed with its case kept, and the password stored byte for byte.
    const auto answer = ask(save(form({{"email", "  john.doe@Example.org "}, {"password", " secret "}})));
    ASSERT_TRUE(answer.contains("ok")) << answer.dump();
    const auto& account = answer["ok"]["accounts"][0];
    const std::string id = account["id"];
    // A new id has the text form of a version-4 UUID: the version digit 4, and one of 8, 9, a or b
    // in the variant position.
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << id;
    EXPECT_EQ(account["label"], "john.doe@Example.org");
    EXPECT_EQ(account["email"], "john.doe@Example.org");
    EXPECT_EQ(account["displayName"], "John Doe");
    EXPECT_EQ(account["color"], "#df6155");
    // sentFolder stays empty because no server has been asked for its folders yet.
    EXPECT_EQ(account["sentFolder"], "");
    // Saving a new account makes it the selected account and selects its INBOX.
    EXPECT_EQ(answer["ok"]["settings"]["lastAccountId"], id);
    EXPECT_EQ(answer["ok"]["settings"]["lastFolder"], "INBOX");

    // Untrimmed in the keyring, absent from the file and from the answer.
    EXPECT_EQ(saved_password(id), " secret ");
    // Searching the raw file for "secret" catches the password under any key, not just under a
    // password field.
    const std::string file = read_file(settings_path());
    EXPECT_EQ(file.find("secret"), std::string::npos) << file;
    EXPECT_EQ(answer.dump().find("secret"), std::string::npos);
    EXPECT_EQ(settings_file()["accounts"][0]["id"], id);
}

TEST_F(AccountCommandsTest, EditKeepsIdColourAndPasswordUnlessANewOneComes) {
    const std::string first = add_account(form());
    const std::string second = add_account(form({{"email", "two@example.org"}}));
    ASSERT_NE(first, second);

    // On an edit, both null and an empty string keep the stored password. The input checks refuse
    // both on a new account.
    for (const OrderedJson& keep : {OrderedJson(nullptr), OrderedJson("")}) {
        // The typed values are normalised: the display name is title-cased with its runs of spaces
        // collapsed, and the provider is trimmed and lower-cased.
        const auto answer = ask(save(form({{"id", first}, {"displayName", "  anna  VAN der berg "},
                                           {"provider", " GMail "}, {"password", keep}})));
        ASSERT_TRUE(answer.contains("ok")) << answer.dump();
        const auto& account = answer["ok"]["accounts"][0];
        EXPECT_EQ(account["id"], first);
        EXPECT_EQ(account["color"], "#df6155");
        EXPECT_EQ(account["displayName"], "Anna Van Der Berg");
        EXPECT_EQ(account["provider"], "gmail");
        // The second account keeps the colour it got when it was added second; an edit of another
        // account does not recompute it.
        EXPECT_EQ(answer["ok"]["accounts"][1]["color"], "#7d6be8");
        // An edit of an account that was not the last one used makes it so.
        EXPECT_EQ(answer["ok"]["settings"]["lastAccountId"], first);
        EXPECT_EQ(saved_password(first), "first secret");
    }
    // A new password replaces only that account's keyring item.
    const auto changed = ask(save(form({{"id", second}, {"password", "new secret"}})));
    ASSERT_TRUE(changed.contains("ok")) << changed.dump();
    EXPECT_EQ(saved_password(second), "new secret");
    EXPECT_EQ(saved_password(first), "first secret");
}

TEST_F(AccountCommandsTest, DefaultsComeFromTheAddress) {
    // With an empty provider, the provider falls back to the address's domain, lower-cased. The
    // local part splits at '-', '.' and '_' into title-cased words. The signature is trimmed at
    // both ends, newline included.
    const auto answer = ask(save(form({{"email", "mary-jane.o_neil@Mail.Example.ORG"}, {"provider", ""},
                                       {"signature", "  Mary \n"},
                                       {"imap", {{"host", " imap.example.org\t"}, {"port", 993}}}})));
    ASSERT_TRUE(answer.contains("ok")) << answer.dump();
    const auto& account = answer["ok"]["accounts"][0];
    EXPECT_EQ(account["displayName"], "Mary Jane O Neil");
    EXPECT_EQ(account["provider"], "mail.example.org");
    EXPECT_EQ(account["signature"], "Mary");
    // The imap object replaced the form's one whole. Its host is trimmed, and the missing security
    // takes the default, "tls".
    EXPECT_EQ(account["imap"], (OrderedJson{{"host", "imap.example.org"}, {"port", 993}, {"security", "tls"}}));
}

TEST_F(AccountCommandsTest, ColoursFollowTheAccountCount) {
    std::vector<std::string> colours;
    // Each colour is picked by the number of accounts already there. The six values come in turn,
    // so the seventh account, with six before it, gets the first value again.
    for (int i = 0; i < 7; ++i) {
        const auto answer = ask(save(form({{"email", "user" + std::to_string(i) + "@example.org"}})));
        ASSERT_TRUE(answer.contains("ok")) << answer.dump();
        colours.push_back(answer["ok"]["accounts"][i]["color"]);
    }
    EXPECT_EQ(colours, (std::vector<std::string>{"#df6155", "#7d6be8", "#3f9d80", "#d59a38", "#4b8fc9",
                                                 "#c76694", "#df6155"}));
}

// Each bad form answers its sentence and changes nothing: no file, no keyring item.
TEST_F(AccountCommandsTest, InputChecksComeFirstAndChangeNothing) {
    struct Case {
        OrderedJson changes;
        std::string sentence;
    };
    const OrderedJson blank_host = {{"host", "  "}, {"port", 993}};
    // Order matters where a form has two faults. A bad email outranks a blank host, so the email
    // is checked before the servers. A blank host likewise outranks a blank outgoing username. A
    // no-break space counts as a space. The NUL case builds its string with an explicit length of
    // 17, so the NUL byte stays inside the host instead of ending the literal.
    const std::vector<Case> cases = {
        {{{"email", "no-at-sign.example.org"}}, "Enter a valid email address."},
        {{{"email", "@example.org"}}, "Enter a valid email address."},
        {{{"email", "someone@"}}, "Enter a valid email address."},
        {{{"email", "two words@example.org"}, {"imap", blank_host}}, "Enter a valid email address."},
        {{{"imap", blank_host}, {"smtpUsername", ""}}, "Enter a mail server address."},
        {{{"imap", {{"host", "imap example.org"}, {"port", 993}}}}, "The mail server address cannot contain spaces."},
        {{{"smtp", {{"host", "smtp\u00a0example.org"}, {"port", 465}}}},
         "The mail server address cannot contain spaces."},
        {{{"smtp", {{"host", "smtp.example.org"}, {"port", 0}}}}, "Mail server ports must be between 1 and 65535."},
        {{{"imap", {{"host", std::string("imap.example.org\0", 17) + "x"}, {"port", 993}}}},
         "The mail server address cannot contain a NUL character."},
        {{{"imapUsername", " \t"}}, "Enter the incoming mail username."},
        {{{"smtpUsername", ""}}, "Enter the outgoing mail username."},
        {{{"password", ""}}, "Enter the password or app password for this account."},
        {{{"password", nullptr}}, "Enter the password or app password for this account."},
        {{{"id", "no-such-account"}, {"password", "given"}}, "That account could not be found."},
    };
    for (const auto& each : cases) {
        const auto answer = ask(save(form(each.changes)));
        // The whole answer must equal the single err key, with no ok part and no extra fields.
        EXPECT_EQ(answer, (OrderedJson{{"err", each.sentence}})) << each.changes.dump();
    }
    // After every refused form there is still no settings file and no keyring item, even for the
    // unknown id that came with a password.
    EXPECT_FALSE(fs::exists(settings_path()));
    EXPECT_EQ(saved_password("no-such-account"), "(none)");

    // The frame refuses these before the body runs.
    const auto wrong_key = ask(request("save_account", {{"payload", form()}}));
    EXPECT_EQ(wrong_key["err"], "invalid args `input` for command `save_account`: command save_account missing required key input");
    // Port 70000 does not fit the unsigned 16-bit port field, so decoding fails before the 1-65535
    // check.
    auto big_port = form();
    big_port["imap"]["port"] = 70000;
    const std::string refused = ask(save(big_port))["err"];
    // rfind from position 0 returns 0 only when the message starts with this prefix; the rest of
    // the text is the decoder's.
    EXPECT_EQ(refused.rfind("invalid args `input` for command `save_account`: invalid value: integer `70000`", 0), 0u)
        << refused;
    // The refusal must not echo the form back, or the password would appear in the answer.
    EXPECT_EQ(refused.find("first secret"), std::string::npos);
}

// A settings file that cannot be written takes a new account's password back
// out of the keyring; a changed account keeps the new one it was given.
TEST_F(AccountCommandsTest, FailedWriteTakesTheNewPasswordBack) {
    const std::string existing = add_account(form());
    hand_over();
    // A second session with a 1 MiB file size limit. It is given the session bus address so that
    // it reaches the same keyring.
    CmdSession limited(home_, SessionOptions{.file_size_limit = 1024 * 1024,
                                             .inherit = {"DBUS_SESSION_BUS_ADDRESS"}});
    // A 2 MiB signature pushes the settings file past the limit, so the write fails with the
    // system's "File too large" text.
    const std::string huge(2 * 1024 * 1024, 's');
    const OrderedJson too_large = {{"err", "Could not save your settings: File too large"}};
    EXPECT_EQ(limited.ask(save(form({{"email", "new@example.org"}, {"signature", huge}}))), too_large);
    // The new account's item was taken back out, so only the first account's item remains.
    EXPECT_EQ(keyring_item_count(), 1u);
    EXPECT_EQ(limited.ask(save(form({{"id", existing}, {"signature", huge}, {"password", "changed"}}))), too_large);
    // An edit keeps its new password even though the file write failed.
    EXPECT_EQ(saved_password(existing), "changed");
    // The file still holds only the first account with its blank signature, so neither failed
    // write changed it.
    const auto after = limited.ask(request("bootstrap"));
    EXPECT_EQ(after["ok"]["accounts"].size(), 1u);
    EXPECT_EQ(after["ok"]["accounts"][0]["signature"], "");
}

TEST_F(AccountCommandsTest, DeleteDropsCachedMailPasswordAndSelection) {
    const std::string first = add_account(form({{"email", "first@example.org"}}));
    const std::string second = add_account(form({{"email", "second@example.org"}}));
    // Both accounts get cached rows, to show that a delete purges only the rows of its own
    // account.
    cache_messages(first, "INBOX", {1, 2});
    cache_messages(second, "INBOX", {1});

    // Not the last used one: the selection stays.
    auto answer = ask(delete_account(first));
    ASSERT_TRUE(answer.contains("ok")) << answer.dump();
    EXPECT_EQ(answer["ok"]["accounts"].size(), 1u);
    // The second account was added last, so it was the last one used and the selection stays on
    // it.
    EXPECT_EQ(answer["ok"]["settings"]["lastAccountId"], second);
    EXPECT_EQ(saved_password(first), "(none)");
    EXPECT_EQ(saved_password(second), "first secret");
    EXPECT_EQ(cached_flags(first, "INBOX", 1), std::nullopt);
    // The deleted account's folder rows are gone too, not only its messages.
    EXPECT_TRUE(cache_list_folders(cache(), first)->empty());
    EXPECT_EQ(cached_flags(second, "INBOX", 1), (MessageFlags{false, false}));

    // An id that names nothing still answers the list, and still purges under that id.
    cache_messages("ghost", "INBOX", {5});
    answer = ask(delete_account("ghost"));
    ASSERT_TRUE(answer.contains("ok")) << answer.dump();
    EXPECT_EQ(answer["ok"]["accounts"].size(), 1u);
    EXPECT_EQ(cached_flags("ghost", "INBOX", 5), std::nullopt);

    const std::string third = add_account(form({{"email", "third@example.org"}}));
    // Editing second makes it the last one used, so deleting it must move the selection.
    EXPECT_EQ(ask(save(form({{"id", second}})))["ok"]["settings"]["lastAccountId"], second);
    answer = ask(delete_account(second));
    // The selection moves to the one remaining account, third, together with its INBOX.
    EXPECT_EQ(answer["ok"]["settings"]["lastAccountId"], third);
    EXPECT_EQ(answer["ok"]["settings"]["lastFolder"], "INBOX");
    // The colour follows the count: two accounts were there when "third" came.
    EXPECT_EQ(answer["ok"]["accounts"][0]["color"], "#7d6be8");

    answer = ask(delete_account(third));
    EXPECT_EQ(answer["ok"]["accounts"], OrderedJson::array());
    // With no accounts left, lastAccountId is null both in the answer and in the file.
    EXPECT_EQ(answer["ok"]["settings"]["lastAccountId"], nullptr);
    EXPECT_EQ(settings_file()["settings"]["lastAccountId"], nullptr);
}

}  // namespace
}  // namespace quibel::testing
