#include "message/mime_body.h"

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
    for (int i = 0; i < 24; ++i) boundary += kHex[random() & 15];
    return boundary;
}

// "Name: value; param; param" with a fold point after each ';'.
Result<std::string> parameter_header(std::string_view name, std::vector<std::string> parts) {
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) parts[i] += ';';
    return fold_header(name, parts);
}

std::string text_part(std::string_view subtype, std::string_view content) {
    std::string body = with_crlf(content);
    std::string out = "Content-Type: text/" + std::string(subtype) + "; charset=utf-8\r\n";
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

Result<std::string> attachment_part(const DecodedAttachment& attachment) {
    auto content_type = parameter_header("Content-Type", attachment.media_type);
    if (!content_type) return content_type.take_error();
    std::string out = *content_type + "\r\n";
    std::string disposition = "Content-Disposition: attachment;";
    auto filename = filename_parameter(attachment.name, disposition.size());
    if (filename.size() == 1 && disposition.size() + 1 + filename[0].size() <= 76) {
        out += disposition + " " + filename[0] + "\r\n";
    } else {
        out += disposition;
        for (std::size_t i = 0; i < filename.size(); ++i) {
            out += "\r\n " + filename[i] + (i + 1 < filename.size() ? ";" : "");
        }
        out += "\r\n";
    }
    out += "Content-Transfer-Encoding: base64\r\n\r\n";
    out += base64_lines(attachment.bytes);
    return out;
}

std::string multipart(const std::string& boundary, const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& part : parts) {
        out += "--" + boundary + "\r\n" + part;
    }
    out += "--" + boundary + "--\r\n";
    return out;
}

std::string multipart_type(std::string_view subtype, const std::string& boundary) {
    return "Content-Type: multipart/" + std::string(subtype) + ";\r\n boundary=\"" + boundary + "\"\r\n";
}


}  // namespace

Result<std::string> mime_body(const std::string& plain, const std::string& html,
                              const std::vector<DecodedAttachment>& attachments) {
    std::string boundary = make_boundary();
    std::string alternative = multipart_type("alternative", boundary) + "\r\n" +
                              multipart(boundary, {text_part("plain", plain), text_part("html", html)});
    if (attachments.empty()) return alternative;
    std::vector<std::string> parts{std::move(alternative)};
    for (const auto& attachment : attachments) {
        auto part = attachment_part(attachment);
        if (!part) return part.take_error();
        parts.push_back(std::move(*part));
    }
    std::string mixed_boundary = make_boundary();
    return multipart_type("mixed", mixed_boundary) + "\r\n" + multipart(mixed_boundary, parts);
}

}  // namespace quibel::message
