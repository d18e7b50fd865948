// Which parts reach the user, and how: every part of the text-body and
// HTML-body lists in order, unreadable types as plain text, and attached
// messages as their own bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "message/parse.h"

namespace quibel::message {
namespace {

// Builds a whole message whose top level is multipart/<type> with boundary b. Each part brings its
// own header lines and blank line, or only a leading CRLF when it has none. The CRLF after each
// part belongs to the next delimiter, so a body such as "First part." ends without a line break.
std::string multipart(const std::string& type, const std::vector<std::string>& parts) {
    std::string raw = "From: a@example.org\r\nSubject: parts\r\nMIME-Version: 1.0\r\nContent-Type: multipart/" +
                      type + "; boundary=\"b\"\r\n\r\n";
    for (const std::string& part : parts) raw += "--b\r\n" + part + "\r\n";
    return raw + "--b--\r\n";
}

// Header blocks that end in their blank line, so a test appends the body straight after them.
const std::string kPlain = "Content-Type: text/plain; charset=utf-8\r\n\r\n";
const std::string kHtml = "Content-Type: text/html; charset=utf-8\r\n\r\n";
// Eight Base64 characters with two padding signs decode to 4 bytes, the size the attachment check
// below expects.
const std::string kPicture =
    "Content-Type: image/png\r\nContent-Disposition: inline\r\nContent-Transfer-Encoding: base64\r\n\r\niVBORw==";

TEST(BodyParts, EveryBodyPartIsShownInOrder) {
    // Each case gives the joined plain text, the joined HTML and how many attachments the message
    // is expected to list.
    struct Case {
        const char* label;
        std::string raw;
        std::string text;
        std::string html;
        std::size_t attachments;
    };
    // A nested alternative under its own boundary a, so its delimiters cannot be taken for the
    // outer b.
    const std::string alternative =
        "Content-Type: multipart/alternative; boundary=\"a\"\r\n\r\n--a\r\n" + kPlain + "Hello\r\n--a\r\n"
        "Content-Type: text/html; charset=utf-8\r\n\r\n<p>Hello</p>\r\n--a--\r\n";
    // An unclosed quote in the first HTML part would take in the picture's own markup.
    const std::string broken =
        "Content-Type: multipart/alternative; boundary=\"a\"\r\n\r\n--a\r\n" + kPlain + "\r\n--a\r\n"
        "Content-Type: multipart/mixed; boundary=\"m\"\r\n\r\n--m\r\n" + kHtml + "<p title=\"open\r\n--m\r\n" +
        kPicture + "\r\n--m\r\n" + kHtml + "\">Hidden</p><p>Shown</p>\r\n--m--\r\n--a--\r\n";
    // Expected texts join body parts with a blank line, while in the HTML each plain part gets its
    // own html/body wrapper, where a kept line break shows as <br/>. In the first case kPlain
    // loses its last two characters, the blank line, so Content-Disposition joins the same header
    // block.
    const Case cases[] = {
        {"a second inline text part",
         multipart("mixed", {kPlain + "First part.", kPlain.substr(0, kPlain.size() - 2) +
                                                         "Content-Disposition: inline\r\n\r\nSecond part.\r\n"}),
         "First part.\n\nSecond part.\r\n",
         "<html><body>First part.</body></html><html><body>Second part.<br/></body></html>", 0},
        {"a list's footer after an alternative", multipart("mixed", {alternative, kPlain + "-- footer"}),
         "Hello\n\n-- footer", "<p>Hello</p><html><body>-- footer</body></html>", 0},
        {"text, picture, text", multipart("mixed", {kPlain + "Before", kPicture, kPlain + "After"}),
         "Before\n\nAfter",
         "<html><body>Before</body></html><img src=\"data:image/png;base64,iVBORw==\"><html><body>After</body></html>", 1},
        {"a picture after the text stays an attachment", multipart("mixed", {kPlain + "Only text", kPicture}),
         "Only text", "<html><body>Only text</body></html>", 1},
        {"an empty text beside broken HTML around a picture", multipart("mixed", {broken}), "",
         "<p title=\"open<img src=\"data:image/png;base64,iVBORw==\">\">Hidden</p><p>Shown</p>", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ParsedMessage m = parse_raw_message(c.raw);
        EXPECT_EQ(m.text, c.text);
        EXPECT_EQ(m.html, c.html);
        EXPECT_EQ(m.attachments.size(), c.attachments);
        // summarize_raw_message must agree with parse_raw_message on the preview for every case.
        EXPECT_EQ(summarize_raw_message(c.raw, 1, "INBOX", 0, 0, false, false).preview, m.preview);
    }
    // Text, picture, text: the preview joins the two texts with one space and leaves the picture
    // out.
    ParsedMessage pictured = parse_raw_message(cases[2].raw);
    EXPECT_EQ(pictured.preview, "Before After");
    // Index 0, a generated name because the part has no filename, the type, the decoded size of 4
    // bytes, and a flag that is true for this inline picture and false for the notes.txt
    // attachment in the next test.
    EXPECT_EQ(pictured.attachments[0], (AttachmentInfo{0, "Attachment 1", "image/png", 4, true}));
    // The preview reads the letter's own markup, as it was before pictures were set in.
    EXPECT_EQ(parse_raw_message(cases[4].raw).preview, "Hidden Shown");
}

// A Content-Type with no usable subtype must not make the body an attachment: it reads as plain
// text, its final CRLF kept in the text and dropped from the preview.
TEST(BodyParts, ContentTypeWithoutSubtypeIsPlainText) {
    for (const char* type : {"text", "text/", ";;;", "/plain", "text; charset=utf-8"}) {
        SCOPED_TRACE(type);
        std::string raw = std::string("Subject: x\r\nMIME-Version: 1.0\r\nContent-Type: ") + type + "\r\n\r\nhello\r\n";
        ParsedMessage m = parse_raw_message(raw);
        EXPECT_EQ(m.text, "hello\r\n");
        EXPECT_TRUE(m.attachments.empty());
        EXPECT_EQ(m.preview, "hello");
    }
    // A part typed only as text, with an attachment disposition, is listed under its file name as
    // text/plain with the 5 bytes of "notes".
    ParsedMessage listed = parse_raw_message(
        multipart("mixed", {kPlain + "body", "Content-Type: text\r\n"
                                             "Content-Disposition: attachment; filename=notes.txt\r\n\r\nnotes"}));
    ASSERT_EQ(listed.attachments.size(), 1u);
    EXPECT_EQ(listed.attachments[0], (AttachmentInfo{0, "notes.txt", "text/plain", 5, false}));
    EXPECT_EQ(parse_raw_message(multipart("mixed", {kPlain + "a", "Content-Type: application/octet-stream\r\n\r\nz"}))
                  .attachments[0].mime, "application/octet-stream");
}

// Each attached message must come back from find_attachment byte for byte: folded headers,
// trailing blanks and bare LF line ends all stay as sent.
TEST(BodyParts, AttachedMessagesAreTheirOwnBytes) {
    const std::string inner_multipart =
        "From: Inner <inner@example.org>\r\nSubject: a subject\r\n folded on two lines\r\n"
        "Content-Type: multipart/mixed; boundary=\"bb\"\r\n\r\n--bb\r\n\r\ntrailing blanks  \r\n--bb--\r\n";
    const std::string inner_lf = "From: lf@example.org\nSubject: bare line ends\n\nkept as sent\n";
    struct Case {
        const char* label;
        std::string raw;
        std::size_t position;  // in the attachment list
        std::string bytes;
    };
    // In a digest a part without headers counts as message/rfc822, so the second part sits at
    // position 1; a top-level message/rfc822 body is itself the one attachment.
    const Case cases[] = {
        {"forwarded with its own multipart",
         multipart("mixed", {kPlain + "See attached.", "Content-Type: message/rfc822\r\n\r\n" + inner_multipart}), 0,
         inner_multipart},
        {"bare line ends inside CR LF", multipart("mixed", {kPlain + "x", "Content-Type: message/rfc822\r\n\r\n" + inner_lf}),
         0, inner_lf},
        {"a digest's part without headers", multipart("digest", {"\r\n" + inner_lf, "\r\n" + inner_multipart}), 1,
         inner_multipart},
        {"the whole body", "Subject: x\r\nMIME-Version: 1.0\r\nContent-Type: message/rfc822\r\n\r\n" + inner_lf, 0,
         inner_lf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ParsedMessage m = parse_raw_message(c.raw);
        ASSERT_GT(m.attachments.size(), c.position);
        const AttachmentInfo& info = m.attachments[c.position];
        EXPECT_EQ(info.mime, "message/rfc822");
        EXPECT_EQ(info.size, c.bytes.size());
        auto found = find_attachment(c.raw, info.index);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->content, c.bytes);
        EXPECT_EQ(found->mime, "message/rfc822");
    }
}

// The "1." inside the <![if]> markers stays in the text, while the commented mso block and its "o"
// drop out; the preview joins both paragraphs with one space.
TEST(BodyParts, OutlookConditionalCommentsStayOutOfThePreview) {
    std::string raw = "Subject: x\r\nMIME-Version: 1.0\r\nContent-Type: text/html\r\n\r\n"
                      "<html><body><p><![if !supportLists]>1.<![endif]> Agenda</p>"
                      "<![if !vml]><img src=\"cid:x\"><![endif]><!--[if gte mso 9]><xml>o</xml><![endif]-->"
                      "<p>Notes</p></body></html>\r\n";
    ParsedMessage m = parse_raw_message(raw);
    EXPECT_EQ(m.text, "1. Agenda\n\nNotes");
    EXPECT_EQ(m.preview, "1. Agenda Notes");
}

}  // namespace
}  // namespace quibel::message
