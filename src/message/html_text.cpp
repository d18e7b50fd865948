/*
 * Turns HTML into plain text by running libxml2's HTML parser in event mode. html_to_text first
 * removes downlevel conditional markers, then routes the parser's start, end and character
 * callbacks to a Conversion. Conversion tracks how deep it is inside dropped elements and inside
 * pre, and tells its TextWriter where blocks, line breaks and cell gaps fall. TextWriter keeps
 * those as pending separators and writes them only in front of the next text. Parse errors are
 * recovered from silently, so any input yields some text, possibly empty.
 */
#include "message/html_text.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>
#include <string_view>

#include <glib.h>
#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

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
    // "pre" is also in the paragraph list, but this test comes first, so it always gets
    // Role::preformatted.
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
    // Outside pre, any run of HTML white space becomes one pending blank. Inside pre, blanks stay
    // in the text, each LF adds a pending line break, and a CR only ends a chunk, so CR LF counts
    // once.
    void text(std::string_view run, bool preformatted) {
        std::size_t at = 0;
        while (at < run.size()) {
            std::size_t end = at;
            while (end < run.size() && !breaks_run(run[end], preformatted)) ++end;
            if (end > at) put(run.substr(at, end - at));
            if (end == run.size()) break;
            if (!preformatted) space_ = true;
            else if (run[end] == '\n') ++newlines_;
            at = end + 1;
        }
    }
    void reserve(std::size_t size) { out_.reserve(size); }
    void line_break() { ++newlines_; }
    // Takes the larger count rather than adding, so </p> followed by <p> still gives one blank
    // line; line_break adds, so two <br> give two line breaks.
    void block(int lines) { newlines_ = std::max(newlines_, lines); }
    void separate() { space_ = true; }
    std::string take() { return std::move(out_); }

private:
    static bool breaks_run(char c, bool preformatted) {
        return preformatted ? (c == '\n' || c == '\r') : is_html_space(c);
    }

    // Separators go only between chunks, so nothing leads, and pending line breaks win over a
    // pending blank. Example: "a<br><br>b" leaves two pending newlines before "b", giving
    // "a\n\nb".
    void put(std::string_view chunk) {
        if (!out_.empty()) {
            if (newlines_ > 0) {
                out_.append(static_cast<std::size_t>(newlines_), '\n');
            } else if (space_) {
                out_ += ' ';
            }
        }
        newlines_ = 0;
        space_ = false;
        out_ += chunk;
    }

    std::string out_;
    int newlines_ = 0;
    bool space_ = false;
};

// Follows the parser's element events; the parser closes implied and
// unclosed elements itself, so starts and ends always pair up.
struct Conversion {
    TextWriter writer;
    // Counts every element open inside a dropped one, including the dropped element itself, so
    // everything is skipped until its matching end.
    int dropped_depth = 0;
    int pre_depth = 0;

    void start(std::string_view name) {
        Role role = role_of(name);
        // Inside a dropped element every start is counted, whatever its role, so its end can be
        // matched by a decrement below.
        if (dropped_depth > 0 || role == Role::dropped) {
            ++dropped_depth;
            return;
        }
        switch (role) {
            case Role::line_break: writer.line_break(); break;
            case Role::preformatted: ++pre_depth; writer.block(2); break;
            case Role::paragraph: writer.block(2); break;
            case Role::block: writer.block(1); break;
            case Role::cell: writer.separate(); break;
            default: break;
        }
    }

    void end(std::string_view name) {
        if (dropped_depth > 0) {
            --dropped_depth;
            return;
        }
        switch (role_of(name)) {
            // The guard keeps pre_depth from going negative on an end without a start.
            case Role::preformatted: if (pre_depth > 0) --pre_depth; writer.block(2); break;
            case Role::paragraph: writer.block(2); break;
            case Role::block: writer.block(1); break;
            // A cell's start and its end both ask for a blank, so the texts of adjacent cells are
            // separated by one space.
            case Role::cell: writer.separate(); break;
            default: break;
        }
    }

    void characters(std::string_view run) {
        // Text inside any open pre keeps its blanks and newlines.
        if (dropped_depth == 0) writer.text(run, pre_depth > 0);
    }
};

Conversion& conversion_of(void* context) {
    return *static_cast<Conversion*>(context);
}

std::string_view name_of(const xmlChar* name) {
    return name ? std::string_view(reinterpret_cast<const char*>(name)) : std::string_view();
}

void on_start(void* context, const xmlChar* name, const xmlChar**) {
    conversion_of(context).start(name_of(name));
}

void on_end(void* context, const xmlChar* name) {
    conversion_of(context).end(name_of(name));
}

// libxml2 passes a pointer and a byte count, not a NUL-terminated string.
void on_characters(void* context, const xmlChar* text, int length) {
    conversion_of(context).characters(std::string_view(reinterpret_cast<const char*>(text),
                                                       static_cast<std::size_t>(length)));
}

// Case-insensitive ASCII prefix match, with word given in lower case. The prefix must be followed
// by a non-alphanumeric character or the end, so "iffy" does not match "if".
bool starts_with_word(std::string_view text, std::string_view word) {
    if (text.size() < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != word[i]) return false;
    }
    return text.size() == word.size() || !g_ascii_isalnum(text[word.size()]);
}

// Word and Outlook write downlevel conditional comments ("<![if !vml]>",
// "<![endif]>") around what other readers should see; browsers drop the
// markers and keep what lies between, but the parser would keep them as text.
// The comment form ("<!--[if mso]>...<![endif]-->") is a comment, skipped
// whole: its "<![endif]" is no marker.
std::string without_conditional_markers(std::string_view html) {
    std::string out;
    std::size_t copied = 0;
    std::size_t at = 0;
    while ((at = html.find("<!", at)) != std::string_view::npos) {
        if (html.compare(at, 4, "<!--") == 0) {
            std::size_t end = html.find("-->", at + 4);
            // An unterminated comment ends the scan; the rest is copied as it stands.
            if (end == std::string_view::npos) break;
            at = end + 3;
            continue;
        }
        if (html.compare(at, 3, "<![") != 0) {
            at += 2;
            continue;
        }
        std::size_t word = at + 3;
        while (word < html.size() && is_html_space(html[word])) ++word;
        std::string_view rest = html.substr(word);
        std::size_t close = html.find('>', word);
        // A marker is "<![", optional blanks, then "if" or "endif", with "]" just before the first
        // ">". So "<![CDATA[x]]>" is kept, and "<![if !vml]><img><![endif]>" becomes "<img>".
        if ((!starts_with_word(rest, "if") && !starts_with_word(rest, "endif")) || close == std::string_view::npos ||
            html[close - 1] != ']') {
            at += 3;
            continue;
        }
        // Copies the text before the marker and continues past its ">".
        out.append(html, copied, at - copied);
        copied = close + 1;
        at = copied;
    }
    out.append(html, copied, html.size() - copied);
    return out;
}

void ensure_libxml() {
    // call_once runs the libxml2 setup once, even when several threads convert at the same time.
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

}  // namespace

std::string html_to_text(std::string_view html) {
    std::string cleaned;
    // cleaned owns the rewritten text and html then views it, so cleaned must live until the parse
    // ends.
    if (html.find("<![") != std::string_view::npos) {
        cleaned = without_conditional_markers(html);
        html = cleaned;
    }
    // The parser takes an int length, so input too long for it gives empty text, as empty input
    // does.
    if (html.empty() || html.size() > static_cast<std::size_t>(INT_MAX)) return {};
    ensure_libxml();
    htmlParserCtxtPtr context = htmlCreateMemoryParserCtxt(html.data(), static_cast<int>(html.size()));
    if (!context) return {};
    // Events only, no tree: the text is all that is wanted.
    std::memset(context->sax, 0, sizeof(*context->sax));
    context->sax->startElement = on_start;
    context->sax->endElement = on_end;
    context->sax->characters = on_characters;
    // CDATA and the white space the parser calls ignorable go through the same handler, so they
    // are laid out like any other text.
    context->sax->cdataBlock = on_characters;
    context->sax->ignorableWhitespace = on_characters;
    Conversion conversion;
    // Markup is most of an HTML mail; the text rarely needs more than half
    // its length, so it is grown once or not at all.
    conversion.writer.reserve(html.size() / 2);
    context->userData = &conversion;
    // The text is already UTF-8; a stale meta charset must not re-decode it.
    if (xmlCharEncodingHandlerPtr utf8 = xmlFindCharEncodingHandler("UTF-8")) xmlSwitchToEncoding(context, utf8);
    // Recovering and silencing errors lets broken mail still give its text; NONET keeps the parser
    // from fetching anything over the network.
    htmlCtxtUseOptions(context, HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                    HTML_PARSE_NONET | HTML_PARSE_IGNORE_ENC);
    // The parse result is not checked: whatever text was collected is returned.
    htmlParseDocument(context);
    // The context is freed before the text is taken; the text lives in conversion, which is
    // separate from the context.
    htmlFreeParserCtxt(context);
    return conversion.writer.take();
}

}  // namespace quibel::message
