/*
 * Builds the MIME body of an outgoing message. A plain and an HTML text part form a
 * multipart/alternative, which is wrapped in a multipart/mixed with one part per attachment when
 * there are any. Text goes as 7bit where fits_seven_bit allows and as quoted-printable otherwise.
 * Attachments go as Base64, except that a file taken for a mail message and fit for 7bit or 8bit
 * is attached as message/rfc822. The returned eight_bit tells the caller whether any part went as
 * 8bit.
 */
#include "message/mime_body.h"

#include <algorithm>
#include <random>

#include "message/header_text.h"
#include "message/mime_encoding.h"

namespace quibel::message {
namespace {

std::string make_boundary() {
    // "=_" cannot occur in quoted-printable or Base64 text, nor at the start of a 7bit line we write.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string boundary = "=_quibel_";
    // Each of the 24 characters takes four random bits, so every boundary is "=_quibel_" followed
    // by 24 hex digits, 33 characters in all.
    for (int i = 0; i < 24; ++i) boundary += kHex[random() & 15];
    return boundary;
}

// "Name: value; param; param" with a fold point after each ';'.
Result<std::string> parameter_header(std::string_view name, std::vector<std::string> parts) {
    // parts is taken by value, so the ';' added after every part but the last does not reach the
    // caller. Example: {"text/plain", "name=a"} folds as "text/plain;" and "name=a".
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) parts[i] += ';';
    return fold_header(name, parts);
}

std::string text_part(std::string_view subtype, std::string_view content) {
    std::string body = with_crlf(content);
    std::string out = "Content-Type: text/" + std::string(subtype) + "; charset=utf-8\r\n";
    // Line endings are normalised before the choice, so the 7bit check sees the CR LF text that is
    // sent.
    if (fits_seven_bit(body)) {
        out += "Content-Transfer-Encoding: 7bit\r\n\r\n";
        out += body;
    } else {
        out += "Content-Transfer-Encoding: quoted-printable\r\n\r\n";
        out += quoted_printable(body);
    }
    out += "\r\n";  // belongs to the boundary line, so the content keeps its own last line break
    return out;
}

std::string disposition_header(const std::string& name) {
    std::string disposition = "Content-Disposition: attachment;";
    auto filename = filename_parameter(name, disposition.size());
    // One line is kept when the name fits one parameter and the line, blank included, stays within
    // 76 characters. Example: the 32-character prefix plus a 40-character parameter makes 73.
    if (filename.size() == 1 && disposition.size() + 1 + filename[0].size() <= 76) {
        return disposition + " " + filename[0] + "\r\n";
    }
    std::string out = disposition;
    for (std::size_t i = 0; i < filename.size(); ++i) {
        // Otherwise each piece goes on a folded line of its own, with ';' after all but the last.
        out += "\r\n " + filename[i] + (i + 1 < filename.size() ? ";" : "");
    }
    return out + "\r\n";
}

bool ends_with_ascii_nocase(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    text = text.substr(text.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        char c = text[i];
        // Only text is lowered, so suffix must be given in lower case.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i]) return false;
    }
    return true;
}

// By its type or its file name; either may be what the user's system guessed.
bool is_message_file(const DecodedAttachment& attachment) {
    const std::string_view rfc822 = "message/rfc822";
    // Equal size plus a matching suffix means the first media type element equals
    // "message/rfc822", ignoring case.
    bool typed = !attachment.media_type.empty() && attachment.media_type[0].size() == rfc822.size() &&
                 ends_with_ascii_nocase(attachment.media_type[0], rfc822);
    return typed || ends_with_ascii_nocase(attachment.name, ".eml");
}

// A header line: a field name of printable ASCII without ':', then ':'.
bool starts_with_header(std::string_view bytes) {
    std::size_t colon = 0;
    while (colon < bytes.size()) {
        unsigned char c = static_cast<unsigned char>(bytes[colon]);
        if (c == ':' || c <= 32 || c >= 127) break;
        ++colon;
    }
    // Example: "From: a" passes; ":a", "From a" and text with no colon do not.
    return colon > 0 && colon < bytes.size() && bytes[colon] == ':';
}

enum class Octets { seven_bit, eight_bit, unfit };

// What an attached message's CR LF text may travel as (RFC 2045 2.7, 2.8).
Octets octets_of(std::string_view crlf_text) {
    bool high = false;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < crlf_text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(crlf_text[i]);
        if (c == '\r') {
            // A line may hold at most 998 octets before its CR LF. line_start skips the LF, since
            // the text is expected in CR LF form.
            if (i - line_start > 998) return Octets::unfit;
            line_start = i + 2;
            ++i;
        } else if (c == 0) {
            // A NUL octet is allowed in neither 7bit nor 8bit.
            return Octets::unfit;
        } else if (c >= 0x80) {
            high = true;
        }
    }
    // The last line has no CR LF after it and is checked here. min guards against a CR as the
    // final byte, which puts line_start past the end.
    if (crlf_text.size() - std::min(line_start, crlf_text.size()) > 998) return Octets::unfit;
    return high ? Octets::eight_bit : Octets::seven_bit;
}

struct Part {
    std::string text;
    bool eight_bit = false;
};

Result<Part> attachment_part(const DecodedAttachment& attachment, bool allow_8bit) {
    if (is_message_file(attachment)) {
        // Bytes that do not open with a header line are not sent as a message; the empty body
        // routes them to the file branch.
        std::string body = starts_with_header(attachment.bytes) ? with_crlf(attachment.bytes) : std::string();
        Octets octets = body.empty() ? Octets::unfit : octets_of(body);
        // 8bit is used only when allow_8bit permits; otherwise such a message falls through to
        // Base64 as a plain file.
        if (octets == Octets::seven_bit || (octets == Octets::eight_bit && allow_8bit)) {
            bool eight = octets == Octets::eight_bit;
            std::string out = "Content-Type: message/rfc822\r\n" + disposition_header(attachment.name);
            out += eight ? "Content-Transfer-Encoding: 8bit\r\n\r\n" : "Content-Transfer-Encoding: 7bit\r\n\r\n";
            // The line break before a boundary is the boundary's: the message keeps its own last one.
            out += body + "\r\n";
            return Part{std::move(out), eight};
        }
        // Base64 is not allowed for message/rfc822 (RFC 2046 5.2.1): the file goes as a file.
        std::string out = "Content-Type: application/octet-stream\r\n" + disposition_header(attachment.name);
        out += "Content-Transfer-Encoding: base64\r\n\r\n" + base64_lines(attachment.bytes);
        return Part{std::move(out), false};
    }
    // The media type list gives the Content-Type value with its parameters; a folding error stops
    // the whole body.
    auto content_type = parameter_header("Content-Type", attachment.media_type);
    if (!content_type) return content_type.take_error();
    std::string out = *content_type + "\r\n" + disposition_header(attachment.name);
    out += "Content-Transfer-Encoding: base64\r\n\r\n";
    out += base64_lines(attachment.bytes);
    return Part{std::move(out), false};
}

// A boundary none of the parts holds; only an attached message could.
std::string boundary_for(const std::vector<std::string>& parts) {
    // A part that happens to contain the drawn boundary only causes another draw.
    for (;;) {
        std::string boundary = make_boundary();
        if (std::none_of(parts.begin(), parts.end(),
                         [&](const std::string& part) { return part.find(boundary) != std::string::npos; })) {
            return boundary;
        }
    }
}

std::string multipart(const std::string& boundary, const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& part : parts) {
        // Nothing is added between a part and the next delimiter, so each part is expected to end
        // in CR LF, as text_part and the message/rfc822 part do.
        out += "--" + boundary + "\r\n" + part;
    }
    out += "--" + boundary + "--\r\n";
    return out;
}

std::string multipart_type(std::string_view subtype, const std::string& boundary) {
    // The boundary is quoted because "=" may not appear in an unquoted parameter value, and it
    // goes on a folded line of its own.
    return "Content-Type: multipart/" + std::string(subtype) + ";\r\n boundary=\"" + boundary + "\"\r\n";
}


}  // namespace

Result<MimeBody> mime_body(const std::string& plain, const std::string& html,
                           const std::vector<DecodedAttachment>& attachments, bool allow_8bit) {
    // The alternative's boundary is not checked against its parts: they are 7bit or
    // quoted-printable text, which cannot hold "=_".
    std::string boundary = make_boundary();
    std::string alternative = multipart_type("alternative", boundary) + "\r\n" +
                              multipart(boundary, {text_part("plain", plain), text_part("html", html)});
    // Without attachments, the alternative is the whole body and nothing is 8bit.
    if (attachments.empty()) return MimeBody{std::move(alternative), false};
    MimeBody body;
    std::vector<std::string> parts{std::move(alternative)};
    for (const auto& attachment : attachments) {
        auto part = attachment_part(attachment, allow_8bit);
        // The first attachment that fails ends the build with its error.
        if (!part) return part.take_error();
        body.eight_bit = body.eight_bit || part->eight_bit;
        parts.push_back(std::move(part->text));
    }
    // The mixed boundary is checked against every part, including the alternative, which holds the
    // inner boundary.
    std::string mixed_boundary = boundary_for(parts);
    body.text = multipart_type("mixed", mixed_boundary) + "\r\n" + multipart(mixed_boundary, parts);
    return body;
}

}  // namespace quibel::message
