// libFuzzer entry: the SMTP reply reader on a server's byte stream read from a
// socket (see server_stream.h for "<<repeat>>"), one reply after the other
// until the stream ends, a reply is refused or 256 have been read.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "server_stream.h"
#include "smtp_service/client/reply.h"

namespace {

void require(bool promise) {
    if (!promise) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quibel;
    fuzzing::ServerStream server(std::string_view(reinterpret_cast<const char*>(data), size));
    transport::Limits limits;
    limits.read = std::chrono::seconds(5);
    limits.exchange = std::chrono::seconds(2);
    limits.session = std::chrono::seconds(5);
    limits.max_line = 1024 * 1024;
    auto connection = server.client_end(limits);
    connection->begin_exchange();
    // A session reads a few dozen replies; a server that sends good ones
    // forever is the exchange limit's to end, and need not be fuzzed each time.
    for (int replies = 0; replies < 256; ++replies) {
        auto reply = smtp::read_reply(*connection);
        if (!reply) {
            // Every failure reads as one of the client's kinds of fault.
            const std::string& text = reply.error().text;
            require(text.starts_with("response error: ") || text.starts_with("network error: ") ||
                    text.starts_with("Connection error: ") || text.starts_with("tls error: "));
            return 0;
        }
        require(reply->code >= 0 && reply->code <= 999 && !reply->lines.empty());
        if (!reply->positive()) {
            // The code must reach the failure text: friendly_smtp_error looks for it there.
            const ErrorText refused = smtp::refusal(*reply);
            require(refused.text.find(std::to_string(reply->code)) != std::string::npos);
        }
    }
    return 0;
}
