#include "message/inline_images.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace quibel::message {

namespace {

// Characters a Content-ID may hold beyond its end here. Quotes, ")" and
// white space close a reference in HTML and CSS, so they are not among them.
bool could_continue_id(char c) {
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) return true;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&*+-/=?^_`{|}~.@[]").find(c) != std::string_view::npos;
}

struct Match {
    std::size_t image;
    std::size_t end;  // just past the reference
};

class References {
public:
    explicit References(const std::vector<InlineImage>& images) {
        for (std::size_t i = 0; i < images.size(); ++i) {
            const std::string& key = images[i].key;
            if (key.empty()) continue;
            // The first image with a key takes every reference to it.
            by_key_.emplace(key, i);
            if (std::find(lengths_.begin(), lengths_.end(), key.size()) == lengths_.end())
                lengths_.push_back(key.size());
        }
    }

    bool empty() const { return by_key_.empty(); }

    // The reference whose id starts at `at`, just after "cid:".
    std::optional<Match> at(std::string_view text, std::size_t at) const {
        std::optional<Match> best;
        bool angled = at < text.size() && text[at] == '<';
        for (std::size_t length : lengths_) {
            std::size_t start = angled ? at + 1 : at;
            std::size_t end = start + length;
            if (end > text.size()) continue;
            if (angled ? (end >= text.size() || text[end] != '>')
                       : (end < text.size() && could_continue_id(text[end])))
                continue;
            auto found = by_key_.find(text.substr(start, length));
            if (found == by_key_.end()) continue;
            if (!best || found->second < best->image) best = Match{found->second, angled ? end + 1 : end};
        }
        return best;
    }

private:
    std::unordered_map<std::string_view, std::size_t> by_key_;
    std::vector<std::size_t> lengths_;
};

std::size_t data_url_length(const InlineImage& image) {
    return 5 + image.mime.size() + 8 + 4 * ((image.size + 2) / 3);
}

}  // namespace

std::vector<bool> embed_inline_images(std::string& html, const std::vector<InlineImage>& images,
                                      bool rewrite, std::size_t cap) {
    std::vector<bool> embedded(images.size(), false);
    References references(images);
    if (references.empty()) return embedded;

    std::vector<std::optional<std::string>> urls(images.size());
    auto url_of = [&](std::size_t image) -> const std::string& {
        if (!urls[image]) {
            const InlineImage& source = images[image];
            std::string url = "data:" + source.mime + ";base64,";
            url += source.base64();
            urls[image] = std::move(url);
        }
        return *urls[image];
    };

    const std::string_view text(html);
    std::string out;
    std::size_t out_size = 0;     // what `out` holds, or would hold in a dry run
    std::size_t copied_to = 0;    // text before this offset is accounted for
    std::size_t at = 0;
    bool replaced = false;
    while ((at = text.find("cid:", at)) != std::string_view::npos) {
        std::size_t id_start = at + 4;
        auto match = references.at(text, id_start);
        if (!match) {
            at = id_start;
            continue;
        }
        std::size_t url_length = rewrite ? url_of(match->image).size() : data_url_length(images[match->image]);
        std::size_t before = at - copied_to;
        // Past the cap, references stay as they are.
        if (out_size + before + url_length + (text.size() - match->end) > cap) {
            at = id_start;
            continue;
        }
        if (rewrite) {
            out.append(text, copied_to, before);
            out += url_of(match->image);
        }
        out_size += before + url_length;
        copied_to = at = match->end;
        embedded[match->image] = true;
        replaced = true;
    }
    if (rewrite && replaced) {
        out.append(text, copied_to);
        html = std::move(out);
    }
    return embedded;
}

}  // namespace quibel::message
