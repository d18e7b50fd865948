// What the command frame costs on top of the work each command wraps,
// in-process through invoke_handler (the dispatcher the shell calls), each
// against its bare operation measured in the same run:
//   get_cached_messages (400 of 100,000 rows)  vs  cache_list_messages alone
//   get_message of a cached message            vs  its two row queries alone
//   refresh of a warm folder                   vs  the refresh job alone
// Needs the test Dovecot and a keyring:
//   tests/imap_service/with-dovecot-and-keyring build/bench/commands_bench
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "command_driver.h"
#include "imap_service/refresh.h"
#include "store/cache_db.h"
#include "store/cache_folders.h"
#include "store/cache_messages.h"
#include "store/cache_statement.h"

namespace {

using namespace quibel;
using namespace quibel::bench;

constexpr const char* kAccount = "bench-account";
constexpr int kFolders = 200;  // each at its limit of 500 rows: 100,000 rows

std::string folder_name(int index) { return "Folder " + std::to_string(index); }

// Median of `rounds` runs, in microseconds.
double median_us(int rounds, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        work();
        times.push_back(elapsed_us(start));
    }
    return median(times);
}

void report(const char* what, double command_us, double bare_us) {
    std::printf("%-40s %10.1f us  bare %10.1f us  ratio %.2f\n", what, command_us, bare_us,
                command_us / bare_us);
}

}  // namespace

int main() {
    if (!under_dovecot_and_keyring()) return 2;
    const std::filesystem::path data_home = env("XDG_DATA_HOME");
    const Account account = dovecot_account(kAccount);
    seed_server_folder("INBOX", 1000);
    // The filler folders exist on the server too, so that the refreshes keep
    // their folder rows and the cache they stand for.
    for (int f = 0; f < kFolders; ++f) make_server_folder(folder_name(f));
    auto states = open_profile(data_home, account);

    // The bare operations use a second connection to the same file.
    auto bare = open_cache_database((data_home / "app.quibel.mail" / "mail.db").string());
    if (!bare) return 1;
    const std::string body = "From: Ana Lima <ana@example.org>\r\nSubject: Report\r\n\r\n" +
                             std::string(3000, 'r');
    for (int f = 0; f < kFolders; ++f) fill_cache_folder(bare->get(), kAccount, folder_name(f), 500, 1, body);

    const std::string folder = folder_name(7);
    const double list_command = median_us(300, [&] {
        invoke(states, "get_cached_messages", {{"accountId", kAccount}, {"folder", folder}});
    });
    const double list_bare = median_us(300, [&] {
        if (!cache_list_messages(bare->get(), kAccount, folder)) std::exit(1);
    });
    report("get_cached_messages, 400 of 100,000", list_command, list_bare);

    const Json ref = {{"accountId", kAccount}, {"folder", folder}, {"uid", 250}};
    const double open_command = median_us(300, [&] { invoke(states, "get_message", ref); });
    const double open_bare = median_us(300, [&] {
        for (const char* columns : {"uid", "raw"}) {
            auto query = cache_sql::Statement::prepare(
                bare->get(), std::string("SELECT ") + columns +
                                 " FROM messages WHERE account_id = ?1 AND folder = ?2 AND uid = ?3");
            if (!query) std::exit(1);
            query->bind_text(1, kAccount);
            query->bind_text(2, folder);
            query->bind_int(3, 250);
            if (!query->step()) std::exit(1);
        }
    });
    report("get_message, cached", open_command, open_bare);

    const Json inbox = {{"accountId", kAccount}, {"folder", "INBOX"}};
    invoke(states, "refresh", inbox);  // warms the cache: later rounds fetch no bodies
    const double refresh_command = median_us(15, [&] { invoke(states, "refresh", inbox); });
    // The job alone, handed what the command hands it: every folder's
    // UIDVALIDITY and the UIDs of the folders that may become the target.
    std::map<std::string, imap::CachedFolderState> cached;
    auto rows = cache_list_folders(bare->get(), kAccount);
    if (!rows || rows->size() < static_cast<std::size_t>(kFolders)) {
        std::fprintf(stderr, "the filler folders lost their rows\n");
        return 1;
    }
    for (const auto& row : *rows) cached[row.path].uid_validity = row.uid_validity;
    for (std::size_t index : imap::target_candidates(*rows, "INBOX")) {
        auto uids = cache_folder_uids(bare->get(), kAccount, (*rows)[index].path);
        if (!uids) return 1;
        cached[(*rows)[index].path] = {(*rows)[index].uid_validity, std::move(uids->all),
                                       std::move(uids->with_body)};
    }
    const double refresh_bare = median_us(15, [&] {
        if (!imap::imap_refresh(account, "INBOX", 100, cached)) std::exit(1);
    });
    report("refresh, warm folder of 1,000", refresh_command, refresh_bare);
    return 0;
}
