/*
 * Checks the header and text helpers of message parsing with tables of inputs and expected
 * outputs, each echoing its input on failure. Date values must become milliseconds since the Unix
 * epoch in UTC, or be refused, under every locale that quibel::testing::in_each_locale sets.
 * Address lists, angle brackets and bare header blocks must give contacts and list fields. HTML
 * and plain text must become readable text and a preview of at most 220 characters.
 */
#include "message/header_fields.h"

#include <gtest/gtest.h>

#include "message/html_text.h"
#include "platform/text/utf8.h"
#include "support/cpp/user_locales.h"

namespace quibel::message {
namespace {

TEST(DateHeader, AcceptsRealDatesInEveryCommonForm) {
    struct Case { const char* value; std::int64_t millis; };
    // 10:30 at +0530 and 00:00 at -0500 are both 05:00 UTC, and no zone, GMT or UT means UTC. A
    // zone name applies, so 05:00 EST lands five hours later. +2359 subtracts 23 h 59 min, one
    // second before the epoch gives -1000, and a two-digit year matches its four-digit form.
    const Case cases[] = {
        {"Mon, 15 Jan 2024 10:30:00 +0530", 1705294800000},
        {"15 Jan 2024 05:00:00 +0000", 1705294800000},
        {"Mon, 15 Jan 2024 00:00:00 -0500 (EST)", 1705294800000},
        {"Mon, 15 Jan 2024 05:00 GMT", 1705294800000},
        {"Mon, 15 Jan 2024 05:00:00 EST", 1705294800000 + 5 * 3600000},
        {"Mon, 15 Jan 2024 05:00:00", 1705294800000},
        {"monday, 15 january 2024 05:00:00 UT", 1705294800000},
        {"Mon Jan 15 05:00:00 2024", 1705294800000},
        {"15 Jan 24 05:00:00 +0000", 1705294800000},
        {"29 Feb 2024 00:00:00 +2359", 1709164800000 - (23 * 60 + 59) * 60000},
        {"31 Dec 1969 23:59:59 +0000", -1000},
        {"1 Jan 1970 00:00:00 +0000", 0},
        {"28 Jun 01 10:05:15 PM", 993765915000},
        {"Thu, 28 Jun 2001 10:05:15 pm +0200", 993765915000 - 2 * 3600000},
        {"28 Jun 2001 10:05PM +0000", 993765900000},
        {"28 Jun 2001 12:05:15 AM +0000", 993686715000},
        {"28 Jun 2001 12:05:15 PM +0000", 993729915000},
        {"28 Jun 2001 10:05:15 AM +0000", 993722715000},
        {"FRI, 29 JUN 2001 10:05:15 PM +0000", 993852315000},
        {"5 APRIL 2001 10:00:00 +0000", 986464800000},
    };
    // 12 AM is hour 0 and 12 PM is hour 12, 43,200,000 ms apart; each row runs under every locale,
    // so month and day names must not depend on it.
    quibel::testing::in_each_locale([&] {
        for (const auto& c : cases) EXPECT_EQ(parse_date_millis(c.value), c.millis) << c.value;
    });
}

TEST(DateHeader, RefusesImpossibleTimesAndZones) {
    // Hours past 23, minutes or seconds past 59, zones that are not four digits or whose minutes
    // pass 59, missing days, a missing time and twelve-hour hours outside 1 to 12 must all give an
    // empty result.
    const char* cases[] = {
        "Mon, 15 Jan 2024 24:00:00 +0000",  // hour 24
        "Mon, 15 Jan 2024 10:60:00 +0000",
        "Mon, 15 Jan 2024 10:00:60 +0000",  // leap second
        "Mon, 15 Jan 2024 10:00:00 +2400",
        "Mon, 15 Jan 2024 10:00:00 -2400",
        "Mon, 15 Jan 2024 10:00:00 +0160",
        "Mon, 15 Jan 2024 10:00:00 +05",
        "29 Feb 2023 10:00:00 +0000",
        "31 Apr 2024 10:00:00 +0000",
        "0 Jan 2024 10:00:00 +0000",
        "15 Foo 2024 10:00:00 +0000",
        "15 Jan 2024",
        "28 Jun 2001 13:05:15 PM +0000",  // no such twelve-hour time
        "28 Jun 2001 0:05:15 AM +0000",
        "yesterday",
        "",
    };
    for (const char* value : cases) EXPECT_FALSE(parse_date_millis(value)) << value;
}

TEST(AngleBrackets, StripsOnlyTheEnds) {
    // Whitespace and any run of < or > at either end go, so "<<>a<b>>" keeps only the inner "a<b".
    EXPECT_EQ(strip_angle_brackets("  <a@b>  "), "a@b");
    EXPECT_EQ(strip_angle_brackets("<<>a<b>>"), "a<b");
    EXPECT_EQ(strip_angle_brackets("<>"), "");
    EXPECT_EQ(strip_angle_brackets("plain"), "plain");
}

TEST(Preview, KeepsAtMost220CharactersOfJoinedWords) {
    // 600 characters of "a " cut at 220 end on a space, since each odd position holds one.
    std::string letters;
    for (int i = 0; i < 300; ++i) letters += "a ";
    std::string preview = preview_snippet(letters);
    EXPECT_EQ(preview.size(), 220u);
    EXPECT_EQ(preview.back(), ' ');  // the cut keeps a trailing space

    std::string long_word(5000, 'w');
    EXPECT_EQ(preview_snippet(long_word), std::string(220, 'w'));

    // The cut counts characters, not bytes: 220 two-byte é make 440 bytes.
    std::string accents;
    for (int i = 0; i < 300; ++i) accents += "é";
    EXPECT_EQ(text::scalar_count(preview_snippet(accents)), 220u);
    EXPECT_EQ(preview_snippet(accents).size(), 440u);

    // No-break, ideographic and line-separator spaces, tabs and line ends collapse to one space
    // and are trimmed at the ends.
    EXPECT_EQ(preview_snippet("\n  one\u00a0two\u3000\u2028three \t\r\n"), "one two three");
    EXPECT_EQ(preview_snippet(" \t\n"), "");
}

TEST(Addresses, RawValuesWithGroupsAndEncodedNames) {
    // The group gives its member without a name, the empty address <> is dropped and blanks around
    // spaced@x are trimmed.
    auto contacts = collect_addresses(std::string_view(
        "=?utf-8?q?Ren=C3=A9?= <r@x>, Team: a@x, \"No Address\" <>;, \r\n  spaced@x  "));
    ASSERT_EQ(contacts.size(), 3u);
    EXPECT_EQ(contacts[0], (Contact{"René", "r@x"}));
    EXPECT_EQ(contacts[1], (Contact{"", "a@x"}));
    EXPECT_EQ(contacts[2], (Contact{"", "spaced@x"}));
    EXPECT_TRUE(collect_addresses(std::nullopt).empty());
    EXPECT_TRUE(collect_addresses(std::string_view("not an address list ;;;")).size() <= 1);
}

TEST(HeaderBlocks, GiveWhatTheListShows) {
    // Of two From addresses the first is kept; a block with no Subject gets "(No subject)" and no
    // date or id, and an empty string gives no block.
    auto block = read_header_block(
        "Subject: =?utf-8?b?SGVsbG8=?=\r\nFrom: A <a@x>, b@x\r\nTo: c@x\r\n"
        "Date: Mon, 15 Jan 2024 10:30:00 +0530\r\nMessage-ID: <id@x>\r\n\r\n");
    ASSERT_TRUE(block);
    EXPECT_EQ(block->subject, "Hello");
    EXPECT_EQ(block->from_name, "A");
    EXPECT_EQ(block->from_email, "a@x");
    EXPECT_EQ(block->to, (std::vector<Contact>{{"", "c@x"}}));
    EXPECT_EQ(block->date, 1705294800000);
    EXPECT_EQ(block->message_id, "id@x");

    auto bare = read_header_block("X-Other: 1\r\n\r\n");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->subject, "(No subject)");
    EXPECT_FALSE(bare->date || bare->message_id);
    EXPECT_FALSE(read_header_block(""));
}

TEST(HtmlText, MarkupRemovedAndBreaksKept) {
    struct Case { const char* html; const char* text; };
    // Paragraphs end in a blank line, divs and table rows in one break, cells join with a space,
    // blanks collapse outside pre, and head, script and template content drops. <![if]> markers
    // vanish with their content kept, while a commented mso block drops whole.
    const Case cases[] = {
        {"<p>One</p><p>Two</p>", "One\n\nTwo"},
        {"a<br>b<br/><br>c", "a\nb\n\nc"},
        {"<div>x</div><div>y</div>", "x\ny"},
        {"<head><title>T</title><style>s{}</style></head><body>Body</body>", "Body"},
        {"<script>alert(1)</script>Shown<template>no</template>", "Shown"},
        {"&lt;tag&gt; &amp; &eacute; &#x1F600; &nbsp;.", "<tag> & é 😀 \u00a0."},
        {"  lots   of\n\n spaces  ", "lots of spaces"},
        {"<pre>keep  this\n  layout</pre>", "keep  this\n  layout"},
        {"<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>", "a b\nc"},
        {"<meta charset=\"iso-8859-1\">café", "café"},
        {"unclosed <b>bold <i>text", "unclosed bold text"},
        {"<![if !vml]><img src=\"x.png\"><![endif]>Dear Ann", "Dear Ann"},
        {"<p><![if !supportLists]>1.<![endif]> First</p>", "1. First"},
        {"<!--[if gte mso 9]><xml><o:Office>o</o:Office></xml><![endif]-->Hi", "Hi"},
        {"<!--[if !mso]><!-->Shown<!--<![endif]-->", "Shown"},
        {"<![ IF !vml ]>a<![ENDIF]>b", "ab"},
        // A comment's own "<![endif]" is no marker: it must not pair with the next real one.
        {"<head><!--[if gte mso 9]><xml>o</xml><![endif]--></head><body><![if !vml]><img><![endif]><p>Dear Ann</p>",
         "Dear Ann"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(html_to_text(c.html), c.text) << c.html;

    std::string nested;
    for (int i = 0; i < 200; ++i) nested += "<span>";
    EXPECT_EQ(html_to_text(nested + "deep"), "deep");
    // Hostile nesting ends the parse early, never the stack.
    std::string hostile;
    for (int i = 0; i < 100000; ++i) hostile += "<div>";
    EXPECT_EQ(html_to_text(hostile + "deep").find('\n'), std::string::npos);
}

}  // namespace
}  // namespace quibel::message
