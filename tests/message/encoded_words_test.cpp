// Long non-ASCII subjects and names as we write them, read back by GMime,
// whose decoder drops the words after one that ends in Base64 padding.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "message/header_text.h"
#include "message/outgoing.h"
#include "parsed_message.h"

namespace quibel::message {
namespace {

// Zero or fewer times gives an empty string.
std::string repeated(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// Splits at each CRLF; a trailing CRLF adds no empty line, and text after the last CRLF still
// counts because min turns npos into the end of the string.
std::vector<std::string> lines_of(const std::string& bytes) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < bytes.size();) {
        std::size_t end = std::min(bytes.find("\r\n", start), bytes.size());
        lines.push_back(bytes.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// The field's value with folding removed.
std::string header_value(const std::string& formatted, const std::string& name) {
    // Only a field after the first line is found, since the search needs the CRLF before the name.
    std::size_t start = formatted.find("\r\n" + name + ": ");
    std::string value;
    // The 4 skips the leading CRLF plus the colon and space after the name.
    for (std::size_t at = start + name.size() + 4; at < formatted.size(); ++at) {
        // A CRLF followed by a space is a fold: the CRLF is dropped and the space kept, so "a\r\n
        // b" reads "a b"; any other CRLF ends the field.
        if (formatted.compare(at, 2, "\r\n") == 0) {
            if (at + 2 >= formatted.size() || formatted[at + 2] != ' ') break;
            ++at;
            continue;
        }
        value += formatted[at];
    }
    return value;
}

TEST(OutgoingEncodedWords, LongTextsReadBackWholeByGMime) {
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"Russian, 68 characters", "Отчёт о работе отдела продаж за третий квартал и планы на следующий"},
        {"one- and two-byte characters in turn", "a" + repeated("aé", 40)},
        {"four-byte characters", repeated("😀", 30)},
        {"three-byte characters", repeated("日本語", 20)},
        {"accents among ASCII", "Grüße aus Köln, München und Zürich – wir sehen uns am Freitag, oder?"},
        {"short", "été"},
    };
    // Each text is both the Subject and the To display name; GMime must read both back whole.
    for (const auto& [label, text] : cases) {
        SCOPED_TRACE(label);
        ComposeDraft draft;
        draft.to = {"\"" + text + "\" <ann@example.org>"};
        draft.subject = text;
        draft.text = "x";
        auto built = build_outgoing_message({"me@example.org", text}, draft);
        ASSERT_TRUE(built.ok()) << built.error().text;

        testing::ParsedMessage parsed(built->formatted);
        ASSERT_NE(parsed.message(), nullptr);
        EXPECT_STREQ(g_mime_message_get_subject(parsed.message()), text.c_str());
        InternetAddressList* to = g_mime_message_get_to(parsed.message());
        ASSERT_EQ(internet_address_list_length(to), 1);
        EXPECT_STREQ(internet_address_get_name(internet_address_list_get_address(to, 0)), text.c_str());
        // Even the short case must be sent as an encoded word, not raw UTF-8.
        EXPECT_NE(header_value(built->formatted, "Subject").find("=?utf-8?"), std::string::npos);
        // head runs up to the first blank line plus one CRLF, so lines_of sees header lines only,
        // and each line holding an encoded word must fit in 76 characters.
        std::string head = built->formatted.substr(0, built->formatted.find("\r\n\r\n") + 2);
        for (const std::string& line : lines_of(head)) {
            if (line.find("=?") != std::string::npos) EXPECT_LE(line.size(), 76u) << line;
        }
    }
}

// Each RFC 2231 piece decoded on its own, as strict readers do: whole characters only.
TEST(OutgoingEncodedWords, LongFileNamesSplitBetweenCharacters) {
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"Japanese", repeated("日本語の報告書", 8) + ".pdf"},
        {"Cyrillic", "Отчёт о работе отдела продаж за третий квартал и планы на следующий.docx"},
        {"mixed with four-byte characters", repeated("Q3 résumé 😀 итог 表 ", 5) + ".txt"},
    };
    for (const auto& [label, name] : cases) {
        SCOPED_TRACE(label);
        ComposeDraft draft;
        draft.to = {"ann@example.org"};
        draft.text = "x";
        draft.attachments = {{name, "application/octet-stream", "eA=="}};
        auto built = build_outgoing_message({"me@example.org", ""}, draft);
        ASSERT_TRUE(built.ok()) << built.error().text;

        testing::ParsedMessage parsed(built->formatted);
        ASSERT_NE(parsed.message(), nullptr);
        GMimeObject* attachment = parsed.part(parsed.root(), 1);
        EXPECT_STREQ(g_mime_part_get_filename(GMIME_PART(attachment)), name.c_str());

        // The name must need more than one RFC 2231 piece, or the split between characters would
        // go untested.
        std::vector<std::string> pieces = filename_parameter(name, 0);
        ASSERT_GT(pieces.size(), 1u);
        for (const std::string& piece : pieces) {
            EXPECT_LE(piece.size() + 2, 76u) << piece;
            // Takes the value after the first "=", drops a leading utf-8'' prefix and
            // percent-decodes the rest: %C3 becomes byte 0xC3, and i skips its two hex digits.
            std::string value = piece.substr(piece.find('=') + 1);
            if (value.starts_with("utf-8''")) value = value.substr(7);
            std::string bytes;
            for (std::size_t i = 0; i < value.size(); ++i) {
                if (value[i] == '%') {
                    bytes += static_cast<char>(std::stoi(value.substr(i + 1, 2), nullptr, 16));
                    i += 2;
                } else {
                    bytes += value[i];
                }
            }
            // Each piece must be valid UTF-8 on its own, so no multi-byte character is split
            // across two pieces.
            EXPECT_TRUE(g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr)) << piece;
        }
    }
}

TEST(OutgoingEncodedWords, OnlyTheLastWordEndsInPadding) {
    for (const std::string& text : {std::string("Отчёт о работе отдела продаж за третий квартал и планы"),
                                    "a" + repeated("aé", 40), repeated("😀", 30)}) {
        std::vector<std::string> words = encoded_words(text);
        ASSERT_GT(words.size(), 1u) << text;
        // Each word fits the 75 characters RFC 2047 allows. A word that is not the last must hold
        // no "=?=", that is no Base64 padding before its closing "?=": 3n bytes encode to 4n
        // characters without padding.
        for (std::size_t i = 0; i < words.size(); ++i) {
            EXPECT_LE(words[i].size(), 75u) << words[i];
            if (i + 1 < words.size()) EXPECT_EQ(words[i].find("=?="), std::string::npos) << words[i];
        }
    }
}

}  // namespace
}  // namespace quibel::message
