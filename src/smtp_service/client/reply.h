// SMTP replies as they come off the wire, the client's failure descriptions
// ("permanent error (535): ...", "network error: ...") and the DATA framing.
// Knows nothing of sessions or of what is being sent.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"
#include "platform/transport/transport.h"

namespace quibel::smtp {

struct Reply {
    int code = 0;
    std::vector<std::string> lines;  // the text of each line, after "250-" / "250 "

    bool positive() const { return code >= 200 && code < 400; }
    std::string text() const;  // lines joined by blanks
};

// A whole reply may hold this many bytes of text; RFC 5321 allows 512 a line,
// so only a server that streams continuation lines without end reaches it.
inline constexpr std::size_t max_reply_bytes = 64 * 1024;

// One whole reply, multi-line ones included. A malformed line is a "response error".
Result<Reply> read_reply(transport::Reader& reader);

// "transient error (421): text" for 4xx, "permanent error (550): text" for 5xx,
// "response error: ..." for any other code that was not expected.
ErrorText refusal(const Reply& reply);

// The client's description of a transport failure: a time limit stays a
// "Connection error" (so it reads as slowness, not as an unreachable host),
// a TLS failure is a "tls error", anything else a "network error".
ErrorText transport_failure(const ErrorText& failure);

// Sends the message as DATA content: CR LF line ends, leading dots doubled, the
// final "." line. Written in slices, so a large message is not copied whole.
Result<void> write_data(transport::Connection& connection, std::string_view message);

std::string base64(std::string_view bytes);

}  // namespace quibel::smtp
