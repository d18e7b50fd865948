// Checks of a draft, in the order the user meets them, and the values the
// builder chooses (recipients, bodies, subject, ids).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "message/mime_encoding.h"
#include "message/outgoing.h"

namespace quibel::message {
namespace {

// The name's outer blanks are expected to be trimmed in the built From.
const SenderIdentity kSender{"me@example.org", "  Me Myself "};

// The text is set so that a draft fails only for the reason a test gives it.
ComposeDraft draft_to(std::vector<std::string> to) {
    ComposeDraft draft;
    draft.to = std::move(to);
    draft.text = "Hello";
    return draft;
}

std::vector<std::string> numbered_addresses(int count, const std::string& prefix) {
    std::vector<std::string> list;
    for (int i = 0; i < count; ++i) list.push_back(prefix + std::to_string(i) + "@example.org");
    return list;
}

std::string header_block(const std::string& formatted) { return formatted.substr(0, formatted.find("\r\n\r\n") + 2); }

// Each draft breaks one rule while also failing a later check, so the sentence shows which check
// comes first.
TEST(OutgoingChecks, RefusalsComeInTheirOrderWithTheirSentences) {
    struct Case {
        const char* what;
        SenderIdentity sender;
        ComposeDraft draft;
        std::string sentence;
    };
    ComposeDraft bad_recipient_and_none = draft_to({});
    bad_recipient_and_none.cc = {"Doe, Jane <jane@example.org>"};

    // 60 To and 41 Bcc are 101 distinct recipients.
    ComposeDraft too_many = draft_to(numbered_addresses(60, "to"));
    too_many.bcc = numbered_addresses(41, "bcc");

    ComposeDraft too_many_and_huge = too_many;
    // This draft also holds an attachment over every size limit, yet the recipient count is what
    // gets reported.
    too_many_and_huge.attachments.push_back({"big.bin", "application/octet-stream", std::string(47185921, 'A')});

    ComposeDraft total_too_large = draft_to({"a@example.org"});
    // The 11 characters plus 47,185,910 make 47,185,921, one over 45 MiB (47,185,920). The total
    // is checked on the raw text, before the invalid first file is decoded.
    total_too_large.attachments.push_back({"broken.bin", "", "not base64!"});
    total_too_large.attachments.push_back({"rest.bin", "", std::string(47185920 - 11 + 1, 'A')});

    ComposeDraft invalid_base64 = draft_to({"a@example.org"});
    // The first file decodes; the second has padding in the middle, and the sentence names that
    // file.
    invalid_base64.attachments.push_back({"ok.txt", "text/plain", base64_encode("fine")});
    invalid_base64.attachments.push_back({"broken.bin", "", "QUJD=A=="});

    ComposeDraft one_byte_over = draft_to({"a@example.org"});
    // 26,214,401 bytes is one over 25 MiB. Its Base64 is well under the total, so the per-file
    // limit is what trips.
    one_byte_over.attachments.push_back({"huge.iso", "", base64_encode(std::string(26214401, 'x'))});

    ComposeDraft overlong_id = draft_to({"a@example.org"});
    // A single 1,212-character token cannot be folded into any header line.
    overlong_id.in_reply_to = std::string(1200, 'i') + "@example.org";

    // The semicolon and CR LF cases show that the whole unsplit piece is quoted back exactly as
    // typed.
    std::vector<Case> cases = {
        {"account address", {"not an address", "Me"}, draft_to({"a@example.org"}),
         "The account email address is not valid. Update it in Settings."},
        {"unquoted name with a comma splits", kSender, bad_recipient_and_none,
         "\u201CDoe\u201D is not a valid email address."},
        {"semicolon does not separate", kSender, draft_to({"a@example.org; b@example.org"}),
         "\u201Ca@example.org; b@example.org\u201D is not a valid email address."},
        {"line break in an address", kSender, draft_to({"a@example.org\r\nRCPT TO:<x@y>"}),
         "\u201Ca@example.org\r\nRCPT TO:<x@y>\u201D is not a valid email address."},
        {"only empty pieces", kSender, draft_to({" , ,, "}), "Add at least one recipient before sending."},
        {"60 To and 41 Bcc", kSender, too_many,
         "That is more than 100 recipients. Please split it into smaller messages."},
        {"recipients before attachments", kSender, too_many_and_huge,
         "That is more than 100 recipients. Please split it into smaller messages."},
        {"total before any decoding", kSender, total_too_large,
         "Attachments are too large. Keep the total under 45 MB."},
        {"invalid Base64", kSender, invalid_base64, "Could not read the attachment \u201Cbroken.bin\u201D."},
        {"one byte over the limit", kSender, one_byte_over,
         "\u201Chuge.iso\u201D is larger than the 25 MB attachment limit."},
        {"a header the builder cannot fold", kSender, overlong_id,
         "Could not prepare the message: the In-Reply-To header holds a word longer than a line may be"},
    };
    for (const Case& c : cases) {
        auto built = build_outgoing_message(c.sender, c.draft);
        ASSERT_FALSE(built.ok()) << c.what;
        EXPECT_EQ(built.error().text, c.sentence) << c.what;
    }
}

// 60 To plus 40 Bcc is exactly 100. The Cc repeats to0 in another field, so it still counts and
// makes 101.
TEST(OutgoingChecks, LimitsAreInclusive) {
    ComposeDraft hundred = draft_to(numbered_addresses(60, "to"));
    hundred.bcc = numbered_addresses(40, "bcc");
    hundred.cc = {"TO0@example.org"};  // duplicates count once per field only: 101
    EXPECT_FALSE(build_outgoing_message(kSender, hundred).ok());
    hundred.cc.clear();
    // Within To the comparison ignores ASCII case, so this repeat is dropped and the count stays
    // 100.
    hundred.to.push_back("To0@Example.org");  // same address, other case: dropped
    auto built = build_outgoing_message(kSender, hundred);
    ASSERT_TRUE(built.ok()) << built.error().text;
    EXPECT_EQ(built->envelope.recipients.size(), 100u);

    // 26,214,400 decoded bytes are 34,952,536 Base64 characters; a second file fills the
    // total to exactly 47,185,920.
    ComposeDraft full = draft_to({"a@example.org"});
    // The Base64 of 26,214,400 bytes is 4 * ceil(26,214,400 / 3) = 34,952,536 characters, exactly
    // at the per-file limit.
    full.attachments.push_back({"exact.bin", "", base64_encode(std::string(26214400, 'x'))});
    std::size_t rest = 47185920 - full.attachments[0].data.size();
    // 47,185,920 - 34,952,536 = 12,233,384 characters of "A", a valid Base64 run, bring the total
    // exactly to the limit, which is accepted.
    full.attachments.push_back({"rest.bin", "", std::string(rest, 'A')});
    auto accepted = build_outgoing_message(kSender, full);
    ASSERT_TRUE(accepted.ok()) << accepted.error().text;
}

// Commas split and empty pieces are skipped. A repeat within one field keeps the first spelling
// and name. É and é are not folded together, so both école forms stay.
TEST(OutgoingRecipients, SplittingDuplicatesAndOrder) {
    struct Case {
        std::vector<std::string> field;
        std::vector<Mailbox> expected;
    };
    std::vector<Case> cases = {
        {{"a@example.org, b@example.org"}, {{"", "a@example.org"}, {"", "b@example.org"}}},
        {{"a@example.org,", ",,b@example.org,,"}, {{"", "a@example.org"}, {"", "b@example.org"}}},
        {{"Ann <ann@example.org>", "ANN@EXAMPLE.ORG"}, {{"Ann", "ann@example.org"}}},
        {{"\"Doe, Jane\" <jane@example.org>, Bob <bob@example.org>"},
         {{"Doe, Jane", "jane@example.org"}, {"Bob", "bob@example.org"}}},
        {{"<plain@example.org>", "Dr. Who <who@example.org>"},
         {{"", "plain@example.org"}, {"Dr. Who", "who@example.org"}}},
        {{"Ünïcødé Nâme <u@example.org>", "ÉCOLE@example.org", "école@example.org"},
         {{"Ünïcødé Nâme", "u@example.org"}, {"", "ÉCOLE@example.org"}}},
        {{"\"quoted \\\"name\\\" <x>\" <q@example.org>"}, {{"quoted \"name\" <x>", "q@example.org"}}},
    };
    for (const Case& c : cases) {
        auto parsed = parse_recipient_field(c.field);
        ASSERT_TRUE(parsed.ok()) << c.field[0] << ": " << parsed.error().text;
        EXPECT_EQ(*parsed, c.expected) << c.field[0];
    }

    // Refused inputs: no at sign, an empty local part or domain, a blank in the local part, an
    // unclosed bracket, and text after the bracket. Also refused: an embedded NUL (the length 14
    // keeps it), a double dot, and a colon after the name.
    for (const std::string& bad : std::vector<std::string>{"plain", "a@", "@b", "a b@example.org", "<a@example.org", "Name <a@b> x",
                            std::string("a@exa\0mple.org", 14), "a..b@example.org", "Bad: <a@example.org>"}) {
        EXPECT_FALSE(parse_recipient_field({bad}).ok()) << bad;
    }

    // Duplicates go within a field only; the envelope keeps To, Cc, Bcc order.
    ComposeDraft draft = draft_to({"x@example.org, y@example.org"});
    draft.cc = {"x@example.org, y@example.org"};
    draft.bcc = {"hidden@example.org"};
    auto built = build_outgoing_message(kSender, draft);
    ASSERT_TRUE(built.ok());
    EXPECT_EQ(built->to.size(), 2u);
    EXPECT_EQ(built->cc.size(), 2u);
    // The envelope sender is the account address, and recipients are not merged across To and Cc.
    EXPECT_EQ(built->envelope.sender, "me@example.org");
    EXPECT_EQ(built->envelope.recipients,
              (std::vector<std::string>{"x@example.org", "y@example.org", "x@example.org", "y@example.org",
                                        "hidden@example.org"}));
}

// Passing 0 as the time fixes the Date at the epoch.
TEST(OutgoingContent, BodiesSubjectAndIds) {
    struct Case {
        const char* what;
        ComposeDraft draft;
        std::string plain, html, subject;
        std::optional<std::string> in_reply_to, references;
    };
    // Blank HTML counts as absent, so the HTML is made from the text, and a blank subject becomes
    // the default.
    ComposeDraft text_only = draft_to({"a@example.org"});
    text_only.text = "1 < 2 & \"3\" > 'x'";
    text_only.html = " \n\t";
    text_only.subject = "   ";

    // Blank text is replaced by a fixed sentence. A non-blank subject keeps its outer blanks,
    // doubled brackets collapse to one pair, and blank references are dropped.
    ComposeDraft html_only = draft_to({"a@example.org"});
    html_only.text = "  ";
    html_only.html = "<p>Hi</p>";
    html_only.subject = "  spaced  ";
    html_only.in_reply_to = "<<abc@host>>";
    html_only.references = {"one@host", "  ", "<two@host>"};

    ComposeDraft bare_id = draft_to({"a@example.org"});
    bare_id.subject = "Re: hi";
    bare_id.in_reply_to = "  abc@host ";
    ComposeDraft blank_id = draft_to({"a@example.org"});
    blank_id.subject = "x";
    blank_id.in_reply_to = "  ";
    // Every reference is blank, empty, an empty bracket pair or a control character, so none
    // survive and no header is written.
    blank_id.references = {" ", "", "<>", "\x01"};

    std::vector<Case> cases = {
        {"html from text", text_only, "1 < 2 & \"3\" > 'x'",
         "<div style=\"white-space:pre-wrap\">1 &lt; 2 &amp; &quot;3&quot; &gt; 'x'</div>", "(No subject)",
         std::nullopt, std::nullopt},
        {"text from html", html_only, "This message contains HTML content.", "<p>Hi</p>", "  spaced  ",
         "<abc@host>", "<one@host> <two@host>"},
        {"bare id", bare_id, "Hello", "<div style=\"white-space:pre-wrap\">Hello</div>", "Re: hi", "<abc@host>",
         std::nullopt},
        {"blank ids", blank_id, "Hello", "<div style=\"white-space:pre-wrap\">Hello</div>", "x", std::nullopt,
         std::nullopt},
    };
    for (const Case& c : cases) {
        auto built = build_outgoing_message(kSender, c.draft, 0);
        ASSERT_TRUE(built.ok()) << c.what;
        EXPECT_EQ(built->subject, c.subject) << c.what;
        EXPECT_EQ(built->in_reply_to, c.in_reply_to) << c.what;
        EXPECT_EQ(built->references, c.references) << c.what;
        std::string headers = header_block(built->formatted);
        // The header appears exactly when the field has a value.
        EXPECT_EQ(headers.find("In-Reply-To:") != std::string::npos, c.in_reply_to.has_value()) << c.what;
        EXPECT_EQ(headers.find("References:") != std::string::npos, c.references.has_value()) << c.what;
        // The day of the month has no leading zero, and the zone is written as +0000.
        EXPECT_EQ(built->date, "Thu, 1 Jan 1970 00:00:00 +0000");
        EXPECT_EQ(built->from, (Mailbox{"Me Myself", "me@example.org"}));
    }
}

// Only &, <, > and the double quote are replaced. The apostrophe and é stay, and an existing
// entity is escaped again.
TEST(OutgoingContent, EscapeHtmlTouchesOnlyFourCharacters) {
    EXPECT_EQ(escape_html("&<>\"'é&amp;"), "&amp;&lt;&gt;&quot;'é&amp;amp;");
    // message_build_error prefixes its text with the same lead seen in the fold refusal above.
    EXPECT_EQ(message_build_error("no").text, "Could not prepare the message: no");
}

TEST(OutgoingContent, DateIsUtcWithPlusZero) {
    ComposeDraft draft = draft_to({"a@example.org"});
    auto built = build_outgoing_message(kSender, draft, 1797305545);  // 2026-12-15 03:32:25 UTC
    ASSERT_TRUE(built.ok());
    // The Date header is matched as a whole line, between CR LF pairs.
    EXPECT_NE(built->formatted.find("\r\nDate: Tue, 15 Dec 2026 03:32:25 +0000\r\n"), std::string::npos);
}

}  // namespace
}  // namespace quibel::message
