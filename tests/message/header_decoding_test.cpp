// Header text of received mail as the user reads it: encoded words read whole,
// raw eight-bit text in the charset the message declares for its text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "message/header_fields.h"
#include "message/parse.h"

namespace quibel::message {
namespace {

// Declares 8bit transfer encoding, so raw bytes in the subject stand as they are; the euc-kr case
// below passes a whole multipart body in through content_type.
std::string with_subject(const std::string& subject, const std::string& content_type = "text/plain") {
    return "From: a@example.org\r\nSubject: " + subject + "\r\nMIME-Version: 1.0\r\nContent-Type: " +
           content_type + "\r\nContent-Transfer-Encoding: 8bit\r\n\r\nbody\r\n";
}

TEST(HeaderDecoding, SubjectsReadWhole) {
    struct Case { const char* label; std::string raw; std::string subject; };
    // Adjacent encoded words are joined, with the blanks between them dropped, and their bytes are
    // decoded together, so a character split across two B or Q words comes out whole. Plain text
    // between words keeps its blanks, malformed words stay literal and the ends are trimmed.
    const Case cases[] = {
        {"padded first word", "=?utf-8?B?w6l0w6k=?= =?utf-8?B?IGhpdmVy?=", "été hiver"},
        {"character split across B words", "=?utf-8?B?Y2Fmww==?= =?utf-8?B?qSBub2ly?=", "café noir"},
        {"character split across Q words", "=?utf-8?Q?caf=C3?= =?UTF-8?Q?=A9?=", "café"},
        {"ISO-2022-JP in two words", "=?iso-2022-jp?B?GyRCRnxLXBsoQg==?= =?ISO-2022-JP?B?GyRCOGwbKEI=?=", "日本語"},
        {"Q words", "=?UTF-8?Q?Caf=C3=A9?= =?UTF-8?Q?_au_lait?= and =?ISO-8859-1?B?Z3LfZQ==?=", "Café au lait and grße"},
        {"folded between words", "=?utf-8?q?a?=\r\n =?utf-8?q?b?=", "ab"},
        {"text around words keeps its blanks", "Re: =?utf-8?q?caf=C3=A9?= ok", "Re: café ok"},
        {"two charsets side by side", "=?utf-8?q?caf=C3=A9?= =?iso-8859-1?q?_cr=E8me?=", "café crème"},
        {"Latin-1 means windows-1252", "=?iso-8859-1?q?I=92m_here?=", "I\u2019m here"},
        {"a language after the charset", "=?utf-8*en?q?hello?=", "hello"},
        {"an unknown charset holding UTF-8", "=?x-unknown?q?caf=C3=A9?=", "café"},
        {"not an encoded word", "=?utf-8?x?y?= 100% =?", "=?utf-8?x?y?= 100% =?"},
        {"raw UTF-8", "Grüße", "Grüße"},
        {"blanks at the ends", "   spaced out  ", "spaced out"},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_raw_message(with_subject(c.raw)).subject, c.subject) << c.label;
}

TEST(HeaderDecoding, RawEightBitTextTakesTheCharsetOfTheText) {
    struct Case { const char* label; std::string raw; std::string content_type; std::string subject; };
    // Raw subject bytes take the charset declared for the text, in a multipart that of the first
    // text part. With none declared, or UTF-8 declared over bytes that are not UTF-8, the lone
    // high byte still reads as é; bytes already valid as UTF-8 stay so whatever is declared.
    const Case cases[] = {
        {"koi8-r", "\xf0\xd2\xc9\xd7\xc5\xd4", "text/plain; charset=koi8-r", "Привет"},
        {"euc-kr in the first text part", "\xbe\xc8\xb3\xe7",
         "multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain; charset=euc-kr\r\n\r\nx\r\n--b--", "안녕"},
        {"none declared", "caf\xe9", "text/plain", "café"},
        {"UTF-8 declared", "caf\xe9", "text/plain; charset=utf-8", "café"},
        {"UTF-8 text stays", "caf\xc3\xa9", "text/plain; charset=koi8-r", "café"},
    };
    for (const Case& c : cases) {
        std::string raw = with_subject(c.raw, c.content_type);
        EXPECT_EQ(parse_raw_message(raw).subject, c.subject) << c.label;
        // read_header_block gets only the header block, which holds the charset only when the
        // message is not multipart.
        if (c.content_type.find("multipart") == std::string::npos) {
            auto block = read_header_block(raw.substr(0, raw.find("\r\n\r\n") + 4));
            ASSERT_TRUE(block) << c.label;
            EXPECT_EQ(block->subject, c.subject) << c.label;
        }
    }
}

TEST(HeaderDecoding, NamesInAddressLists) {
    // An encoded comma or quote must not split the list or end a name, a quoted encoded word is
    // still decoded, the folded To line continues, and the Reply-To group gives only its member,
    // whose raw name is read in the body's koi8-r.
    const std::string raw =
        "From: =?utf-8?B?w6l0w6k=?= =?utf-8?B?IGhpdmVy?= <ete@example.org>\r\n"
        "To: =?utf-8?q?Doe=2C_Jane?= <jane@example.org>, \"=?utf-8?q?Ren=C3=A9?=\" <rene@example.org>,\r\n"
        " =?utf-8?q?say_=22hi=22?= <q@example.org>, plain@example.org\r\n"
        "Cc: =?iso-2022-jp?B?GyRCRnxLXBsoQg==?= =?iso-2022-jp?B?GyRCOGwbKEI=?= <jp@example.org>\r\n"
        "Bcc: =?utf-8?B?Y2Fmww==?= =?utf-8?B?qSBub2ly?= <cafe@example.org>\r\n"
        "Reply-To: =?utf-8?q?L=C3=A9s_amis?=: \xf0\xd2\xc9\xd7\xc5\xd4 <ru@example.org>;\r\n"
        "Subject: names\r\nContent-Type: text/plain; charset=koi8-r\r\n\r\nbody\r\n";
    ParsedMessage m = parse_raw_message(raw);
    EXPECT_EQ(m.from_name, "été hiver");
    EXPECT_EQ(m.from_email, "ete@example.org");
    EXPECT_EQ(m.to, (std::vector<Contact>{{"Doe, Jane", "jane@example.org"}, {"René", "rene@example.org"},
                                          {"say \"hi\"", "q@example.org"}, {"", "plain@example.org"}}));
    EXPECT_EQ(m.cc, (std::vector<Contact>{{"日本語", "jp@example.org"}}));
    EXPECT_EQ(m.bcc, (std::vector<Contact>{{"café noir", "cafe@example.org"}}));
    EXPECT_EQ(m.reply_to, (std::vector<Contact>{{"Привет", "ru@example.org"}}));

    // The header block alone must give the same From name and To list as the full parse.
    auto block = read_header_block(raw.substr(0, raw.find("\r\n\r\n") + 4));
    ASSERT_TRUE(block);
    EXPECT_EQ(block->from_name, "été hiver");
    EXPECT_EQ(block->to, m.to);
    EXPECT_EQ(collect_addresses(std::string_view("=?utf-8?B?w6l0w6k=?= =?utf-8?B?IGhpdmVy?= <e@x>")),
              (std::vector<Contact>{{"été hiver", "e@x"}}));
}

TEST(HeaderDecoding, FileNamesInEncodedWords) {
    // The names come from a quoted pair of encoded words in a folded filename, an unquoted name
    // parameter of two touching encoded words, and an RFC 2231 filename* value; the text part is
    // no attachment, so indexes start at the first PDF.
    const std::string raw =
        "Subject: files\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
        "--b\r\nContent-Type: text/plain\r\n\r\nsee attached\r\n"
        "--b\r\nContent-Type: application/pdf\r\n"
        "Content-Disposition: attachment;\r\n filename=\"=?utf-8?B?w6l0w6k=?= =?utf-8?B?IGhpdmVyLnBkZg==?=\"\r\n\r\n%PDF\r\n"
        "--b\r\nContent-Type: application/pdf; name==?utf-8?B?Y2Fmww==?==?utf-8?B?qS5wZGY=?=\r\n\r\n%PDF\r\n"
        "--b\r\nContent-Type: text/csv\r\nContent-Disposition: attachment; filename*=utf-8''%C3%A9t%C3%A9.csv\r\n\r\na\r\n"
        "--b--\r\n";
    ParsedMessage m = parse_raw_message(raw);
    ASSERT_EQ(m.attachments.size(), 3u);
    EXPECT_EQ(m.attachments[0].name, "été hiver.pdf");
    EXPECT_EQ(m.attachments[1].name, "café.pdf");
    EXPECT_EQ(m.attachments[2].name, "été.csv");
    EXPECT_EQ(find_attachment(raw, 0)->name, "été hiver.pdf");
}

}  // namespace
}  // namespace quibel::message
