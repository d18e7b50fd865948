// libFuzzer entry: the IMAP client reading a server's side of a whole session
// (greeting, untagged and tagged lines, literals, nested lists) from a socket,
// through every command the jobs send, in the order of the seeds' recording.
// The input is the server's byte stream (see server_stream.h for "<<repeat>>").
// Limits are set low so that a reader which keeps what it should not keep
// runs into the fuzzer's memory limit quickly.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "imap_service/client/imap_client.h"
#include "imap_service/page.h"
#include "server_stream.h"

namespace {

using namespace quibel;

imap::ClientOptions fuzz_options() {
    imap::ClientOptions options;
    options.limits.read = std::chrono::seconds(5);
    options.limits.write = std::chrono::seconds(5);
    // A stream that never ends an answer must end the exchange well inside
    // libFuzzer's own time limit, and an answer must not fill its memory limit.
    options.limits.exchange = std::chrono::seconds(2);
    options.limits.session = std::chrono::seconds(5);
    options.limits.max_line = 64 * 1024;
    options.max_literal = 512 * 1024;
    options.max_answer = 1024 * 1024;
    return options;
}

void look_at(const std::vector<imap::FetchRecord>& records) {
    for (const auto& record : records)
        if (record.internal_date) (void)imap::parse_internal_date(*record.internal_date);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::ServerStream server(std::string_view(reinterpret_cast<const char*>(data), size));
    const auto options = fuzz_options();
    auto client = imap::Client::greet(server.client_end(options.limits), options);
    if (!client) return 0;
    imap::Client& session = **client;

    // Failures are expected and ignored: the next command reads on, as far as
    // the stream goes, so later answers get parsed after earlier faults.
    (void)session.capability();
    (void)session.has_capability("IMAP4rev1");
    (void)session.login("quibel-test", "pa ss\"word\\1");
    (void)session.list("", "*");
    (void)session.status("INBOX");
    (void)session.select("INBOX");
    (void)session.uid_search("ALL");
    if (auto headers = session.uid_fetch("1:*", "(UID FLAGS INTERNALDATE RFC822.SIZE BODY.PEEK[HEADER])"))
        look_at(*headers);
    if (auto bodies = session.uid_fetch("1", "(UID BODY.PEEK[])")) look_at(*bodies);
    (void)session.uid_store("1", "+FLAGS.SILENT (\\Flagged)");
    (void)session.uid_copy("1", "Archive");
    (void)session.uid_move("1", "Trash");
    (void)session.uid_expunge("1");
    (void)session.expunge();
    (void)session.append("Sent", "(\\Seen)", "Subject: fuzz\r\n\r\nhello\r\n");
    // A pipelined flight whose later answer is asked for first, so the earlier one is read ahead.
    auto counting = session.send_status("Sent");
    auto selecting = session.send_select("Trash");
    auto fetching = session.send_uid_fetch("2", "(UID BODY.PEEK[])");
    if (selecting) (void)session.read_select(*selecting);
    if (counting) (void)session.read_status(*counting);
    if (fetching) (void)session.read_done(*fetching);
    (void)session.logout();
    return 0;
}
