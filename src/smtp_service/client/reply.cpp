/*
 * Reads SMTP replies from a transport reader, turns replies and transport failures into the
 * client's failure texts, and frames a message for DATA. read_reply checks each line's three-digit
 * code and separator, and stops at the line whose code is followed by a space or by nothing.
 * refusal and transport_failure choose a prefix from the reply code or from the failure text.
 * write_data doubles leading dots and rewrites line ends as it writes in slices. base64 wraps
 * OpenSSL's block encoder.
 */
#include "smtp_service/client/reply.h"

#include <openssl/evp.h>

namespace quibel::smtp {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string Reply::text() const {
    std::string joined;
    for (const std::string& line : lines) {
        if (!joined.empty()) joined += ' ';
        joined += line;
    }
    return joined;
}

Result<Reply> read_reply(transport::Reader& reader) {
    Reply reply;
    std::size_t total = 0;
    while (true) {
        auto line = reader.read_line();
        if (!line) return transport_failure(line.error());
        const std::string& text = *line;
        // Adds two bytes per line for its line end, so a reply of 100 lines of 654 characters
        // counts 65600 bytes and is refused against the 65536 limit.
        total += text.size() + 2;
        if (total > max_reply_bytes) {
            return ErrorText("response error: the server's reply is longer than " +
                             std::to_string(max_reply_bytes) + " bytes");
        }
        // Accepts "250", "250 text" and "250-text"; "25x", "250:text" and a two-character line are
        // refused.
        bool well_formed = text.size() >= 3 && is_digit(text[0]) && is_digit(text[1]) && is_digit(text[2]) &&
                           (text.size() == 3 || text[3] == ' ' || text[3] == '-');
        if (!well_formed) return ErrorText("response error: the server sent a line that is not an SMTP reply");
        int code = std::stoi(text.substr(0, 3));
        if (reply.code != 0 && code != reply.code) {
            return ErrorText("response error: the lines of one reply carry different codes");
        }
        reply.code = code;
        reply.lines.push_back(text.size() > 4 ? text.substr(4) : "");
        // A dash after the code means more lines follow, so the loop reads the next one.
        if (text.size() == 3 || text[3] == ' ') return reply;
    }
}

ErrorText refusal(const Reply& reply) {
    std::string code = std::to_string(reply.code);
    // Codes outside 400–599, such as a 2xx or 3xx reply where none was wanted, fall through to the
    // response error below.
    if (reply.code >= 400 && reply.code < 500) return ErrorText("transient error (" + code + "): " + reply.text());
    if (reply.code >= 500 && reply.code < 600) return ErrorText("permanent error (" + code + "): " + reply.text());
    return ErrorText("response error: unexpected reply " + code + " " + reply.text());
}

ErrorText transport_failure(const ErrorText& failure) {
    const std::string& text = failure.text;
    // Checked before the TLS prefix, so a timed-out handshake reads as a connection error, not a
    // TLS error.
    if (text.find("timed out") != std::string::npos) return ErrorText("Connection error: " + text);
    if (text.starts_with("TLS")) return ErrorText("tls error: " + text);
    return ErrorText("network error: " + text);
}

Result<void> write_data(transport::Connection& connection, std::string_view message) {
    constexpr std::size_t kSlice = 256 * 1024;
    std::string out;
    out.reserve(kSlice + kSlice / 8);
    bool line_start = true;
    for (std::size_t i = 0; i < message.size(); ++i) {
        char c = message[i];
        // A dot at the start of any line is doubled, so a body line "." goes out as ".." and
        // cannot end DATA early.
        if (line_start && c == '.') out += '.';
        line_start = false;
        // A lone CR, a lone LF and a CR LF pair each become one CR LF; for example "a\rb\nc" goes
        // out as "a\r\nb\r\nc\r\n.\r\n".
        if (c == '\r' || c == '\n') {
            out += "\r\n";
            if (c == '\r' && i + 1 < message.size() && message[i + 1] == '\n') ++i;
            line_start = true;
        } else {
            out += c;
        }
        if (out.size() >= kSlice) {
            if (auto written = connection.write_all(out); !written) return transport_failure(written.error());
            out.clear();
        }
    }
    // Ends an unterminated last line before the final dot; an empty message sends only ".\r\n",
    // because line_start begins true.
    if (!line_start) out += "\r\n";
    out += ".\r\n";
    if (auto written = connection.write_all(out); !written) return transport_failure(written.error());
    return {};
}

std::string base64(std::string_view bytes) {
    // Sized for four characters per started group of three bytes, so 5 bytes give 8 characters;
    // the string is then cut to the count EVP_EncodeBlock returns.
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(written));
    return out;
}

}  // namespace quibel::smtp
