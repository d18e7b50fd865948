// libFuzzer entry: raw message parsing, header blocks and the contact-list
// reader on arbitrary bytes. Besides crashes and sanitizer reports it traps
// when a result breaks a promise the callers rely on.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <glib.h>

#include "message/header_fields.h"
#include "message/parse.h"
#include "platform/text/utf8.h"
#include "store/records.h"

namespace {

using namespace quibel;

// Trapping aborts the process, so libFuzzer keeps the input as a crash whenever a promise fails.
void require(bool promise) {
    if (!promise) __builtin_trap();
}

bool valid_utf8(const std::string& text) {
    // With an explicit length g_utf8_validate rejects embedded NUL bytes, so a text holding a NUL
    // counts as invalid here.
    return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

// Every contact keeps a non-empty address and valid UTF-8 in both name and address.
void check_contacts(const std::vector<Contact>& contacts) {
    for (const auto& contact : contacts) {
        require(!contact.email.empty());
        require(valid_utf8(contact.name) && valid_utf8(contact.email));
    }
    // What the cache writes it must read back.
    require(read_contact_list(write_contact_list(contacts)) == contacts);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view raw(reinterpret_cast<const char*>(data), size);

    message::ParsedMessage parsed = message::parse_raw_message(raw);
    // The preview is capped at 220 Unicode scalars, counted by scalar_count rather than in bytes.
    require(text::scalar_count(parsed.preview) <= 220);
    require(valid_utf8(parsed.subject) && valid_utf8(parsed.preview));
    require(!parsed.text || valid_utf8(*parsed.text));
    require(!parsed.html || valid_utf8(*parsed.html));
    require(parsed.has_attachments == !parsed.attachments.empty());
    for (const auto* list : {&parsed.to, &parsed.cc, &parsed.bcc, &parsed.reply_to}) check_contacts(*list);

    // Attachment indices must rise strictly; the first is exempt from the check, so it may be 0.
    std::uint64_t previous = 0;
    for (std::size_t i = 0; i < parsed.attachments.size(); ++i) {
        const auto& attachment = parsed.attachments[i];
        require(i == 0 || attachment.index > previous);
        previous = attachment.index;
        // Each listed attachment must be found again in the raw bytes by its index, with the same
        // content size and MIME type.
        auto found = message::find_attachment(raw, attachment.index);
        require(found && found->content.size() == attachment.size && found->mime == attachment.mime);
    }

    // The summary path parses the same bytes and must agree with parse_raw_message on subject,
    // preview and the attachment flag.
    MessageSummary summary = message::summarize_raw_message(raw, 1, "INBOX", 0, size, false, false);
    require(summary.subject == parsed.subject && summary.preview == parsed.preview);
    require(summary.has_attachments == parsed.has_attachments);
    (void)compact_json(nlohmann::ordered_json(summary));

    (void)message::read_header_block(raw);
    (void)message::parse_date_millis(raw.substr(0, 200));
    (void)read_contact_list(raw);
    return 0;
}
