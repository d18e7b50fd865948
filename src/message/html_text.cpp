#include "message/html_text.h"

#include <algorithm>
#include <climits>
#include <mutex>
#include <string_view>

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>

namespace quibel::message {

namespace {

enum class Role { dropped, paragraph, block, line_break, cell, preformatted, other };

Role role_of(std::string_view name) {
    static constexpr std::string_view dropped[] = {"head", "style", "script", "template", "title"};
    static constexpr std::string_view paragraphs[] = {"p", "h1", "h2", "h3", "h4", "h5", "h6",
                                                      "blockquote", "pre", "table", "ul", "ol", "dl"};
    static constexpr std::string_view blocks[] = {
        "div", "li", "tr", "dt", "dd", "hr", "section", "article", "header", "footer", "nav",
        "aside", "main", "address", "figure", "figcaption", "caption", "center", "form",
        "fieldset", "details", "summary", "tbody", "thead", "tfoot"};
    auto in = [&](const auto& list) { return std::find(std::begin(list), std::end(list), name) != std::end(list); };
    if (in(dropped)) return Role::dropped;
    if (name == "br") return Role::line_break;
    if (name == "pre") return Role::preformatted;
    if (in(paragraphs)) return Role::paragraph;
    if (in(blocks)) return Role::block;
    if (name == "td" || name == "th") return Role::cell;
    return Role::other;
}

bool is_html_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Collects text with white space collapsed the way a browser lays it out;
// breaks are only written once more text follows, so none trail.
class TextWriter {
public:
    void text(std::string_view run, bool preformatted) {
        for (char c : run) {
            if (preformatted) {
                if (c == '\r') continue;
                if (c == '\n') { ++newlines_; continue; }
                put(c);
            } else if (is_html_space(c)) {
                space_ = true;
            } else {
                put(c);
            }
        }
    }
    void line_break() { ++newlines_; }
    void block(int lines) { newlines_ = std::max(newlines_, lines); }
    void separate() { space_ = true; }
    std::string take() { return std::move(out_); }

private:
    void put(char c) {
        if (!out_.empty()) {
            if (newlines_ > 0) {
                out_.append(static_cast<std::size_t>(newlines_), '\n');
            } else if (space_) {
                out_ += ' ';
            }
        }
        newlines_ = 0;
        space_ = false;
        out_ += c;
    }

    std::string out_;
    int newlines_ = 0;
    bool space_ = false;
};

void ensure_libxml() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

}  // namespace

std::string html_to_text(std::string_view html) {
    if (html.empty() || html.size() > static_cast<std::size_t>(INT_MAX)) return {};
    ensure_libxml();
    // The text is already UTF-8; a stale meta charset must not re-decode it.
    int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET |
                  HTML_PARSE_IGNORE_ENC | HTML_PARSE_COMPACT;
    htmlDocPtr doc = htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8", options);
    if (!doc) return {};

    TextWriter writer;
    int pre_depth = 0;
    // Walked without recursion: mail is outside input and may nest deeply.
    xmlNodePtr node = doc->children;
    while (node) {
        bool descend = false;
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            if (node->content) writer.text(reinterpret_cast<const char*>(node->content), pre_depth > 0);
        } else if (node->type == XML_ELEMENT_NODE) {
            Role role = role_of(reinterpret_cast<const char*>(node->name));
            switch (role) {
                case Role::dropped: break;
                case Role::line_break: writer.line_break(); break;
                case Role::paragraph:
                case Role::preformatted: writer.block(2); descend = true; break;
                case Role::block: writer.block(1); descend = true; break;
                case Role::cell: writer.separate(); descend = true; break;
                case Role::other: descend = true; break;
            }
            if (role == Role::preformatted) ++pre_depth;
        } else if (node->type == XML_DOCUMENT_NODE || node->type == XML_HTML_DOCUMENT_NODE) {
            descend = true;
        }
        if (descend && node->children) {
            node = node->children;
            continue;
        }
        // Leave finished elements upward until one has a next sibling.
        while (node) {
            if (node->type == XML_ELEMENT_NODE) {
                Role role = role_of(reinterpret_cast<const char*>(node->name));
                if (role == Role::preformatted && pre_depth > 0) --pre_depth;
                if (role == Role::paragraph || role == Role::preformatted) writer.block(2);
                if (role == Role::block) writer.block(1);
                if (role == Role::cell) writer.separate();
            }
            if (node->next) {
                node = node->next;
                break;
            }
            node = node->parent;
            if (node == reinterpret_cast<xmlNodePtr>(doc)) node = nullptr;
        }
    }
    xmlFreeDoc(doc);
    return writer.take();
}

}  // namespace quibel::message
