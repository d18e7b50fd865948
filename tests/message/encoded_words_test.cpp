// Long non-ASCII subjects and names as we write them, read back by GMime,
// whose decoder drops the words after one that ends in Base64 padding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "message/header_text.h"
#include "message/outgoing.h"
#include "parsed_message.h"

namespace quibel::message {
namespace {

std::string repeated(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// The field's value with folding removed.
std::string header_value(const std::string& formatted, const std::string& name) {
    std::size_t start = formatted.find("\r\n" + name + ": ");
    std::string value;
    for (std::size_t at = start + name.size() + 4; at < formatted.size(); ++at) {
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
    for (const auto& [label, text] : cases) {
        SCOPED_TRACE(label);
        ComposeDraft draft;
        draft.to = {"\"" + text + "\" <ann@example.org>"};
        draft.subject = text;
        draft.text = "x";
        auto built = build_outgoing_message({"me@example.org", ""}, draft);
        ASSERT_TRUE(built.ok()) << built.error().text;

        testing::ParsedMessage parsed(built->formatted);
        ASSERT_NE(parsed.message(), nullptr);
        EXPECT_STREQ(g_mime_message_get_subject(parsed.message()), text.c_str());
        InternetAddressList* to = g_mime_message_get_to(parsed.message());
        ASSERT_EQ(internet_address_list_length(to), 1);
        EXPECT_STREQ(internet_address_get_name(internet_address_list_get_address(to, 0)), text.c_str());
        EXPECT_NE(header_value(built->formatted, "Subject").find("=?utf-8?"), std::string::npos);
    }
}

TEST(OutgoingEncodedWords, OnlyTheLastWordEndsInPadding) {
    for (const std::string& text : {std::string("Отчёт о работе отдела продаж за третий квартал и планы"),
                                    "a" + repeated("aé", 40), repeated("😀", 30)}) {
        std::vector<std::string> words = encoded_words(text);
        ASSERT_GT(words.size(), 1u) << text;
        for (std::size_t i = 0; i < words.size(); ++i) {
            EXPECT_LE(words[i].size(), 75u) << words[i];
            if (i + 1 < words.size()) EXPECT_EQ(words[i].find("=?="), std::string::npos) << words[i];
        }
    }
}

}  // namespace
}  // namespace quibel::message
