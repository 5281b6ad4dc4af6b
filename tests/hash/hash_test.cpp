/*
 * Tests a string-to-string hash table kept in one block: a fixed bucket array followed by a string
 * area. A key's start bucket is the sum of the key's 4-byte little-endian groups, modulo the
 * bucket count, and a collision is stored in the next free bucket. Setting a value may grow the
 * buckets or the area, and growth can move the table to a new block, so every call that can change
 * the table takes the table pointer's address. The tests pin down the exact bucket indices, sizes
 * and growth points, and cover removal, enumeration, clearing and writing the table to a stream as
 * key=value lines.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "vexa/error.h"
#include "vexa/hash.h"
#include "vexa/strlist.h"

namespace {

// Owns a table; the functions that may replace it get the address of `raw`.
class Hash {
public:
    // Takes ownership of the table it is given. With no argument, it allocates a default table
    // (area size 0).
    explicit Hash(PVLIBSzHash table = VLIBSzHashAlloc(0)) : raw(table) {}
    // Copying is deleted so that no two wrappers free the same table.
    ~Hash() { VLIBSzHashFree(raw); }
    Hash(const Hash&) = delete;
    Hash& operator=(const Hash&) = delete;

    // Returns the bucket index that the key was stored in, or -1.
    int set(const std::string& key, const std::string& value) {
        return VLIBSzHashSetValue(&raw, key.c_str(), value.c_str());
    }
    std::string get(const std::string& key) const {
        const char* value = SzVLIBSzHashGetValue(raw, key.c_str());
        // A missing key is shown as "<absent>", so a test can compare it as text instead of
        // checking for null.
        return value ? value : "<absent>";
    }
    std::vector<std::string> keys() const {
        PVLIBSzList list = PslVLIBSzListAlloc(0);
        // The number of keys pushed must equal the table's entry count.
        EXPECT_EQ(VLIBSzHashEnumKey(raw, &list), static_cast<int>(raw->nEntry));
        std::vector<std::string> out;
        for (uint32_t i = 0; i < list->nItem; ++i) out.emplace_back(SzVLIBSzListGet(list, static_cast<int>(i)));
        VLIBSzListFree(list);
        return out;
    }
    VLIBSzHash* operator->() const { return raw; }

    PVLIBSzHash raw;
};

// Whatever area size is asked for below 512, including negative values, the table gets 31 buckets
// and a 512-byte area. The next free offset starts at 20 + 8 × 31 = 268.
TEST(SzHashAlloc, NewTableHas31BucketsAndAtLeast512Bytes) {
    for (int wanted : {0, -1, 100, 512}) {
        SCOPED_TRACE(testing::Message() << "wanted " << wanted);
        Hash hash(VLIBSzHashAlloc(wanted));
        EXPECT_EQ(hash->nBucket, 31u);
        EXPECT_EQ(hash->cbArea, 512u);
        EXPECT_EQ(hash->cbAreaFree, 512u);
        EXPECT_EQ(hash->nEntry, 0u);
        EXPECT_EQ(hash->offAreaNext, 20u + 8 * 31);
    }
    Hash big(VLIBSzHashAlloc(4000));
    EXPECT_EQ(big->cbArea, 4000u);
}

// A table needs at least one bucket, and a negative area size is refused as well.
TEST(SzHashAllocator, RefusesATableWithoutBuckets) {
    VLIBErrSetCode(0);
    EXPECT_EQ(VLIBSzHashAllocator(0, 512), nullptr);
    EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
    EXPECT_EQ(VLIBSzHashAllocator(31, -1), nullptr);
    VLIBErrSetCode(0);
    // A bucket count this large cannot be allocated, so the failure is reported as out of memory.
    EXPECT_EQ(VLIBSzHashAllocator(0x10000000, 0), nullptr);
    EXPECT_EQ(VLIBErrGet(), ERR_OUT_OF_MEMORY);
}

// For "ab" the single group is 0x6261 = 25185, and 25185 mod 31 = 13. For eight 0xff bytes the two
// groups sum to 2^33 − 2, which wraps to 2^32 − 2, and since 2^32 mod 31 = 4, the bucket is 2.
TEST(SzHashSetValue, BucketIsTheSumOfLittleEndianGroupsModuloTheCount) {
    const struct {
        std::string key;
        int bucket;
    } cases[] = {
        {"ab", 13},
        {"ba", 6},
        {"abcde", 21},                  // a short last group is padded with zeros
        {"abcdefgh", 10},
        {"", 0},
        {std::string(8, '\xff'), 2},   // bytes are unsigned and the sum wraps at 32 bits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.key));
        Hash hash;
        EXPECT_EQ(hash.set(c.key, "v"), c.bucket);
        EXPECT_EQ(hash.get(c.key), "v");
    }
}

// "volume1" takes 8 bytes. Setting "vol2" fits in that space, so the value stays at the same
// address and no area is used.
TEST(SzHashSetValue, SameKeyTwiceKeepsOneEntryShorterValueInPlace) {
    Hash hash;
    ASSERT_EQ(hash.set("share", "volume1"), 28);
    const char* stored = SzVLIBSzHashGetValue(hash.raw, "share");
    const uint32_t free_before = hash->cbAreaFree;
    EXPECT_EQ(hash.set("share", "vol2"), 28);
    EXPECT_EQ(SzVLIBSzHashGetValue(hash.raw, "share"), stored);
    EXPECT_EQ(hash->cbAreaFree, free_before);
    // A longer value no longer fits, so it is appended: "a longer value" plus its terminator takes
    // 15 more bytes. The old space is not reclaimed.
    EXPECT_EQ(hash.set("share", "a longer value"), 28);
    EXPECT_NE(SzVLIBSzHashGetValue(hash.raw, "share"), stored);
    EXPECT_EQ(hash->cbAreaFree, free_before - 15);
    EXPECT_EQ(hash.get("share"), "a longer value");
    EXPECT_EQ(hash->nEntry, 1u);
}

// A key holding "=", a line feed or a carriage return could not be split correctly when written as
// key=value lines, so it is refused. A value may hold any of these.
TEST(SzHashSetValue, KeysThatCannotBeReadBackFromAFileAreRefused) {
    Hash hash;
    for (const char* key : {"a=b", "line\nbreak", "cr\r", "="}) {
        SCOPED_TRACE(testing::PrintToString(std::string(key)));
        VLIBErrSetCode(0);
        EXPECT_EQ(hash.set(key, "v"), -1);
        EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
    }
    EXPECT_EQ(hash->nEntry, 0u);
    EXPECT_GE(hash.set("key", "value=with\nanything"), 0);
}

// Null arguments fail without setting an error code, so the code stays 0.
TEST(SzHashSetValue, NullArgumentsFailQuietly) {
    Hash hash;
    PVLIBSzHash none = nullptr;
    VLIBErrSetCode(0);
    EXPECT_EQ(VLIBSzHashSetValue(nullptr, "k", "v"), -1);
    EXPECT_EQ(VLIBSzHashSetValue(&none, "k", "v"), -1);
    EXPECT_EQ(VLIBSzHashSetValue(&hash.raw, nullptr, "v"), -1);
    EXPECT_EQ(VLIBSzHashSetValue(&hash.raw, "k", nullptr), -1);
    EXPECT_EQ(SzVLIBSzHashGetValue(nullptr, "k"), nullptr);
    EXPECT_EQ(SzVLIBSzHashGetValue(hash.raw, nullptr), nullptr);
    EXPECT_EQ(VLIBSzHashRemove(nullptr, "k"), nullptr);
    EXPECT_EQ(VLIBSzHashRemove(hash.raw, nullptr), nullptr);
    EXPECT_EQ(VLIBErrGet(), 0);
}

// "abcdefgh" and "efghabcd" have the same two groups, so both start at bucket 10, and the second
// one probes on to 11.
TEST(SzHashRemove, CollidingKeyStoredBehindARemovedOneIsStillFound) {
    Hash hash;
    // Same two 4-byte groups in swapped order: the same bucket.
    ASSERT_EQ(hash.set("abcdefgh", "first"), 10);
    ASSERT_EQ(hash.set("efghabcd", "second"), 11);
    EXPECT_STREQ(VLIBSzHashRemove(hash.raw, "abcdefgh"), "first");
    EXPECT_EQ(hash->nEntry, 1u);
    EXPECT_EQ(hash.get("abcdefgh"), "<absent>");
    EXPECT_EQ(hash.get("efghabcd"), "second");
    EXPECT_EQ(VLIBSzHashRemove(hash.raw, "abcdefgh"), nullptr);
    // A removed start bucket is not reused: the key goes to the first free
    // bucket after it, and setting the surviving key replaces it in its place.
    EXPECT_EQ(hash.set("abcdefgh", "again"), 12);
    // The surviving key is found at bucket 11 and replaced there, so the table still holds two
    // entries.
    EXPECT_EQ(hash.set("efghabcd", "third"), 11);
    EXPECT_EQ(hash->nEntry, 2u);
}

// Bucket 4 is the start bucket for all four keys, so each collision moves one bucket further
// along.
TEST(SzHashSetValue, RemovedBucketAfterTheStartIsReused) {
    Hash hash;
    // "#", "B", "a" and "\x80" all start at bucket 4 (35, 66, 97, 128).
    ASSERT_EQ(hash.set("#", "1"), 4);
    ASSERT_EQ(hash.set("B", "2"), 5);
    ASSERT_EQ(hash.set("a", "3"), 6);
    ASSERT_NE(VLIBSzHashRemove(hash.raw, "B"), nullptr);
    // A removed bucket that is not the key's start bucket can be reused: "\x80" takes bucket 5,
    // which "B" left.
    EXPECT_EQ(hash.set("\x80", "4"), 5);
    // The key behind the reused bucket is replaced, not stored twice.
    EXPECT_EQ(hash.set("a", "5"), 6);
    EXPECT_EQ(hash->nEntry, 3u);
    EXPECT_EQ(hash.get("a"), "5");
}

// Growth happens on the 25th key, from 31 buckets to 119, and on the 91st key, from 119 to 471.
// Every value must still be found after each rebuild.
TEST(SzHashGrowth, BucketsGrowTo119AtThe25thKeyAnd471AtThe91st) {
    Hash hash;
    for (int i = 0; i < 91; ++i) {
        SCOPED_TRACE(testing::Message() << "after " << i + 1 << " keys");
        const uint32_t expected = i < 24 ? 31 : i < 90 ? 119 : 471;
        EXPECT_GE(hash.set("key" + std::to_string(i), "value" + std::to_string(i)), 0);
        EXPECT_EQ(hash->nBucket, expected);
    }
    EXPECT_EQ(hash->nEntry, 91u);
    for (int i = 0; i < 91; ++i) EXPECT_EQ(hash.get("key" + std::to_string(i)), "value" + std::to_string(i));
}

TEST(SzHashGrowth, StringAreaGrowsByTheAverageEntryForEveryFreeBucket) {
    Hash empty;
    const std::string big(600, 'x');
    // "k" plus its terminator, then 600 bytes plus a terminator, makes 603 bytes.
    ASSERT_EQ(empty.set("k", big), 14);
    // No entry yet: the average is the size asked for, 603 bytes.
    EXPECT_EQ(empty->cbArea, 512u + 603 * 31 + 603);
    EXPECT_EQ(empty->nBucket, 31u);
    EXPECT_EQ(empty.get("k"), big);

    Hash one;
    ASSERT_GE(one.set("a", "1"), 0);
    ASSERT_GE(one.set("b", big), 0);
    // The free space afterwards confirms the sizes: "a"="1" takes 4 bytes and the big value 603.
    EXPECT_EQ(one->cbArea, 512u + 512 * 30 + 603);
    EXPECT_EQ(one.get("a"), "1");
    EXPECT_EQ(one->cbAreaFree, one->cbArea - 4 - 603);
}

// The value passed in points into the table's own area, yet it must be copied correctly even if
// setting it grows or moves the table.
TEST(SzHashGrowth, TextTakenFromTheTableItselfSurvivesTheRebuild) {
    Hash hash;
    ASSERT_GE(hash.set("source", std::string(400, 's')), 0);
    const char* inside = SzVLIBSzHashGetValue(hash.raw, "source");
    ASSERT_GE(VLIBSzHashSetValue(&hash.raw, "copy", inside), 0);
    EXPECT_EQ(hash.get("copy"), std::string(400, 's'));
    // This points at the last 10 characters of the 400-byte value, and those become the key.
    const char* key_inside = SzVLIBSzHashGetValue(hash.raw, "source") + 390;  // "ssssssssss"
    // Setting a 2000-byte value forces a rebuild while the key still points into the old table.
    ASSERT_GE(VLIBSzHashSetValue(&hash.raw, key_inside, std::string(2000, 'v').c_str()), 0);
    EXPECT_EQ(hash.get("ssssssssss"), std::string(2000, 'v'));
}

// With one bucket every key starts at bucket 0. After "a" is removed, "b" still lands at 0, and
// "c" has no free bucket left, so the table must grow.
TEST(SzHashGrowth, SingleBucketTableStillWorks) {
    Hash hash(VLIBSzHashAllocator(1, 0));
    ASSERT_EQ(hash.set("a", "1"), 0);
    ASSERT_NE(VLIBSzHashRemove(hash.raw, "a"), nullptr);
    ASSERT_EQ(hash.set("b", "2"), 0);
    ASSERT_GE(hash.set("c", "3"), 0);
    EXPECT_EQ(hash.get("b"), "2");
    EXPECT_EQ(hash.get("c"), "3");
    EXPECT_GT(hash->nBucket, 1u);
}

// The keys come back in bucket order (0, 6, 13), not in the order they were set.
TEST(SzHashEnumKey, ListsKeysInBucketOrder) {
    Hash hash;
    hash.set("ab", "x");  // bucket 13
    hash.set("ba", "y");  // bucket 6
    hash.set("", "z");    // bucket 0
    EXPECT_EQ(hash.keys(), (std::vector<std::string>{"", "ba", "ab"}));
    // With no list, the call only returns the count of keys.
    EXPECT_EQ(VLIBSzHashEnumKey(hash.raw, nullptr), 3);
    EXPECT_EQ(VLIBSzHashEnumKey(nullptr, nullptr), -1);
    PVLIBSzList none = nullptr;
    EXPECT_EQ(VLIBSzHashEnumKey(hash.raw, &none), -1);  // the push fails
}

TEST(SzHashClear, EmptiesTheTableAndItsArea) {
    Hash hash;
    hash.set("ab", "1");
    hash.set("key", "2");
    EXPECT_EQ(VLIBSzHashClear(hash.raw), hash.raw);
    EXPECT_EQ(hash->nEntry, 0u);
    EXPECT_EQ(hash->cbAreaFree, hash->cbArea);
    EXPECT_EQ(hash->offAreaNext, 20u + 8 * 31);
    EXPECT_EQ(hash.get("ab"), "<absent>");
    // A cleared table has no keys, and its free area and next offset are back to their starting
    // values.
    EXPECT_EQ(VLIBSzHashEnumKey(hash.raw, nullptr), 0);
    // Its old bucket is now a removed one: the key lands in the next.
    EXPECT_EQ(hash.set("ab", "3"), 14);
    EXPECT_EQ(hash.get("ab"), "3");
    EXPECT_EQ(VLIBSzHashClear(nullptr), nullptr);
}

// A usable format has exactly two %s conversions with "=" between them and a line feed after the
// second. Any other text is allowed, "%%" included. A null format is accepted and, as the next
// test shows, writes "%s=%s\n".
TEST(KeyValueFormatCheck, NeedsKeyEqualsValueAndLineFeedAndNothingElse) {
    const struct {
        const char* format;
        int usable;
    } cases[] = {
        {nullptr, 1},
        {"%s=%s\n", 1},
        {"\t%s=\"%s\"\n", 1},
        {"%s = %s ;100%%\n", 1},
        {"%s=%s", 0},          // no line feed
        {"%s %s\n", 0},        // no "="
        {"=%s%s\n", 0},        // "=" not between them
        {"%s=\n%s", 0},        // line feed before the value
        {"%s=%d\n", 0},
        {"%s=%s\n%s", 0},      // a third argument would be read
        {"%s=%s%n\n", 0},
        {"%%s=%s\n", 0},
        {"", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(VLIBKeyValueFormatCheck(c.format), c.usable) << (c.format ? c.format : "null");
}

// Writes into a memory stream so that the output can be compared as a string. The buffer is only
// set once the stream is closed.
std::string WriteToMemory(const char* section, const VLIBSzHash* hash, const char* format, int* result) {
    char* text = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&text, &size);
    *result = VLIBSzHash2File(stream, section, hash, format);
    std::fclose(stream);
    std::string out(text, size);
    std::free(text);
    return out;
}

// The section header comes first as "[name]", then one line per entry in bucket order: "ba"
// (bucket 6) before "ab" (bucket 13).
TEST(SzHash2File, WritesSectionAndEntriesInBucketOrder) {
    Hash hash;
    hash.set("ab", "x");
    hash.set("ba", "y z");
    int result = -1;
    EXPECT_EQ(WriteToMemory("backup", hash.raw, "\t%s=\"%s\"\n", &result), "[backup]\n\tba=\"y z\"\n\tab=\"x\"\n");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(WriteToMemory(nullptr, hash.raw, nullptr, &result), "ba=y z\nab=x\n");
    EXPECT_EQ(result, 0);
    // A null table still writes the section header and succeeds.
    EXPECT_EQ(WriteToMemory("empty", nullptr, nullptr, &result), "[empty]\n");
    EXPECT_EQ(result, 0);
}

// The format is checked before the header is written, so a bad format produces no output at all.
TEST(SzHash2File, RefusesABadFormatBeforeWritingAnything) {
    Hash hash;
    hash.set("k", "v");
    int result = 0;
    VLIBErrSetCode(0);
    EXPECT_EQ(WriteToMemory("section", hash.raw, "%s=%s", &result), "");
    EXPECT_EQ(result, -1);
    EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
}

TEST(SzHash2File, FailedWriteIsReported) {
    Hash hash;
    hash.set("k", "v");
    // A stream opened only for reading makes each write fail, whether or not a section header is
    // written first.
    FILE* read_only = std::fopen("/proc/self/cmdline", "re");
    ASSERT_NE(read_only, nullptr);
    for (const char* section : {"section", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(section ? section : "no section");
        VLIBErrSetCode(0);
        EXPECT_EQ(VLIBSzHash2File(read_only, section, hash.raw, nullptr), -1);
        EXPECT_EQ(VLIBErrGet(), ERR_WRITE_FAILED);
    }
    std::fclose(read_only);
}

}  // namespace
