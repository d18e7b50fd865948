// The text and HTML bodies a reader shows, built from the parts of the
// text-body and HTML-body lists in their order (RFC 8621, section 4.1.4).
// Internal to the message module.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gmime/gmime.h>

namespace quibel::message {

// "<html><body>", the text with line feeds as "<br/>", carriage returns
// dropped and "<" as "&lt;", then "</body></html>".
std::string plain_text_as_html(std::string_view text);

namespace mime {

// Both bodies are read from the same few parts; each part is decoded once,
// and its text is handed over whole on its last use rather than copied.
class BodyTexts {
public:
    // Every use of a part's text comes from one entry of these lists.
    BodyTexts(const std::vector<GMimeObject*>& text_list, const std::vector<GMimeObject*>& html_list);

    // One use of the text: a view, or the text itself when no use is left.
    const std::string& of(GMimeObject* part);
    std::string take(GMimeObject* part);

private:
    struct Entry {
        GMimeObject* part;
        int uses_left;
        std::optional<std::string> text;
    };
    Entry& use(GMimeObject* part);

    std::vector<Entry> entries_;
};

// Text parts as they are and HTML parts as their text, joined by a blank
// line; none when the list holds neither. With `preview_only` the joining
// stops once the preview is full.
std::optional<std::string> joined_text(const std::vector<GMimeObject*>& list, BodyTexts& texts,
                                       bool preview_only);

// HTML parts as they are and text parts written as HTML, one after another;
// a picture standing between two of them shown as a data URL image where it
// stands (only with `pictures`). None when the list holds no text part.
std::optional<std::string> joined_html(const std::vector<GMimeObject*>& list, BodyTexts& texts, bool pictures);

}  // namespace mime
}  // namespace quibel::message
