/*
 * Checks the JSON writers and readers for store records. Summaries, folders and contact lists are
 * written compactly with keys in a fixed order, and control characters get escapes. Bad UTF-8 is
 * replaced on writing. Each folder kind has a text and a rank, and the contact list reader rejects
 * any deviation. Expected outputs are spelled out in full, so any change in key order, spacing or
 * escaping fails a test.
 */
#include "store/records.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace quibel {
namespace {

using nlohmann::ordered_json;

// Fills a summary with edge values: the largest 32-bit UID, the largest 64-bit size, a negative
// date, and a subject mixing quotes, a backslash, multi-byte UTF-8 and two control bytes.
MessageSummary sample_summary() {
    MessageSummary s;
    s.uid = 4294967295u;
    s.folder = "INBOX";
    s.subject = "Line one\nsays \"hi\" \\ caf\xC3\xA9 \xF0\x9F\x98\x80\x01\x1f";
    s.from_name = "Ann";
    s.from_email = "ann@example.org";
    // A recipient without a name is written with an empty name, not left out.
    s.to = {{"", "bob@example.org"}, {"Cé", "ce@example.org"}};
    s.preview = "tab\there";
    s.date = -1500;
    s.internal_date = 1700000000123;
    s.size = 18446744073709551615ull;
    s.is_read = true;
    s.has_body = true;
    return s;
}

TEST(RecordsJson, SummaryIsCompactWithKeysInOrderAndNullForAbsent) {
    EXPECT_EQ(compact_json(ordered_json(sample_summary())),
              R"({"uid":4294967295,"folder":"INBOX",)"
              R"("subject":"Line one\nsays \"hi\" \\ café 😀\u0001\u001f",)"
              R"("fromName":"Ann","fromEmail":"ann@example.org",)"
              R"("to":[{"name":"","email":"bob@example.org"},{"name":"Cé","email":"ce@example.org"}],)"
              R"("preview":"tab\there","date":-1500,"internalDate":1700000000123,)"
              R"("size":18446744073709551615,"isRead":true,"isStarred":false,)"
              R"("hasAttachments":false,"hasBody":true,"messageId":null})");

    // A default summary writes an empty to list, and a set messageId is written as a string as the
    // last member.
    MessageSummary with_id;
    with_id.message_id = "a@b";
    std::string text = compact_json(ordered_json(with_id));
    EXPECT_NE(text.find(R"("to":[],)"), std::string::npos);
    EXPECT_NE(text.find(R"("messageId":"a@b"})"), std::string::npos);
}

TEST(RecordsJson, ControlCharactersUseShortOrLowerCaseEscapes) {
    EXPECT_EQ(compact_json(ordered_json("\b\f\r\x0b\x1b")), R"("\b\f\r\u000b\u001b")");
}

TEST(RecordsJson, InvalidUtf8IsReplacedRatherThanFailing) {
    // Writing does not fail on bad input: the stray byte becomes the three-byte UTF-8 replacement
    // character.
    EXPECT_EQ(write_contact_list({{"bad\xFF", "x@y"}}),
              "[{\"name\":\"bad\xEF\xBF\xBD\",\"email\":\"x@y\"}]");
}

TEST(RecordsJson, FolderWritesNullDelimiterAndUidValidity) {
    // Aggregate order is path, name, kind, delimiter, unread, total, uid_validity, the same order
    // the writer uses for keys.
    Folder folder{"Archive/2024", "2024", FolderKind::archive, std::nullopt, 3, 10, std::nullopt};
    EXPECT_EQ(compact_json(ordered_json(folder)),
              R"({"path":"Archive/2024","name":"2024","kind":"archive","delimiter":null,)"
              R"("unread":3,"total":10,"uidValidity":null})");
    folder.delimiter = "/";
    folder.uid_validity = 7;
    // A vector of folders is written as a JSON array of the same objects.
    EXPECT_EQ(compact_json(ordered_json(std::vector<Folder>{folder})),
              R"([{"path":"Archive/2024","name":"2024","kind":"archive","delimiter":"/",)"
              R"("unread":3,"total":10,"uidValidity":7}])");
}

TEST(FolderKinds, RanksTexts) {
    const char* order[] = {"inbox", "flagged", "sent", "drafts", "archive",
                           "all",   "junk",    "trash", "custom"};
    // Each text's index in `order` must equal its rank, so the ranks run 0 to 8 with custom last.
    for (int rank = 0; rank < 9; ++rank) {
        auto kind = folder_kind_from_text(order[rank]);
        ASSERT_TRUE(kind) << order[rank];
        EXPECT_EQ(folder_kind_rank(*kind), rank) << order[rank];
        EXPECT_EQ(folder_kind_text(*kind), order[rank]);
        EXPECT_EQ(folder_kind_or_custom(order[rank]), *kind);
    }
    // Matching is exact and case-sensitive: "Inbox", the empty text and an unlisted name all give
    // no kind, and fall back to custom with rank 8.
    for (const char* unknown : {"Inbox", "", "spam"}) {
        EXPECT_FALSE(folder_kind_from_text(unknown)) << unknown;
        EXPECT_EQ(folder_kind_or_custom(unknown), FolderKind::custom) << unknown;
        EXPECT_EQ(folder_kind_rank(folder_kind_or_custom(unknown)), 8) << unknown;
    }
}

TEST(ContactList, WrittenTextReadsBackTheSame) {
    std::vector<Contact> contacts = {{"", "a@x"}, {"Zoë \"Z\"\n", "z@x"}};
    // Quotes and the newline in the name come out escaped, and reading the text back gives the
    // same two contacts.
    std::string text = write_contact_list(contacts);
    EXPECT_EQ(text, "[{\"name\":\"\",\"email\":\"a@x\"},{\"name\":\"Zoë \\\"Z\\\"\\n\",\"email\":\"z@x\"}]");
    EXPECT_EQ(read_contact_list(text), contacts);
    EXPECT_EQ(write_contact_list({}), "[]");
}

TEST(ContactList, ReaderAcceptsEveryAllowedShape) {
    struct Case { const char* text; std::vector<Contact> expected; };
    // Accepted: whitespace around the list, keys in any order, a two-element [name, email] array
    // in place of an object, and extra members of any value, even nested ones that reuse the names
    // name and email.
    const Case cases[] = {
        {"[]", {}},
        {" \t\r\n[ ]\n", {}},
        {R"([{"email":"a@x","name":"A"}])", {{"A", "a@x"}}},
        {R"([["A","a@x"],{"name":"","email":"b@x"}])", {{"A", "a@x"}, {"", "b@x"}}},
        {R"([{"name":"A","extra":{"name":1,"deep":[1,{"email":2}]},"email":"a@x","n":null}])",
         {{"A", "a@x"}}},
        {R"([{"x":[],"name":"A","y":{},"email":"a@x"}])", {{"A", "a@x"}}},
    };
    for (const auto& c : cases) {
        auto read = read_contact_list(c.text);
        ASSERT_TRUE(read) << c.text;
        EXPECT_EQ(*read, c.expected) << c.text;
    }
}

TEST(ContactList, AnyDeviationMakesTheWholeListUnreadable) {
    // Each of these makes the whole read fail: a top level that is not an array, text after the
    // list, a missing or repeated key, a value that is not a string, arrays of other than two
    // strings, a trailing comma, a form feed after the list, bad UTF-8 (which the writer would
    // replace) and an unclosed list.
    const char* cases[] = {
        "",
        "null",
        "{}",
        R"([{"name":"A","email":"a@x"}] x)",
        R"([{"name":"A","email":"a@x"}][])",
        R"([{"name":"A"}])",
        R"([{"email":"a@x"}])",
        R"([{"name":"A","name":"B","email":"a@x"}])",
        R"([{"name":"A","email":"a@x","email":"b@x"}])",
        R"([{"name":1,"email":"a@x"}])",
        R"([{"name":"A","email":null}])",
        R"([["A"]])",
        R"([["A","a@x","c"]])",
        R"([["A",2]])",
        R"([[["A"],"a@x"]])",
        R"(["a@x"])",
        R"([{"name":"A","email":"a@x"},])",
        "[{\"name\":\"A\",\"email\":\"a@x\"}]\f",
        "[{\"name\":\"\xFF\",\"email\":\"a@x\"}]",
        R"([{"name":"A","email":"a@x"})",
    };
    for (const char* text : cases) EXPECT_FALSE(read_contact_list(text)) << text;
}

}  // namespace
}  // namespace quibel
