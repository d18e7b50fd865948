/*
 * Sorts a message's leaf parts into text body, HTML body and attachment lists. classify_body_parts
 * starts walk at the root as the only child of a multipart/mixed. walk recurses into each
 * multipart, passing its lowercased subtype and whether any enclosing multipart is an alternative.
 * Each leaf is judged body-like or not, then appended to the lists still open; a null list pointer
 * marks a list closed for the rest of that branch.
 */
#include "message/body_parts.h"

#include <string>

#include "message/mime_access.h"

namespace quibel::message::mime {

namespace {

// Deeper nesting than this is no real mail; its parts are left out.
constexpr int max_depth = 64;

bool is_inline_media(GMimeObject* part) {
    return is_type(part, "image", "*") || is_type(part, "audio", "*") || is_type(part, "video", "*");
}

std::string multipart_subtype(GMimeObject* part) {
    GMimeContentType* content_type = g_mime_object_get_content_type(part);
    const char* subtype = content_type ? g_mime_content_type_get_media_subtype(content_type) : nullptr;
    std::string lowered = subtype ? subtype : "";
    // The subtype is lowercased so that walk's comparisons with "alternative" and "related" ignore
    // case.
    for (char& c : lowered) c = g_ascii_tolower(c);
    return lowered;
}

bool is_attachment_disposition(GMimeObject* part) {
    const char* disposition = g_mime_object_get_disposition(part);
    return disposition && g_ascii_strcasecmp(disposition, "attachment") == 0;
}

bool has_file_name(GMimeObject* part) {
    auto name = attachment_file_name(part, {});
    return name && !name->empty();
}

std::vector<GMimeObject*> children(GMimeMultipart* multipart) {
    std::vector<GMimeObject*> parts;
    int count = g_mime_multipart_get_count(multipart);
    for (int i = 0; i < count; ++i) parts.push_back(g_mime_multipart_get_part(multipart, i));
    return parts;
}

// text_body or html_body null means that list is closed for this branch.
void walk(const std::vector<GMimeObject*>& parts, const std::string& multipart_type, bool in_alternative,
          std::vector<GMimeObject*>* html_body, std::vector<GMimeObject*>* text_body,
          std::vector<GMimeObject*>& attachments, int depth) {
    // List sizes on entry, or SIZE_MAX for a closed list, let the end of an alternative tell which
    // lists it added to.
    std::size_t text_length = text_body ? text_body->size() : SIZE_MAX;
    std::size_t html_length = html_body ? html_body->size() : SIZE_MAX;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        GMimeObject* part = parts[i];
        if (GMIME_IS_MULTIPART(part)) {
            // A multipart at max_depth is skipped along with everything below it, so its leaves
            // reach no list.
            if (depth >= max_depth) continue;
            std::string subtype = multipart_subtype(part);
            walk(children(GMIME_MULTIPART(part)), subtype, in_alternative || subtype == "alternative", html_body,
                 text_body, attachments, depth + 1);
            continue;
        }
        bool plain = is_type(part, "text", "plain");
        bool html = is_type(part, "text", "html");
        bool media = is_inline_media(part);
        // A leaf counts as body only if all of these hold: it is not marked as an attachment, it
        // has a text or media type, and it is either first in its multipart or, outside
        // multipart/related, media or without a file name.
        bool body_like = !is_attachment_disposition(part) && (plain || html || media) &&
                         (i == 0 || (multipart_type != "related" && (media || !has_file_name(part))));
        if (!body_like) {
            attachments.push_back(part);
            continue;
        }
        // Directly inside an alternative, plain and HTML parts go only to their own list, and
        // media goes only to attachments.
        if (multipart_type == "alternative") {
            if (plain && text_body) text_body->push_back(part);
            else if (html && html_body) html_body->push_back(part);
            else if (!plain && !html) attachments.push_back(part);
            continue;
        }
        // Deeper below an alternative, a plain part closes the HTML list and an HTML part closes
        // the text list. This lasts only for the later parts of this call, since the pointers are
        // local copies.
        if (in_alternative) {
            if (plain) html_body = nullptr;
            if (html) text_body = nullptr;
        }
        if (text_body) text_body->push_back(part);
        if (html_body) html_body->push_back(part);
        // An inline picture or sound is listed as well, so the user can save it.
        if (media) attachments.push_back(part);
    }
    // If an alternative added parts to only one list, those parts are copied to the other, so
    // neither body misses this alternative's content.
    if (multipart_type == "alternative" && text_body && html_body) {
        if (text_length == text_body->size() && html_length != html_body->size()) {
            for (std::size_t i = html_length; i < html_body->size(); ++i) text_body->push_back((*html_body)[i]);
        }
        if (html_length == html_body->size() && text_length != text_body->size()) {
            for (std::size_t i = text_length; i < text_body->size(); ++i) html_body->push_back((*text_body)[i]);
        }
    }
}

}  // namespace

BodyParts classify_body_parts(GMimeMessage* message) {
    BodyParts parts;
    GMimeObject* root = g_mime_message_get_mime_part(message);
    if (!root) return parts;
    // The message body is read as the only part of an outer multipart/mixed.
    walk({root}, "mixed", false, &parts.html, &parts.text, parts.attachments, 0);
    return parts;
}

}  // namespace quibel::message::mime
