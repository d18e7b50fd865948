/*
 * Builds readable text and HTML from the body part lists. BodyTexts caches each part's decoded
 * text and counts how often the lists will ask for it, so a part in both lists is decoded once and
 * its text is moved out on the last counted take. joined_text turns each part into plain text and
 * joins them with blank lines. joined_html turns each part into HTML and concatenates them,
 * optionally embedding images as data URLs.
 */
#include "message/body_texts.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "message/header_fields.h"
#include "message/html_text.h"
#include "message/inline_images.h"
#include "message/mime_access.h"
#include "platform/text/utf8.h"

namespace quibel::message {

namespace {

// Whether any of the eight bytes in `word` is `c` (the classic zero-byte test).
bool word_has(std::uint64_t word, unsigned char c) {
    // The result is nonzero exactly when some byte of x is zero, that is, when some byte of word
    // equals c.
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    const std::uint64_t x = word ^ (ones * c);
    return ((x - ones) & ~x & (ones << 7)) != 0;
}

bool is_text(GMimeObject* part) {
    return mime::is_type(part, "text", "plain") || mime::is_type(part, "text", "html");
}

// One blank line between two parts, in the line ends the first one uses.
void join_text(std::string& text, std::string_view next) {
    if (!text.empty()) {
        // Text already ending in a line end gets one more, and any other text gets two LFs. So
        // "a\r\n" followed by "b" gives "a\r\n\r\nb".
        if (text.ends_with("\r\n")) text += "\r\n";
        else if (text.ends_with('\n')) text += '\n';
        else text += "\n\n";
    }
    text += next;
}

std::string picture(GMimeObject* part) {
    // An image over max_embedded_image_bytes gives an empty piece, which adds nothing to the HTML.
    if (mime::decoded_size(part) > max_embedded_image_bytes) return {};
    std::string image = "<img src=\"data:" + mime::part_content_type(part) + ";base64,";
    image += mime::content_base64(part);
    image += "\">";
    return image;
}

}  // namespace

std::string plain_text_as_html(std::string_view text) {
    std::string html = "<html><body>";
    html.reserve(text.size() + text.size() / 16 + 32);
    std::size_t run = 0;  // start of the characters not yet copied
    for (std::size_t at = 0; at < text.size(); ++at) {
        // Most of a text is plain characters: passed over eight at a time.
        std::uint64_t word;
        while (at + sizeof word <= text.size()) {
            std::memcpy(&word, text.data() + at, sizeof word);
            // memcpy reads eight bytes with no alignment needed. A word holding any of the three
            // special bytes is then scanned byte by byte.
            if (word_has(word, '\n') || word_has(word, '\r') || word_has(word, '<')) break;
            at += sizeof word;
        }
        if (at >= text.size()) break;
        const char c = text[at];
        if (c != '\n' && c != '\r' && c != '<') continue;
        html.append(text, run, at - run);
        // CR is dropped and LF becomes <br/>, so "a\r\nb" gives
        // "<html><body>a<br/>b</body></html>". Only LF, CR and "<" are rewritten.
        if (c == '\n') html += "<br/>";
        else if (c == '<') html += "&lt;";
        run = at + 1;
    }
    html.append(text, run, text.size() - run);
    html += "</body></html>";
    return html;
}

namespace mime {

BodyTexts::BodyTexts(const std::vector<GMimeObject*>& text_list, const std::vector<GMimeObject*>& html_list) {
    for (const auto* list : {&text_list, &html_list}) {
        for (GMimeObject* part : *list) {
            auto known = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.part == part; });
            // uses_left counts appearances across both lists, so a part in both lists starts at 2.
            if (known != entries_.end()) ++known->uses_left;
            else entries_.push_back(Entry{part, 1, std::nullopt});
        }
    }
}

BodyTexts::Entry& BodyTexts::use(GMimeObject* part) {
    auto entry = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.part == part; });
    if (entry == entries_.end()) entry = entries_.insert(entries_.end(), Entry{part, 1, std::nullopt});
    if (!entry->text) entry->text = part_text(part);
    --entry->uses_left;
    return *entry;
}

const std::string& BodyTexts::of(GMimeObject* part) {
    return *use(part).text;
}

std::string BodyTexts::take(GMimeObject* part) {
    Entry& entry = use(part);
    // While uses remain, a copy is returned and the cached text stays for the next caller.
    if (entry.uses_left > 0) return *entry.text;
    std::string text = std::move(*entry.text);
    entry.text.reset();  // a use beyond the count decodes the part again
    return text;
}

std::optional<std::string> joined_text(const std::vector<GMimeObject*>& list, BodyTexts& texts,
                                       bool preview_only) {
    std::optional<std::string> text;
    for (GMimeObject* part : list) {
        std::string piece;
        if (is_type(part, "text", "plain")) piece = texts.take(part);
        else if (is_type(part, "text", "html")) piece = html_to_text(texts.of(part));
        else continue;
        if (!text) {
            text = std::move(piece);
            continue;
        }
        // This is checked before each further piece, so the first part is always kept. Once the
        // preview snippet of the text so far reaches 220 scalars, later parts are left out.
        if (preview_only && text::scalar_count(preview_snippet(*text)) >= 220) break;
        join_text(*text, piece);
    }
    return text;
}

std::optional<std::string> joined_html(const std::vector<GMimeObject*>& list, BodyTexts& texts, bool pictures) {
    std::optional<std::string> html;
    // last_text is the index of the last text part. An image is embedded only after some HTML
    // exists and before that index, so in [html, image, plain, image] only the first image is
    // kept.
    std::size_t last_text = list.size();
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (is_text(list[i])) last_text = i;
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
        GMimeObject* part = list[i];
        std::string piece;
        if (is_type(part, "text", "html")) piece = texts.take(part);
        else if (is_type(part, "text", "plain")) piece = plain_text_as_html(texts.of(part));
        else if (pictures && html && i < last_text && is_type(part, "image", "*")) piece = picture(part);
        else continue;
        if (!html) html = std::move(piece);
        else *html += piece;
    }
    return html;
}

}  // namespace mime
}  // namespace quibel::message
