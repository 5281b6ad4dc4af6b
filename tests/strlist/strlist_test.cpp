/*
 * Checks the VLIBSzList string list, which keeps everything in one block. The block holds a
 * header, 4-byte item offsets growing up from it, string bytes packed down from the end, and a
 * last zero byte that gap items point at. Functions that may reallocate the block take its address
 * and update it, so the List wrapper hands them &raw, and ExpectSound re-checks the layout after
 * the harder calls. Lists are unsorted, sorted by bytes or sorted ignoring case, and each mode has
 * its own finder. A block can also be packed into a record and loaded back, with its fields
 * checked on loading.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "vexa/error.h"
#include "vexa/strlist.h"

namespace {

// Deleter that frees a loaded list with VLIBSzListFree.
struct ListFree {
    void operator()(VLIBSzList* list) const { VLIBSzListFree(list); }
};

// Owns a list; the functions that may move it get the address of `raw`.
class List {
public:
    // Allocates a block of at least size bytes and sets its sort mode before any item is added.
    explicit List(uint32_t mode = SZLIST_UNSORTED, int size = 0) : raw(PslVLIBSzListAlloc(size)) {
        raw->nSortMode = mode;
    }
    ~List() { VLIBSzListFree(raw); }
    List(const List&) = delete;
    List& operator=(const List&) = delete;

    List& push(std::initializer_list<const char*> texts) {
        // Pushes in order; a failed push is reported, but the remaining texts are still pushed.
        for (const char* text : texts) EXPECT_GE(VLIBSzListPush(&raw, text), 0) << text;
        return *this;
    }
    std::vector<std::string> items() const {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < raw->nItem; ++i) out.emplace_back(SzVLIBSzListGet(raw, static_cast<int>(i)));
        return out;
    }
    // Lets a test read header fields as list->field.
    VLIBSzList* operator->() const { return raw; }

    PVLIBSzList raw;
};

using Items = std::vector<std::string>;

// Free space is exactly what lies between the item slots and the string top,
// and every item points into the string area or at the empty slot.
void ExpectSound(const VLIBSzList* list) {
    // For a 512-byte block with two items and string top 507, the free space is 507 − 24 − 8 =
    // 475.
    EXPECT_EQ(list->cbFree, list->offStrTop - SZLIST_HEADER_SIZE - 4 * list->nItem);
    // The empty slot is the block's last byte and must hold a zero.
    EXPECT_EQ(list->offEmpty, list->cbSize - 1);
    EXPECT_EQ(reinterpret_cast<const char*>(list)[list->offEmpty], '\0');
    for (uint32_t i = 0; i < list->nItem; ++i) {
        const uint32_t offset = list->rgoffItem[i];
        // Gap items share the empty slot; every other item lies in the string area below cbSize.
        EXPECT_TRUE(offset == list->offEmpty || (offset >= list->offStrTop && offset < list->cbSize)) << i;
    }
}

TEST(SzListAlloc, SmallRequestsAreRaisedTo512) {
    // Requests below 512, negative ones included, get 512 bytes: 512 − 24 = 488 free, the string
    // top at the end and the empty slot at 511. A 1000-byte request is kept as is.
    for (int wanted : {-5, 0, 100, 512}) {
        List list(SZLIST_UNSORTED, wanted);
        EXPECT_EQ(list->cbSize, 512u);
        EXPECT_EQ(list->nItem, 0u);
        EXPECT_EQ(list->cbFree, 488u);
        EXPECT_EQ(list->offStrTop, 512u);
        EXPECT_EQ(list->offEmpty, 511u);
    }
    List big(SZLIST_UNSORTED, 1000);
    EXPECT_EQ(big->cbSize, 1000u);
    EXPECT_EQ(big->cbFree, 976u);
}

TEST(SzListInsert, BeyondTheEndFillsGapsThatFindersSkip) {
    List list;
    // Inserting at 3 into an empty list creates three gap items pointing at the empty slot. Only
    // "b\0" takes string bytes, so free space drops by 2 plus four 4-byte slots.
    EXPECT_EQ(VLIBSzListInsert(&list.raw, 3, "b"), 3);
    EXPECT_EQ(list.items(), (Items{"", "", "", "b"}));
    EXPECT_EQ(list->cbFree, 488u - 2 - 4 * 4);
    // Neither finder finds a gap item as "".
    EXPECT_EQ(VLIBSzListFind(list.raw, ""), -1);
    EXPECT_EQ(VLIBSzListCaseFind(list.raw, ""), -1);
    EXPECT_EQ(VLIBSzListFind(list.raw, "b"), 3);
    // A real empty string is stored like any other and is found.
    EXPECT_EQ(VLIBSzListPush(&list.raw, ""), 4);
    EXPECT_EQ(VLIBSzListFind(list.raw, ""), 4);
    ExpectSound(list.raw);
}

TEST(SzListInsert, UnsortedKeepsPositionsGiven) {
    List list;
    list.push({"b", "c"});
    // In an unsorted list the item lands at the given index, and the items after it move up.
    EXPECT_EQ(VLIBSzListInsertFirst(&list.raw, "a"), 0);
    EXPECT_EQ(VLIBSzListInsert(&list.raw, 2, "x"), 2);
    EXPECT_EQ(list.items(), (Items{"a", "b", "x", "c"}));
    ExpectSound(list.raw);
}

struct SortedCase {
    const char* name;
    uint32_t mode;
    std::vector<const char*> pushed;
    Items expected;
};

class SortedInsert : public testing::TestWithParam<SortedCase> {};

// Every text is inserted at index 0, yet the list ends in its own order, with duplicates kept side
// by side.
TEST_P(SortedInsert, KeepsOrderAndDuplicatesWhateverTheIndex) {
    const SortedCase& c = GetParam();
    List list(c.mode);
    for (const char* text : c.pushed) {
        // The index is ignored by sorted lists.
        ASSERT_GE(VLIBSzListInsert(&list.raw, 0, text), 0);
    }
    EXPECT_EQ(list.items(), c.expected);
    ExpectSound(list.raw);
}

// Byte order puts "B" before "a". The case-insensitive order places "ÉMILE" before "emma", so that
// comparison is not a plain byte compare for letters beyond ASCII.
INSTANTIATE_TEST_SUITE_P(
    Modes, SortedInsert,
    testing::Values(SortedCase{"bytes", SZLIST_SORTED, {"b", "a", "b"}, {"a", "b", "b"}},
                    SortedCase{"bytes_upper_first", SZLIST_SORTED, {"b", "B", "a", "A"}, {"A", "B", "a", "b"}},
                    SortedCase{"nocase", SZLIST_SORTED_NOCASE, {"Carol", "bob", "alice"}, {"alice", "bob", "Carol"}},
                    SortedCase{"nocase_accents", SZLIST_SORTED_NOCASE, {"zoe", "ÉMILE", "emma"}, {"ÉMILE", "emma", "zoe"}}),
    [](const testing::TestParamInfo<SortedCase>& param) { return std::string(param.param.name); });

TEST(SzListInsert, ReturnsThePositionInASortedList) {
    List list(SZLIST_SORTED);
    list.push({"a", "c"});
    EXPECT_EQ(VLIBSzListPush(&list.raw, "b"), 1);
    // A duplicate goes before the item equal to it, so "a" returns 0. The list is then a, a, b, c,
    // and "d" lands at 4.
    EXPECT_EQ(VLIBSzListPush(&list.raw, "a"), 0);  // before the equal item
    EXPECT_EQ(VLIBSzListPush(&list.raw, "d"), 4);
}

TEST(SzListInsert, RefusesBadArgumentsWithoutChangingTheList) {
    List list;
    list.push({"a"});
    PVLIBSzList null_list = nullptr;
    struct {
        PVLIBSzList* list;
        int index;
        const char* text;
    } const cases[] = {{nullptr, 0, "x"}, {&null_list, 0, "x"}, {&list.raw, 0, nullptr}, {&list.raw, -1, "x"}};
    // A null list address, a null list, null text and a negative index all fail with
    // ERR_BAD_PARAMETERS and leave the list unchanged.
    for (const auto& c : cases) {
        VLIBErrSetCode(0);
        EXPECT_EQ(VLIBSzListInsert(c.list, c.index, c.text), -1);
        EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
    }
    EXPECT_EQ(list.items(), (Items{"a"}));
}

TEST(SzListInsert, IndexTooLargeForAnyBlockIsRefusedWithoutGrowing) {
    List list;
    list.push({"a"});
    PVLIBSzList before = list.raw;
    VLIBErrSetCode(0);
    // INT_MAX gap slots cannot fit in any block, so the call fails with ERR_OUT_OF_MEMORY before
    // the block is grown or moved.
    EXPECT_EQ(VLIBSzListInsert(&list.raw, INT_MAX, "x"), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_OUT_OF_MEMORY);
    EXPECT_EQ(list.raw, before);
    EXPECT_EQ(list->cbSize, 512u);
    EXPECT_EQ(list.items(), (Items{"a"}));
    ExpectSound(list.raw);
}

TEST(SzListGrowth, FullBlockDoublesAndKeepsEveryItemInOrder) {
    List list;
    Items expected;
    // Pushing until the size changes fills the 512-byte block. Each returned index equals the push
    // count, since the list is unsorted.
    for (int i = 0; list->cbSize == 512; ++i) {
        expected.push_back("item-" + std::to_string(i));
        ASSERT_EQ(VLIBSzListPush(&list.raw, expected.back().c_str()), i);
    }
    // The first growth doubles the block.
    EXPECT_EQ(list->cbSize, 1024u);
    EXPECT_EQ(list.items(), expected);
    ExpectSound(list.raw);
}

TEST(SzListGrowth, ExpansionReclaimsSpaceLeftBySetAndRemove) {
    List list;
    list.push({"first", "second", "third"});
    // A longer Set and a Remove both leave dead string bytes, which the expansion compacts away.
    ASSERT_EQ(VLIBSzListSet(&list.raw, 0, "a much longer first item"), 0);
    ASSERT_STREQ(SzVLIBSzListRemove(list.raw, 1), "second");
    ASSERT_EQ(VLIBSzListInsert(&list.raw, 4, "gap"), 4);
    list.raw = VLIBSzListExpand(list.raw);
    ASSERT_NE(list.raw, nullptr);
    EXPECT_EQ(list->cbSize, 1024u);
    EXPECT_EQ(list.items(), (Items{"a much longer first item", "third", "", "", "gap"}));
    // Only the live strings with their zeros count: 25 + 6 + 4 = 35 bytes. Free space is then 1024
    // − 24 − 20 − 35 = 945, and the two gaps cost only their slots.
    const uint32_t live = sizeof "a much longer first item" + sizeof "third" + sizeof "gap";
    EXPECT_EQ(list->cbFree, 1024u - 24 - 4 * 5 - live);
    ExpectSound(list.raw);
}

TEST(SzListGrowth, StringTakenFromTheListItselfSurvivesTheMove) {
    List list;
    const std::string long_text(300, 'x');
    list.push({long_text.c_str()});
    // Not enough room for a second copy: the block moves while the text is read.
    EXPECT_EQ(VLIBSzListPush(&list.raw, SzVLIBSzListGet(list.raw, 0)), 1);
    EXPECT_EQ(list.items(), (Items{long_text, long_text}));
    list.push({"y"});
    const std::string longer(900, 'z');
    ASSERT_EQ(VLIBSzListSet(&list.raw, 2, longer.c_str()), 2);
    ASSERT_EQ(VLIBSzListPush(&list.raw, std::string(1200, 'w').c_str()), 3);
    // Item 3's 1200 bytes are copied into item 2 while the block may move again. Item 2 must end
    // as the 1200 'w's.
    EXPECT_EQ(VLIBSzListSet(&list.raw, 2, SzVLIBSzListGet(list.raw, 3)), 2);
    EXPECT_EQ(list.items()[2], std::string(1200, 'w'));
    ExpectSound(list.raw);
}

TEST(SzListGet, RefusesIndexesOutsideTheList) {
    List list;
    list.push({"a", "b"});
    EXPECT_STREQ(SzVLIBSzListGet(list.raw, 1), "b");
    // Indexes past the end, negative indexes and the int limits give nullptr with
    // ERR_BAD_PARAMETERS; a null list gives nullptr as well.
    for (int index : {2, -1, INT_MAX, INT_MIN}) {
        VLIBErrSetCode(0);
        EXPECT_EQ(SzVLIBSzListGet(list.raw, index), nullptr) << index;
        EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
    }
    EXPECT_EQ(SzVLIBSzListGet(nullptr, 0), nullptr);
}

TEST(SzListSet, ShorterTextInPlaceLongerTextInNewSpace) {
    List list;
    list.push({"abc", "z"});
    const char* old = SzVLIBSzListGet(list.raw, 0);
    const uint32_t free_before = list->cbFree;
    // A text no longer than the old one is written over it, keeping the same address and the same
    // free space.
    EXPECT_EQ(VLIBSzListSet(&list.raw, 0, "xy"), 0);
    EXPECT_EQ(SzVLIBSzListGet(list.raw, 0), old);
    EXPECT_EQ(list->cbFree, free_before);
    // A longer text takes 7 new bytes for "longer" and its zero; the old bytes are not given back
    // here.
    EXPECT_EQ(VLIBSzListSet(&list.raw, 0, "longer"), 0);
    EXPECT_NE(SzVLIBSzListGet(list.raw, 0), old);
    EXPECT_EQ(list->cbFree, free_before - 7);
    EXPECT_EQ(list.items(), (Items{"longer", "z"}));
    ExpectSound(list.raw);
}

TEST(SzListSet, SortedListIsSortedAgainAndTheNewIndexReturned) {
    List bytes(SZLIST_SORTED);
    bytes.push({"a", "c", "e"});
    // Setting a sorted item moves it to its new place and returns that index: "f" ends last, at 2.
    EXPECT_EQ(VLIBSzListSet(&bytes.raw, 0, "f"), 2);
    EXPECT_EQ(bytes.items(), (Items{"c", "e", "f"}));

    List nocase(SZLIST_SORTED_NOCASE);
    nocase.push({"alpha", "Beta", "gamma"});
    // Ignoring case, "ALPHA0" sorts after "alpha" and before "Beta", so it lands at index 1.
    EXPECT_EQ(VLIBSzListSet(&nocase.raw, 2, "ALPHA0"), 1);
    EXPECT_EQ(nocase.items(), (Items{"alpha", "ALPHA0", "Beta"}));
}

TEST(SzListSet, SortedListFindsTextTakenFromTheItemItReplaces) {
    // The new text is a piece of the old one: copied in place, it must still
    // be looked up as the text it was, not as what now lies at its address.
    const struct {
        uint32_t mode;
        int index;
        size_t skip;
        int expected;
        Items items;
    } cases[] = {
        {SZLIST_SORTED, 0, 1, 1, {"b", "bc", "x"}},
        {SZLIST_SORTED, 0, 2, 1, {"b", "c", "x"}},
        {SZLIST_SORTED_NOCASE, 0, 1, 1, {"b", "bc", "x"}},
    };
    for (const auto& c : cases) {
        List list(c.mode);
        list.push({"abc", "b", "x"});
        // Skipping 1 byte gives "bc" and skipping 2 gives "c"; either sorts after "b", so the new
        // index is 1.
        const char* piece = SzVLIBSzListGet(list.raw, c.index) + c.skip;
        EXPECT_EQ(VLIBSzListSet(&list.raw, c.index, piece), c.expected) << c.mode << " " << c.index;
        EXPECT_EQ(list.items(), c.items);
        ExpectSound(list.raw);
    }
}

TEST(SzListSet, TextThatCannotBeComparedDoesNotBreakTheSort) {
    List list(SZLIST_SORTED_NOCASE);
    list.push({"d", "b", "c", "a", "e"});
    // The bytes ff fe fail the case-insensitive comparison. The call returns -1, yet all five
    // items stay and the layout still holds.
    EXPECT_EQ(VLIBSzListSet(&list.raw, 1, "\xff\xfe"), -1);  // never found again
    EXPECT_EQ(list->nItem, 5u);
    ExpectSound(list.raw);
}

TEST(SzListSet, RefusesIndexesOutsideTheList) {
    List list;
    list.push({"a"});
    for (int index : {1, -1}) {
        VLIBErrSetCode(0);
        // Index 1 is one past the end and -1 is negative; only existing items can be set.
        EXPECT_EQ(VLIBSzListSet(&list.raw, index, "x"), -1);
        EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
    }
    EXPECT_EQ(VLIBSzListSet(&list.raw, 0, nullptr), -1);
    EXPECT_EQ(list.items(), (Items{"a"}));
}

TEST(SzListRemove, ShiftPopAndRemoveTakeTheirItems) {
    List list;
    list.push({"a", "b", "c", "d"});
    const uint32_t free_before = list->cbFree;
    EXPECT_STREQ(SzVLIBSzListRemove(list.raw, 1), "b");
    EXPECT_STREQ(SzVLIBSzListShift(list.raw), "a");
    EXPECT_STREQ(SzVLIBSzListPop(list.raw), "d");
    EXPECT_EQ(list.items(), (Items{"c"}));
    // Each removal gives back only its 4-byte slot: three removals add 12 free bytes, and the
    // string bytes stay until an expansion.
    EXPECT_EQ(list->cbFree, free_before + 12);
    ExpectSound(list.raw);
}

TEST(SzListRemove, EmptyListAndBadIndexesAreRefused) {
    List list;
    // The unary + turns each lambda into a plain function pointer, so all four share one type. The
    // last lambda ignores the list and passes nullptr.
    for (auto take : {+[](PVLIBSzList l) { return SzVLIBSzListShift(l); },
                      +[](PVLIBSzList l) { return SzVLIBSzListPop(l); },
                      +[](PVLIBSzList l) { return SzVLIBSzListRemove(l, 0); },
                      +[](PVLIBSzList) { return SzVLIBSzListPop(nullptr); }}) {
        VLIBErrSetCode(0);
        EXPECT_EQ(take(list.raw), nullptr);
        EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
    }
    list.push({"a"});
    // Remove refuses the index one past the end and -1, leaving the single item.
    EXPECT_EQ(SzVLIBSzListRemove(list.raw, 1), nullptr);
    EXPECT_EQ(SzVLIBSzListRemove(list.raw, -1), nullptr);
    EXPECT_EQ(list->nItem, 1u);
}

// VLIBSzListFind serves unsorted and byte-sorted lists, and VLIBSzListCaseFind serves unsorted and
// case-insensitive ones. The wrong finder fails with ERR_BAD_PARAMETERS, while a missing item
// leaves the error code at 0.
TEST(SzListFind, EachModeUsesItsOwnComparisonAndRefusesTheOther) {
    List unsorted;
    unsorted.push({"root", "admin", "admin"});
    // Of two equal items, the first is found.
    EXPECT_EQ(VLIBSzListFind(unsorted.raw, "admin"), 1);
    EXPECT_EQ(VLIBSzListFind(unsorted.raw, "ADMIN"), -1);
    EXPECT_EQ(VLIBSzListCaseFind(unsorted.raw, "ADMIN"), 1);
    VLIBErrSetCode(0);
    EXPECT_EQ(VLIBSzListFind(unsorted.raw, "guest"), -1);
    EXPECT_EQ(VLIBErrGet(), 0);  // absent is not an error

    List sorted(SZLIST_SORTED);
    sorted.push({"b", "a", "c"});
    EXPECT_EQ(VLIBSzListFind(sorted.raw, "c"), 2);
    EXPECT_EQ(VLIBSzListFind(sorted.raw, "C"), -1);
    VLIBErrSetCode(0);
    EXPECT_EQ(VLIBSzListCaseFind(sorted.raw, "a"), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);

    List nocase(SZLIST_SORTED_NOCASE);
    nocase.push({"Bob", "alice", "carol"});
    EXPECT_EQ(VLIBSzListCaseFind(nocase.raw, "BOB"), 1);
    EXPECT_EQ(VLIBSzListCaseFind(nocase.raw, "dave"), -1);
    VLIBErrSetCode(0);
    EXPECT_EQ(VLIBSzListFind(nocase.raw, "Bob"), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
}

TEST(SzListClear, EmptiesButKeepsSizeAndMode) {
    List list(SZLIST_SORTED);
    list.push({"a", "b"});
    // Expanding first shows that Clear keeps the grown size; free space returns to 1024 − 24 =
    // 1000.
    list.raw = VLIBSzListExpand(list.raw);
    EXPECT_EQ(VLIBSzListClear(list.raw), list.raw);
    EXPECT_EQ(list->nItem, 0u);
    EXPECT_EQ(list->cbSize, 1024u);
    EXPECT_EQ(list->cbFree, 1000u);
    EXPECT_EQ(list->nSortMode, static_cast<uint32_t>(SZLIST_SORTED));
    ExpectSound(list.raw);
    // Clear and Free both accept null.
    EXPECT_EQ(VLIBSzListClear(nullptr), nullptr);
    VLIBSzListFree(nullptr);
}

// Records from VEXAListDBPack are released with std::free.
struct RecordFree {
    void operator()(void* record) const { std::free(record); }
};
using Record = std::unique_ptr<char, RecordFree>;

// Reads a 32-bit field through memcpy rather than casting the byte pointer.
uint32_t FieldAt(const char* record, size_t offset) {
    uint32_t value;
    std::memcpy(&value, record + offset, sizeof value);
    return value;
}

TEST(ListDbPack, RecordIsTheBlockWithOffsets) {
    List list(SZLIST_SORTED);
    list.push({"ab", "c"});
    // Sorted "ab" and "c" are packed into a 512-byte record: the header fields first, then the
    // item offsets at 24 and 28. "ab" was stored first, at 509, with its zero sharing byte 511
    // with the empty slot, so it takes 3 bytes; "c" went below it at 507.
    Record record(static_cast<char*>(VEXAListDBPack(list.raw, 512)));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(FieldAt(record.get(), 0), 512u);
    EXPECT_EQ(FieldAt(record.get(), 4), 2u);
    EXPECT_EQ(FieldAt(record.get(), 8), 488u - 3 - 2 - 8);
    EXPECT_EQ(FieldAt(record.get(), 12), 1u);
    EXPECT_EQ(FieldAt(record.get(), 16), 507u);  // string top
    EXPECT_EQ(FieldAt(record.get(), 20), 511u);  // empty slot
    EXPECT_EQ(FieldAt(record.get(), 24), 509u);  // "ab" ends on the empty slot
    EXPECT_EQ(FieldAt(record.get(), 28), 507u);
    EXPECT_EQ(std::string(record.get() + 507, 5), std::string("c\0ab\0", 5));
}

TEST(ListDbPack, RoundTripGivesTheSameListAtAnotherAddress) {
    List list(SZLIST_SORTED_NOCASE);
    list.push({"Zed", "amy", "Bob"});
    // Inserting a duplicate in a case-insensitive list gives amy, amy, Bob, Zed.
    ASSERT_EQ(VLIBSzListInsert(&list.raw, 0, "amy"), 0);
    Record record(static_cast<char*>(VEXAListDBPack(list.raw, static_cast<int>(list->cbSize))));
    ASSERT_NE(record, nullptr);
    List copy;
    // The copy's own block is freed before raw is replaced with the loaded one.
    VLIBSzListFree(copy.raw);
    copy.raw = VEXAListDBUnpack(record.get(), static_cast<int>(list->cbSize));
    ASSERT_NE(copy.raw, nullptr);
    EXPECT_NE(copy.raw, list.raw);
    EXPECT_EQ(copy.items(), list.items());
    EXPECT_EQ(copy->nSortMode, static_cast<uint32_t>(SZLIST_SORTED_NOCASE));
    // The record holds offsets, not addresses, so it loads byte for byte at another address.
    EXPECT_EQ(std::memcmp(copy.raw, list.raw, list->cbSize), 0);
    // The copy works as a list of its own.
    EXPECT_EQ(VLIBSzListCaseFind(copy.raw, "BOB"), 2);
    EXPECT_GE(VLIBSzListPush(&copy.raw, "carl"), 0);
    ExpectSound(copy.raw);
}

TEST(ListDbPack, RefusesNullListAndSizeOtherThanTheBlock) {
    List list;
    // The size must equal the block's cbSize of 512 exactly.
    for (int size : {0, -1, 511, 513}) {
        VLIBErrSetCode(0);
        EXPECT_EQ(VEXAListDBPack(list.raw, size), nullptr) << size;
        EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
    }
    EXPECT_EQ(VEXAListDBPack(nullptr, 512), nullptr);
}

// Names one field overwrite in a packed record. Offset 511 is the last byte and takes a single
// byte only.
struct Corruption {
    const char* name;
    size_t offset;
    uint32_t value;
};

class ListDbUnpackCorrupt : public testing::TestWithParam<Corruption> {};

TEST_P(ListDbUnpackCorrupt, IsRefusedBeforeUse) {
    List list;
    list.push({"one", "two"});
    Record record(static_cast<char*>(VEXAListDBPack(list.raw, 512)));
    ASSERT_NE(record, nullptr);
    std::unique_ptr<VLIBSzList, ListFree> sound(VEXAListDBUnpack(record.get(), 512));
    // Loading the untouched record first shows that the failure below comes from the corruption
    // alone.
    ASSERT_NE(sound, nullptr) << "the untouched record loads";
    const Corruption& c = GetParam();
    if (c.offset == 511)
        record.get()[511] = static_cast<char>(c.value);
    else
        std::memcpy(record.get() + c.offset, &c.value, sizeof c.value);
    VLIBErrSetCode(0);
    EXPECT_EQ(VEXAListDBUnpack(record.get(), 512), nullptr);
    EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
}

// With two items the offset slots end at 32. A top of 28 falls inside them, 4 lies in the header
// and 512 is past the block, while 200 items or 0x40000000 items cannot fit in 512 bytes.
INSTANTIATE_TEST_SUITE_P(
    Fields, ListDbUnpackCorrupt,
    testing::Values(Corruption{"size_not_record_length", 0, 1024}, Corruption{"count_past_record", 4, 200},
                    Corruption{"count_huge", 4, 0x40000000}, Corruption{"free_larger_than_gap", 8, 500},
                    Corruption{"unknown_sort_mode", 12, 2}, Corruption{"top_past_end", 16, 513},
                    Corruption{"top_inside_slots", 16, 28}, Corruption{"empty_slot_moved", 20, 510},
                    Corruption{"empty_slot_outside", 20, 4096}, Corruption{"item_in_header", 24, 4},
                    Corruption{"item_past_end", 28, 512}, Corruption{"last_byte_not_zero", 511, 'x'}),
    [](const testing::TestParamInfo<Corruption>& param) { return std::string(param.param.name); });

TEST(ListDbUnpack, RefusesShortOrNullRecords) {
    char bytes[64] = {};
    // Lengths of 0, 23 and -1 are all shorter than the 24-byte header and are refused.
    for (int length : {0, 23, -1}) {
        VLIBErrSetCode(0);
        EXPECT_EQ(VEXAListDBUnpack(bytes, length), nullptr) << length;
        EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
    }
    EXPECT_EQ(VEXAListDBUnpack(nullptr, 512), nullptr);
}

}  // namespace
