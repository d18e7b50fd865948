// The built bytes read back with a real MIME parser: header order, the tree,
// file names and contents, and nothing a hostile subject or id could inject.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "message/mime_encoding.h"
#include "message/outgoing.h"
#include "parsed_message.h"

namespace quibel::message {
namespace {

using Parsed = testing::ParsedMessage;
// These point to static members of the parser helper, so the tests can call them like free
// functions.
constexpr auto header_names = &testing::ParsedMessage::header_names;
constexpr auto type_of = &testing::ParsedMessage::type_of;
constexpr auto decoded_content = &testing::ParsedMessage::decoded_content;

// Keeps everything up to and including the CR LF that ends the last header, dropping the blank
// line and the body.
std::string header_block(const std::string& formatted) { return formatted.substr(0, formatted.find("\r\n\r\n") + 2); }

// Lines of the raw message with CR LF removed; fails on a bare CR or LF.
std::vector<std::string> lines_of(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // A trailing CR LF adds no empty last line, because the loop ends once start passes the size.
    // Any CR or LF left inside a piece is a bare one and fails the check, but splitting goes on.
    while (start < bytes.size()) {
        std::size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos) end = bytes.size();
        std::string line = bytes.substr(start, end - start);
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "bare line break in: " << line;
        lines.push_back(line);
        start = end + 2;
    }
    return lines;
}

// One draft exercises most of the builder: two addresses in one To string, a quoted name holding a
// comma, a Bcc, and a subject with outer blanks and non-ASCII letters. The text also has a line
// far over 78 characters and lines that are just a dot or start with two dashes.
TEST(OutgoingStructure, MixedHoldsAlternativeThenAttachmentsInOrder) {
    ComposeDraft draft;
    draft.to = {"Ann Example <ann@example.org>, bob@example.org"};
    draft.cc = {"\"Doe, Jane\" <jane@example.org>"};
    draft.bcc = {"secret@example.org"};
    draft.subject = "  Grüße aus Köln  ";
    draft.text = "Line one\nLine two with a very long tail " + std::string(120, 'z') + "\n.\n--dash start";
    draft.html = "<p>Grüße</p>";
    draft.in_reply_to = "parent@example.org";
    draft.references = {"<root@example.org>", "parent@example.org"};
    std::string binary;
    // Since 7 is odd, i * 7 steps through all 256 byte values, so the PDF holds every byte
    // including NUL, CR and LF.
    for (int i = 0; i < 3000; ++i) binary += static_cast<char>(i * 7);
    // A mixed-case type is expected back in lower case, and a type with no slash is expected back
    // as application/octet-stream.
    draft.attachments = {{"report.pdf", "Application/PDF", base64_encode(binary)},
                         {"notes \"v2\".txt", "no media type", base64_encode("plain notes\n")}};

    auto built = build_outgoing_message({"me@example.org", "Mé Sender"}, draft);
    ASSERT_TRUE(built.ok()) << built.error().text;
    Parsed parsed(built->formatted);
    ASSERT_NE(parsed.message(), nullptr);

    // The header order is fixed; neither Bcc nor Message-ID is written.
    EXPECT_EQ(header_names(GMIME_OBJECT(parsed.message())),
              (std::vector<std::string>{"From", "Subject", "Date", "To", "Cc", "In-Reply-To", "References",
                                        "MIME-Version"}));
    // The parser files Content-Type under the body; on the wire it closes the header block.
    EXPECT_NE(built->formatted.find("\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed;\r\n boundary="),
              std::string::npos);
    // Outer blanks and non-ASCII letters survive the encode and decode round trip.
    EXPECT_STREQ(g_mime_message_get_subject(parsed.message()), "  Grüße aus Köln  ");
    InternetAddressList* from = g_mime_message_get_from(parsed.message());
    ASSERT_EQ(internet_address_list_length(from), 1);
    EXPECT_STREQ(internet_address_get_name(internet_address_list_get_address(from, 0)), "Mé Sender");
    InternetAddressList* cc = g_mime_message_get_cc(parsed.message());
    ASSERT_EQ(internet_address_list_length(cc), 1);
    EXPECT_STREQ(internet_address_get_name(internet_address_list_get_address(cc, 0)), "Doe, Jane");
    EXPECT_EQ(internet_address_list_length(g_mime_message_get_to(parsed.message())), 2);
    // The bare parent id gains angle brackets, and the ids are joined by one space.
    EXPECT_EQ(g_mime_object_get_header(GMIME_OBJECT(parsed.message()), "References"),
              std::string("<root@example.org> <parent@example.org>"));

    // With attachments the root is mixed: the alternative body comes first, then the files in
    // draft order.
    GMimeObject* mixed = parsed.root();
    ASSERT_EQ(type_of(mixed), "multipart/mixed");
    ASSERT_EQ(g_mime_multipart_get_count(GMIME_MULTIPART(mixed)), 3);
    GMimeObject* alternative = g_mime_multipart_get_part(GMIME_MULTIPART(mixed), 0);
    ASSERT_EQ(type_of(alternative), "multipart/alternative");
    ASSERT_EQ(g_mime_multipart_get_count(GMIME_MULTIPART(alternative)), 2);
    GMimeObject* plain = g_mime_multipart_get_part(GMIME_MULTIPART(alternative), 0);
    GMimeObject* html = g_mime_multipart_get_part(GMIME_MULTIPART(alternative), 1);
    EXPECT_EQ(type_of(plain), "text/plain");
    EXPECT_EQ(type_of(html), "text/html");
    EXPECT_STREQ(g_mime_object_get_content_type_parameter(plain, "charset"), "utf-8");
    // Text line ends come back as CR LF. The long line, the lone dot and the dash line come back
    // unchanged, whatever encoding kept the wire lines short.
    EXPECT_EQ(decoded_content(plain), "Line one\r\nLine two with a very long tail " + std::string(120, 'z') +
                                          "\r\n.\r\n--dash start");
    EXPECT_EQ(decoded_content(html), "<p>Grüße</p>");

    GMimeObject* pdf = g_mime_multipart_get_part(GMIME_MULTIPART(mixed), 1);
    GMimeObject* notes = g_mime_multipart_get_part(GMIME_MULTIPART(mixed), 2);
    EXPECT_EQ(type_of(pdf), "application/pdf");
    EXPECT_EQ(type_of(notes), "application/octet-stream");
    EXPECT_STREQ(g_mime_object_get_disposition(pdf), "attachment");
    EXPECT_STREQ(g_mime_part_get_filename(GMIME_PART(pdf)), "report.pdf");
    EXPECT_STREQ(g_mime_part_get_filename(GMIME_PART(notes)), "notes \"v2\".txt");
    EXPECT_EQ(decoded_content(pdf), binary);
    EXPECT_EQ(decoded_content(notes), "plain notes\n");

    // The Bcc address must appear nowhere in the bytes, not only outside the headers.
    std::string headers = header_block(built->formatted);
    EXPECT_EQ(headers.find("Bcc"), std::string::npos);
    EXPECT_EQ(headers.find("Message-ID"), std::string::npos);
    EXPECT_EQ(built->formatted.find("secret@example.org"), std::string::npos);
    // The quotes in the file name are backslash-escaped inside the quoted filename parameter.
    EXPECT_NE(built->formatted.find("filename=\"notes \\\"v2\\\".txt\""), std::string::npos);
    // Every physical line stays within 78 characters, including body lines and Base64 lines.
    for (const std::string& line : lines_of(built->formatted)) EXPECT_LE(line.size(), 78u) << line;
}

// Text alone still gives two alternatives, so the builder derives the HTML part from the text.
TEST(OutgoingStructure, NoAttachmentsGivesAlternativeAtTheTop) {
    ComposeDraft draft;
    draft.to = {"a@example.org"};
    draft.text = "hi";
    auto built = build_outgoing_message({"me@example.org", ""}, draft);
    ASSERT_TRUE(built.ok());
    // rfind at position 0 tests that the message starts with From; with an empty name the header
    // holds the bare address.
    EXPECT_EQ(built->formatted.rfind("From: me@example.org\r\n", 0), 0u);
    Parsed parsed(built->formatted);
    EXPECT_EQ(type_of(parsed.root()), "multipart/alternative");
    EXPECT_EQ(g_mime_multipart_get_count(GMIME_MULTIPART(parsed.root())), 2);
}

TEST(OutgoingStructure, FileNamesFollowTheirRule) {
    struct Case {
        std::string name;
        std::string raw;  // expected in the Content-Disposition text, folding removed
    };
    // This name runs well past one header line of ASCII, so it must be split into numbered
    // filename sections.
    std::string long_ascii = "quarterly report for the board of directors, final version, " + std::string(40, 'x') + ".pdf";
    // Short ASCII names stay one quoted parameter with quotes and backslashes escaped. Long ASCII
    // names use numbered sections without a charset. Non-ASCII or control characters switch to
    // percent-encoded UTF-8 sections, which turns CR LF into %0D%0A, so no Bcc line can form.
    std::vector<Case> cases = {
        {"short.pdf", "attachment; filename=\"short.pdf\""},
        {"back\\slash \"quote\".txt", "filename=\"back\\\\slash \\\"quote\\\".txt\""},
        {long_ascii, "filename*0=\"quarterly report"},
        {"été.txt", "filename*0*=utf-8''%C3%A9t%C3%A9.txt"},
        {"Résumé – " + std::string(60, 'n') + ".docx", "filename*1*="},
        {"evil\r\nBcc: x@example.org.txt", "filename*0*=utf-8''evil%0D%0ABcc%3A%20x%40example.org.txt"},
    };
    for (const Case& c : cases) {
        ComposeDraft draft;
        draft.to = {"a@example.org"};
        draft.attachments = {{c.name, "text/plain", base64_encode("x")}};
        auto built = build_outgoing_message({"me@example.org", ""}, draft);
        ASSERT_TRUE(built.ok()) << c.name;
        const std::string& bytes = built->formatted;
        std::size_t start = bytes.find("Content-Disposition:");
        ASSERT_NE(start, std::string::npos);
        // The slice ends at the CR LF before Content-Transfer-Encoding, so it relies on that
        // header following the disposition.
        std::string disposition = bytes.substr(start, bytes.find("\r\nContent-Transfer-Encoding", start) - start);
        for (const std::string& line : lines_of(disposition)) EXPECT_LE(line.size(), 76u) << c.name;
        std::string unfolded;
        // Only the CR LF pairs are removed; the blank that opens each continuation line stays in
        // the text.
        for (std::size_t i = 0; i < disposition.size(); ++i) {
            if (disposition.compare(i, 2, "\r\n") == 0) { ++i; continue; }
            unfolded += disposition[i];
        }
        EXPECT_NE(unfolded.find(c.raw), std::string::npos) << unfolded;
        for (const std::string& line : lines_of(bytes)) EXPECT_FALSE(line.starts_with("Bcc:")) << c.name;
        Parsed parsed(bytes);
        // Part 0 is the body, so the attachment is part 1. The parser must join and decode the
        // sections back to the exact name, control characters included.
        GMimeObject* part = g_mime_multipart_get_part(GMIME_MULTIPART(parsed.root()), 1);
        EXPECT_EQ(std::string(g_mime_part_get_filename(GMIME_PART(part))), c.name);
    }
}

// A line break inside a recipient name refuses the whole draft. The same break in the subject, the
// ids, the references or the sender name is accepted and flattened.
TEST(OutgoingStructure, HostileHeaderTextCannotAddHeaders) {
    ComposeDraft draft;
    draft.to = {"\"Eve\r\nBcc: x@example.org\" <eve@example.org>"};  // refused: control in a name
    EXPECT_FALSE(build_outgoing_message({"me@example.org", ""}, draft).ok());

    draft.to = {"a@example.org"};
    draft.subject = "Re: hi\r\nBcc: evil@example.org\x01";
    draft.in_reply_to = "<id@example.org>\r\nBcc: evil@example.org";
    draft.references = {"ref@example.org\nX-Evil: 1"};
    auto built = build_outgoing_message({"me@example.org", "Me\r\nX-Evil: 1"}, draft);
    ASSERT_TRUE(built.ok());
    // No header line may start a Bcc or X-Evil field, and no byte below 32 may remain once the
    // lines are split at CR LF.
    for (const std::string& line : lines_of(header_block(built->formatted))) {
        EXPECT_FALSE(line.starts_with("Bcc") || line.starts_with("X-Evil")) << line;
        for (unsigned char c : line) EXPECT_GE(c, 32) << line;
    }
    Parsed parsed(built->formatted);
    // The CR LF pair reads back as a single space, and the trailing control byte reads back as a
    // space.
    EXPECT_STREQ(g_mime_message_get_subject(parsed.message()), "Re: hi Bcc: evil@example.org ");
    EXPECT_EQ(g_mime_object_get_header(GMIME_OBJECT(parsed.message()), "Bcc"), nullptr);
}

TEST(OutgoingStructure, AttachmentTypesAreReadOrReplaced) {
    struct Case {
        std::string mime, type;
    };
    // Types are lowercased and lose their parameters. Empty text, a word with no slash, a value
    // carrying a line break and any multipart type all become application/octet-stream.
    std::vector<Case> cases = {{"image/PNG", "image/png"},
                               {"text/plain; charset=\"iso-8859-1\"", "text/plain"},
                               {"", "application/octet-stream"},
                               {"pdf", "application/octet-stream"},
                               {"text/plain\r\nBcc: x@example.org", "application/octet-stream"},
                               {"multipart/mixed", "application/octet-stream"}};
    for (const Case& c : cases) {
        ComposeDraft draft;
        draft.to = {"a@example.org"};
        draft.attachments = {{"f", c.mime, base64_encode("data")}};
        auto built = build_outgoing_message({"me@example.org", ""}, draft);
        ASSERT_TRUE(built.ok()) << c.mime;
        Parsed parsed(built->formatted);
        EXPECT_EQ(type_of(g_mime_multipart_get_part(GMIME_MULTIPART(parsed.root()), 1)), c.type) << c.mime;
    }
}

}  // namespace
}  // namespace quibel::message
