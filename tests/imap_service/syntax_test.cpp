// The IMAP arguments the jobs send, byte for byte as servers read them.
#include <gtest/gtest.h>

#include "imap_service/client/syntax.h"

namespace quibel::imap {
namespace {

// One row: a label for failures, the text a builder produced, and the exact bytes a server should
// read.
struct Written {
    const char* name;
    std::string text;
    const char* expected;
};

// Every text() is computed while the table is built, so a builder that throws fails the whole test
// rather than one row.
TEST(ImapSyntaxTest, WritesEachArgumentAsTheProtocolSpellsIt) {
    // listed keeps the given order and never merges neighbours, while runs merges consecutive
    // uids, so {1,2,3,5,9,10} becomes 1:3,5,9:10; range(5,5) keeps both ends, empty sets write
    // nothing, and 4294967295 is written whole. UID search keys carry the UID prefix, sequence
    // keys none; either writes OR before its two keys and all_of joins with spaces, without
    // parentheses. set(flag, bool) picks + or -, and fetch items stay in the order given.
    const Written rows[] = {
        {"one uid", UidSet::one(42).text(), "42"},
        {"largest uid", UidSet::one(4294967295u).text(), "4294967295"},
        {"range", UidSet::range(3, 9).text(), "3:9"},
        {"range of one keeps both ends", UidSet::range(5, 5).text(), "5:5"},
        {"open range", UidSet::from(7).text(), "7:*"},
        {"listed as decimals", UidSet::listed({101, 102, 105}).text(), "101,102,105"},
        {"listed in given order, no ranges", UidSet::listed({105, 101}).text(), "105,101"},
        {"listed largest", UidSet::listed({4294967295u}).text(), "4294967295"},
        {"listed run stays a list", UidSet::listed({1, 2, 3}).text(), "1,2,3"},
        {"listed nothing", UidSet::listed({}).text(), ""},
        {"runs become ranges", UidSet::runs({1, 2, 3, 5, 9, 10}).text(), "1:3,5,9:10"},
        {"runs of singles", UidSet::runs({4, 6, 8}).text(), "4,6,8"},
        {"runs up to the largest", UidSet::runs({4294967294u, 4294967295u}).text(), "4294967294:4294967295"},
        {"runs of nothing", UidSet::runs({}).text(), ""},
        {"sequence window", SequenceSet::range(1, 50).text(), "1:50"},
        {"sequence to newest", SequenceSet::from(951).text(), "951:*"},

        {"search sequences", SearchKey::sequences(SequenceSet::one(21)).text(), "21"},
        {"search uids", SearchKey::uids(UidSet::runs({3, 4, 5, 9})).text(), "UID 3:5,9"},
        {"search either",
         SearchKey::either(SearchKey::sequences(SequenceSet::from(51)), SearchKey::uids(UidSet::one(7))).text(),
         "OR 51:* UID 7"},
        {"search all of", SearchKey::all_of({SearchKey::uids(UidSet::range(3, 9)), SearchKey::unseen()}).text(),
         "UID 3:9 UNSEEN"},
        {"search flagged", SearchKey::all_of({SearchKey::uids(UidSet::range(1, 1)), SearchKey::flagged()}).text(),
         "UID 1:1 FLAGGED"},
        {"search nested",
         SearchKey::all_of({SearchKey::sequences(SequenceSet::range(11, 20)),
                            SearchKey::either(SearchKey::uids(UidSet::range(5, 99)),
                                              SearchKey::sequences(SequenceSet::one(11)))})
             .text(),
         "11:20 OR UID 5:99 11"},

        {"add seen", FlagChange::add(Flag::seen).text(), "+FLAGS.SILENT (\\Seen)"},
        {"remove seen", FlagChange::remove(Flag::seen).text(), "-FLAGS.SILENT (\\Seen)"},
        {"set flagged", FlagChange::set(Flag::flagged, true).text(), "+FLAGS.SILENT (\\Flagged)"},
        {"clear flagged", FlagChange::set(Flag::flagged, false).text(), "-FLAGS.SILENT (\\Flagged)"},
        {"add deleted", FlagChange::add(Flag::deleted).text(), "+FLAGS.SILENT (\\Deleted)"},

        {"fetch uid", FetchItems{FetchItem::uid}.text(), "(UID)"},
        {"fetch page headers",
         FetchItems{FetchItem::uid, FetchItem::flags, FetchItem::internal_date, FetchItem::size,
                    FetchItem::header_peek}
             .text(),
         "(UID FLAGS INTERNALDATE RFC822.SIZE BODY.PEEK[HEADER])"},
        {"fetch whole message", FetchItems{FetchItem::uid, FetchItem::internal_date, FetchItem::message_peek}.text(),
         "(UID INTERNALDATE BODY.PEEK[])"},
        {"fetch in the order given", FetchItems{FetchItem::flags, FetchItem::uid}.text(), "(FLAGS UID)"},
    };
    // Each row is compared separately and labelled by its name.
    for (const auto& row : rows) EXPECT_EQ(row.text, row.expected) << row.name;
}

}  // namespace
}  // namespace quibel::imap
