/*
 * Tests how raw mail is turned into ParsedMessage records: header decoding, the part tree, charset
 * conversion to UTF-8, embedding of cid images into the HTML, and the numbering of listed
 * attachments. find_attachment is checked against the same numbering, including parts that were
 * embedded and so are not listed. summarize_raw_message and build_message_summary combine a parse
 * with values the server supplies. Most inputs come from named fixture files; one helper builds a
 * message in place, and one test runs the parser on eight threads at once.
 */
#include "message/parse.h"

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "fixture.h"
#include "message/base64.h"

namespace quibel::message {
namespace {

using testing::fixture;

std::vector<std::string> emails(const std::vector<Contact>& contacts) {
    std::vector<std::string> out;
    for (const auto& c : contacts) out.push_back(c.name + " <" + c.email + ">");
    return out;
}

// Ids come back without angle brackets, the date is in milliseconds since the epoch, and the
// preview drops the text's final newline.
TEST(ParseHeaders, EncodedWordsGroupsAndIds) {
    ParsedMessage m = parse_raw_message(fixture("encoded_words.eml"));
    EXPECT_EQ(m.subject, "Café au lait and grße");
    EXPECT_EQ(m.from_name, "Jörg Müller");
    EXPECT_EQ(m.from_email, "joerg@example.org");
    EXPECT_EQ(emails(m.to), (std::vector<std::string>{" <ann@example.org>", " <bob@example.org>"}));
    EXPECT_EQ(emails(m.cc), (std::vector<std::string>{" <spaced@example.org>", "René <rene@example.org>"}));
    EXPECT_EQ(emails(m.reply_to), (std::vector<std::string>{" <helper@example.org>"}));
    EXPECT_TRUE(m.bcc.empty());
    EXPECT_EQ(m.message_id, "first.id@example.org");
    EXPECT_EQ(m.in_reply_to, "parent@example.org");
    EXPECT_EQ(m.references, (std::vector<std::string>{"root@example.org", "parent@example.org"}));
    EXPECT_EQ(m.date, 1704186900000);
    EXPECT_EQ(m.text, "Hello there.\n");
    EXPECT_EQ(m.preview, "Hello there.");
}

// A missing Subject gives the default text, while an empty Subject header stays empty.
TEST(ParseHeaders, MissingAndEmptySubject) {
    EXPECT_EQ(parse_raw_message("From: a@x\n\nbody\n").subject, "(No subject)");
    EXPECT_EQ(parse_raw_message(fixture("plain_crlf.eml")).subject, "");
}

// The inline image becomes a data URL, so no cid reference remains in the HTML.
TEST(ParseStructure, AlternativeInsideMixedWithInlineImageAndNamedFiles) {
    ParsedMessage m = parse_raw_message(fixture("mixed_alternative.eml"));
    EXPECT_EQ(m.text, "Look at the beach \u2600 photo.\n");
    ASSERT_TRUE(m.html);
    EXPECT_NE(m.html->find(R"(<img src="data:image/png;base64,iVBORw0KGgpwaXhlbHM=">)"), std::string::npos)
        << *m.html;
    EXPECT_EQ(m.html->find("cid:"), std::string::npos);
    EXPECT_EQ(m.preview, "Look at the beach \u2600 photo.");
    EXPECT_EQ(m.date, 1704312000000);

    // The embedded image keeps its number; the others follow it.
    ASSERT_EQ(m.attachments.size(), 2u);
    // Indices come from each part's position, with the embedded image counted at 0. A part with no
    // name is called Attachment plus its index plus one, hence "Attachment 3".
    EXPECT_EQ(m.attachments[0], (AttachmentInfo{1, "Reisepläne 2024.pdf", "application/pdf", 13, false}));
    EXPECT_EQ(m.attachments[1], (AttachmentInfo{2, "Attachment 3", "application/octet-stream", 4, false}));
    EXPECT_TRUE(m.has_attachments);

    // The JSON keeps member order and uses the camel-case isInline key.
    EXPECT_EQ(nlohmann::ordered_json(m.attachments[0]).dump(),
              R"({"index":1,"name":"Reisepläne 2024.pdf","mime":"application/pdf","size":13,"isInline":false})");
}

// find_attachment counts embedded parts too, so index 0 is the image although it is not listed.
// The content it returns is the decoded bytes.
TEST(ParseStructure, AttachmentsAreFoundByTheirListedIndex) {
    std::string raw = fixture("mixed_alternative.eml");
    auto image = find_attachment(raw, 0);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->name, "Attachment 1");
    EXPECT_EQ(image->mime, "image/png");
    EXPECT_EQ(image->content, std::string("\x89PNG\r\n\x1a\npixels", 14));
    auto pdf = find_attachment(raw, 1);
    ASSERT_TRUE(pdf);
    EXPECT_EQ(pdf->content, "%PDF-1.4 tiny");
    // An index past the last part and an unreadable message both give nothing.
    EXPECT_FALSE(find_attachment(raw, 3));
    EXPECT_FALSE(find_attachment(fixture("unparseable.eml"), 0));
}

TEST(ParseStructure, ForwardedMessageInlineFilesAndRepeatedHeaders) {
    ParsedMessage m = parse_raw_message(fixture("forwarded.eml"));
    EXPECT_EQ(m.text, "See below.");
    EXPECT_EQ(m.to, (std::vector<Contact>{{"Second", "second@example.org"}}));  // the last To counts
    ASSERT_EQ(m.attachments.size(), 3u);
    const std::string inner = "From: original@example.org\nSubject: The original\n\nOriginal body.\n";
    // A forwarded message is listed with the size of its raw text and is returned as that text.
    EXPECT_EQ(m.attachments[0], (AttachmentInfo{0, "Attachment 1", "message/rfc822", inner.size(), false}));
    // A part with an inline disposition is still listed, marked isInline.
    EXPECT_EQ(m.attachments[1], (AttachmentInfo{1, "notes.txt", "text/plain", 11, true}));
    // An inline picture shown beside the text is still listed, or it could not be saved.
    EXPECT_EQ(m.attachments[2], (AttachmentInfo{2, "photo.jpg", "image/jpeg", 6, true}));
    EXPECT_EQ(find_attachment(fixture("forwarded.eml"), 0)->content, inner);
}

TEST(ParseBodies, CharsetsConvertToUtf8) {
    // Latin-1 labels are read as windows-1252, so 0x92 to 0x94 become curly quotes. Invalid UTF-8
    // and NUL become U+FFFD, and an unknown charset is read as UTF-8 with replacement. With no
    // charset, a lone 0xE9 still comes out as é.
    struct Case { const char* content_type; std::string body; const char* text; };
    const Case cases[] = {
        {"text/plain; charset=windows-1252", "\x80 caf\xe9", "€ café"},
        {"text/plain; charset=iso-8859-1", "I\x92m \x93here\x94 caf\xe9", "I’m “here” café"},
        {"text/plain; charset=\"ISO_8859-1\"", "\x85", "…"},
        {"text/plain; charset=latin1", "\x96", "–"},
        {"text/plain; charset=koi8-r", "\xf0\xd2\xc9\xd7\xc5\xd4", "Привет"},
        {"text/plain; charset=iso-2022-jp", "\x1b$B$3$s$K$A$O\x1b(B", "こんにちは"},
        {"text/plain; charset=utf-8", "bad \xff byte", "bad \xef\xbf\xbd byte"},
        {"text/plain; charset=x-no-such-charset", "caf\xc3\xa9 \xff", "café \xef\xbf\xbd"},
        {"text/plain", "undeclared caf\xe9", "undeclared café"},
        {"text/plain", std::string("nul\0byte", 8), "nul\xef\xbf\xbd" "byte"},
    };
    for (const auto& c : cases) {
        // The 8bit transfer encoding leaves the body bytes as written, so only charset conversion
        // acts on them.
        std::string raw = std::string("Subject: c\nContent-Type: ") + c.content_type +
                          "\nContent-Transfer-Encoding: 8bit\n\n" + c.body;
        EXPECT_EQ(parse_raw_message(raw).text, c.text) << c.content_type;
    }
}

TEST(ParseBodies, Latin1TextAndZoneOffset) {
    ParsedMessage m = parse_raw_message(fixture("latin1.eml"));
    EXPECT_EQ(m.subject, "Grüße");
    EXPECT_EQ(m.from_name, "Jürgen");
    EXPECT_EQ(m.text, "Viele Grüße aus Köln.\n");
    EXPECT_EQ(m.date, 1705294800000);  // 10:30 at +0530 is 05:00 UTC
}

// A text-only message gets generated HTML in which only < is escaped and CR LF becomes <br/>. The
// preview joins the lines with one space and trims the end.
TEST(ParseBodies, PlainTextOnlyIsWrappedAsHtml) {
    ParsedMessage m = parse_raw_message(fixture("plain_crlf.eml"));
    const std::string body = "First line with <tags> & \"quotes\" > here\r\nSecond line été 😀\r\n";
    EXPECT_EQ(m.text, body);
    EXPECT_EQ(m.html,
              "<html><body>First line with &lt;tags> & \"quotes\" > here<br/>Second line été 😀<br/>"
              "</body></html>");
    EXPECT_EQ(m.preview, "First line with <tags> & \"quotes\" > here Second line été 😀");
    // No Date header leaves the date empty.
    EXPECT_FALSE(m.date);
    EXPECT_FALSE(m.has_attachments);
}

// The text is derived from the HTML and keeps the no-break space.
TEST(ParseBodies, HtmlOnlyGivesItsTextAsBodyAndPreview) {
    ParsedMessage m = parse_raw_message(fixture("html_only.eml"));
    ASSERT_TRUE(m.html);
    EXPECT_EQ(m.text, "News\u00a0& views\n\nCafé line one\nline two\n\nLast!");
    // A no-break space is white space to the preview.
    EXPECT_EQ(m.preview, "News & views Café line one line two Last!");
    EXPECT_EQ(m.date, 1706774400000);
}

// Text of only white space does not count for the preview, which then comes from the HTML; with no
// HTML the preview is empty.
TEST(ParseBodies, WhiteSpaceTextFallsBackToHtmlForThePreview) {
    ParsedMessage m = parse_raw_message(fixture("whitespace_text.eml"));
    EXPECT_EQ(m.text, "   \t\n");
    EXPECT_EQ(m.preview, "Only the HTML speaks.");
    EXPECT_EQ(parse_raw_message("Subject: x\n\n \r\n\t\n").preview, "");
}

TEST(ParseImages, ContentIdMustEndWhereTheReferenceEnds) {
    ParsedMessage m = parse_raw_message(fixture("cid_references.eml"));
    ASSERT_TRUE(m.html);
    // img1 is not img10, and an empty id refers to nothing.
    EXPECT_NE(m.html->find(R"(<img src="cid:img10">)"), std::string::npos) << *m.html;
    EXPECT_NE(m.html->find(R"(<img src="cid:">)"), std::string::npos);
    EXPECT_NE(m.html->find("<img src='data:image/gif;base64,"), std::string::npos);
    // Images that were not embedded stay listed under their own numbers.
    ASSERT_EQ(m.attachments.size(), 2u);
    // Index 1 was embedded, so the listed images are numbered 0 and 2.
    EXPECT_EQ(m.attachments[0].index, 0u);
    EXPECT_EQ(m.attachments[0].name, "Attachment 1");
    EXPECT_EQ(m.attachments[0].mime, "image/gif");
    EXPECT_EQ(m.attachments[1].index, 2u);
}

// With no HTML there is nothing to embed into, so the image is listed. There is no text part, so
// the text is empty too.
TEST(ParseImages, ImageWithoutHtmlBodyStaysListed) {
    ParsedMessage m = parse_raw_message(fixture("image_only.eml"));
    EXPECT_FALSE(m.html);
    EXPECT_FALSE(m.text);
    ASSERT_EQ(m.attachments.size(), 1u);
    EXPECT_EQ(m.attachments[0], (AttachmentInfo{0, "Attachment 1", "image/gif", 11, false}));
}

// Builds a related message: HTML with the given number of cid:big references, then an image/bmp of
// that many x bytes, then a named CSV attachment. The image is written either as 8bit or as Base64
// lines of 76 characters.
std::string message_with_image(std::size_t image_bytes, int references, bool base64 = false) {
    std::string html;
    for (int i = 0; i < references; ++i) html += "<img src=\"cid:big\">";
    std::string image(image_bytes, 'x');
    std::string encoding = "8bit";
    if (base64) {
        std::string flat = base64_encode(image);
        image.clear();
        for (std::size_t at = 0; at < flat.size(); at += 76) image += flat.substr(at, 76) + "\r\n";
        // Drops the last CR LF so that the only break before the boundary is the one the boundary
        // owns.
        image.pop_back();
        image.pop_back();
        encoding = "base64";
    }
    return "From: a@x\nSubject: big\nMIME-Version: 1.0\n"
           "Content-Type: multipart/related; boundary=\"r\"\n\n"
           "--r\nContent-Type: text/html\n\n" + html + "\n"
           "--r\nContent-Type: image/bmp\nContent-ID: <big>\nContent-Transfer-Encoding: " + encoding + "\n\n" +
           image + "\n"
           "--r\nContent-Type: text/csv\nContent-Disposition: attachment; filename=after.csv\n\na,b\n"
           "--r--\n";
}

// An image of 1,200,000 decoded bytes is the largest that gets embedded, whichever transfer
// encoding carried it.
TEST(ParseImages, EmbeddingStopsAboveOneMillionTwoHundredThousandBytes) {
    for (bool base64 : {false, true}) {
        SCOPED_TRACE(base64 ? "base64" : "8bit");
        // The line break before the boundary belongs to the boundary, so the
        // image holds exactly the bytes written.
        ParsedMessage at_limit = parse_raw_message(message_with_image(1'200'000, 1, base64));
        ASSERT_TRUE(at_limit.html);
        EXPECT_EQ(at_limit.html->find("cid:big"), std::string::npos);
        // The image is all x bytes, so its data URL begins with the Base64 of three x bytes.
        EXPECT_NE(at_limit.html->find("data:image/bmp;base64,eHh4"), std::string::npos);
        ASSERT_EQ(at_limit.attachments.size(), 1u);
        // The embedded image keeps index 0, so the CSV is index 1.
        EXPECT_EQ(at_limit.attachments[0].index, 1u);
        EXPECT_EQ(at_limit.attachments[0].name, "after.csv");

        ParsedMessage over = parse_raw_message(message_with_image(1'200'001, 1, base64));
        EXPECT_NE(over.html->find("cid:big"), std::string::npos);
        ASSERT_EQ(over.attachments.size(), 2u);
        // One byte more and the reference stays: the image is listed with its full size, and
        // find_attachment still returns all of it.
        EXPECT_EQ(over.attachments[0], (AttachmentInfo{0, "Attachment 1", "image/bmp", 1'200'001, false}));
        EXPECT_EQ(over.attachments[1].index, 1u);
        EXPECT_EQ(find_attachment(message_with_image(1'200'001, 1, base64), 0)->content.size(), 1'200'001u);
    }
}

// Sixty data URLs of about 1.6 million characters each would exceed the 64 MiB cap. So the earlier
// references are embedded and the later ones stay as cid:big.
TEST(ParseImages, ManyReferencesToOneImageAreCapped) {
    ParsedMessage m = parse_raw_message(message_with_image(1'200'000, 60));
    ASSERT_TRUE(m.html);
    EXPECT_LE(m.html->size(), 64u * 1024 * 1024);
    EXPECT_NE(m.html->find("data:image/bmp;base64,"), std::string::npos);
    EXPECT_NE(m.html->find("cid:big"), std::string::npos);
    // It was embedded, so it is not listed.
    ASSERT_EQ(m.attachments.size(), 1u);
    EXPECT_EQ(m.attachments[0].name, "after.csv");
}

// Both the unparseable fixture and empty input give a record with only the default subject set.
TEST(ParseUnreadable, GivesTheEmptyRecord) {
    for (std::string raw : {fixture("unparseable.eml"), std::string()}) {
        ParsedMessage m = parse_raw_message(raw);
        EXPECT_EQ(m.subject, "(No subject)");
        EXPECT_TRUE(m.from_name.empty() && m.from_email.empty() && m.preview.empty());
        EXPECT_TRUE(m.to.empty() && m.cc.empty() && m.references.empty() && m.attachments.empty());
        EXPECT_FALSE(m.date || m.message_id || m.in_reply_to || m.text || m.html || m.has_attachments);
    }
}

TEST(Summaries, BuiltFromTheParsedMessageAndWhatTheServerKnows) {
    std::string raw = fixture("mixed_alternative.eml");
    // The arguments after the raw text are the uid, folder, server date, size, read flag and
    // starred flag.
    MessageSummary s = summarize_raw_message(raw, 42, "INBOX", 1000, 1234, true, false);
    EXPECT_EQ(s.uid, 42u);
    EXPECT_EQ(s.folder, "INBOX");
    EXPECT_EQ(s.subject, "Holiday photos");
    EXPECT_EQ(s.from_name, "Ann Example");
    EXPECT_EQ(s.date, 1704312000000);
    EXPECT_EQ(s.internal_date, 1000);
    EXPECT_EQ(s.size, 1234u);
    EXPECT_TRUE(s.is_read && s.has_body && s.has_attachments);
    EXPECT_FALSE(s.is_starred);
    EXPECT_EQ(s.message_id, "holiday@example.org");

    // build_message_summary takes no flags, so the read flag is set by hand before comparing.
    MessageSummary built = build_message_summary(parse_raw_message(raw), 42, "INBOX", 1000, 1234);
    built.is_read = true;
    EXPECT_EQ(built, s);

    // No valid date: the server's date stands in.
    EXPECT_EQ(summarize_raw_message(fixture("bad_date.eml"), 1, "f", 777, 9, false, false).date, 777);
    // A message with no Date header also takes the server's date.
    EXPECT_EQ(summarize_raw_message(fixture("plain_crlf.eml"), 1, "f", 778, 9, false, false).date, 778);
    // has_body is true even for an unreadable message, and the starred flag comes from the
    // argument.
    MessageSummary unreadable = summarize_raw_message(fixture("unparseable.eml"), 1, "f", 5, 9, false, true);
    EXPECT_EQ(unreadable.subject, "(No subject)");
    EXPECT_TRUE(unreadable.has_body && unreadable.is_starred);
}

// An image that no HTML refers to stays listed, and so counts as an attachment.
TEST(Summaries, UnreferencedImageCountsAsAttachment) {
    EXPECT_TRUE(summarize_raw_message(fixture("cid_references.eml"), 1, "f", 0, 0, false, false).has_attachments);
    std::string referenced_only = message_with_image(10, 1);
    // Removing the CSV part leaves only the embedded image, which does not count as an attachment.
    referenced_only.erase(referenced_only.find("--r\nContent-Type: text/csv"),
                          referenced_only.find("--r--") - referenced_only.find("--r\nContent-Type: text/csv"));
    EXPECT_FALSE(summarize_raw_message(referenced_only, 1, "f", 0, 0, false, false).has_attachments);
    EXPECT_FALSE(parse_raw_message(referenced_only).has_attachments);
}

TEST(ParseThreads, FirstUseFromManyThreadsAtOnceGivesTheSameRecords) {
    // Run as its own process, so this is the first use of the parser here.
    const std::string raw = fixture("mixed_alternative.eml");
    const std::string html = fixture("html_only.eml");
    std::vector<ParsedMessage> results(8);
    std::vector<std::string> texts(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < results.size(); ++i) {
        // Each thread writes only its own slot of results and texts; both vectors are sized before
        // the threads start and never grow.
        threads.emplace_back([&, i] {
            results[i] = parse_raw_message(raw);
            texts[i] = parse_raw_message(html).text.value_or("");
        });
    }
    for (auto& thread : threads) thread.join();
    // The parse after the joins is the reference that every thread's record must match.
    ParsedMessage expected = parse_raw_message(raw);
    for (std::size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i].html, expected.html);
        EXPECT_EQ(results[i].attachments, expected.attachments);
        EXPECT_EQ(texts[i], texts[0]);
    }
    EXPECT_FALSE(texts[0].empty());
}

}  // namespace
}  // namespace quibel::message
