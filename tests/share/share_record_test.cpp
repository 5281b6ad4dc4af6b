/*
 * Tests share name rules, record allocation and the packed value form with no store or files.
 * record() builds an input that borrows the caller's strings. VEXAShareAlloc puts the record and
 * its strings into one compact block. VEXAShareDBPack writes the stored value, and
 * VEXAShareDBUnPack checks that value and rebuilds a record from it. Every function given a bad
 * record or value is expected to refuse it with a specific error code. The section helpers
 * classify reserved section names and take the name out of an smb.conf header line.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vexa/error.h"
#include "vexa/share.h"

namespace {

// This has the same shape as the fixture's helper, but fType is always SHARE_FTYPE_RW and
// browseable is 1. Unset fields are zero.
VEXASHARE record(const char* name, const char* path, const char* comment = "", const char* invalid = "",
                 const char* write = "", const char* read = "") {
    VEXASHARE share{};
    share.szName = const_cast<char*>(name);
    share.szComment = const_cast<char*>(comment);
    share.szPath = const_cast<char*>(path);
    share.szInvalidUsers = const_cast<char*>(invalid);
    share.szWriteList = const_cast<char*>(write);
    share.szReadList = const_cast<char*>(read);
    share.fType = SHARE_FTYPE_RW;
    share.browseable = 1;
    return share;
}

// memcpy reads the 4-byte word at any byte offset, aligned or not, in native byte order.
uint32_t word(const void* value, int offset) {
    uint32_t w = 0;
    std::memcpy(&w, static_cast<const unsigned char*>(value) + offset, sizeof w);
    return w;
}

void set_word(void* value, int offset, uint32_t w) { std::memcpy(static_cast<unsigned char*>(value) + offset, &w, sizeof w); }

TEST(ShareName, Rules) {
    const std::string utf8_32 = [] {
        std::string s;
        for (int i = 0; i < 32; ++i) s += "\xC3\xA9";  // 32 characters, 64 bytes
        return s;
    }();
    const struct {
        std::string name;
        int valid;
    } cases[] = {
        {"public", 1},
        {"My Share_1.2-x", 1},
        {std::string(32, 'a'), 1},
        {utf8_32, 1},
        {"", 0},
        {std::string(33, 'a'), 0},
        {utf8_32 + "a", 0},
        {"-share", 0},
        {" share", 0},
        {"share ", 0},
        {"a/b", 0},
        {"a[b]", 0},
        {"a\nb", 0},
        {"a\tb", 0},
        {"a%s", 0},
    };
    // The length limit counts characters, not bytes. 32 two-byte characters pass at 64 bytes, 33
    // ASCII characters fail, and one more character after the 32 fails.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VEXAShareNameIsValid(c.name.c_str()), c.valid);
    }
    // A null name is invalid and returns 0, not a separate error value.
    EXPECT_EQ(VEXAShareNameIsValid(nullptr), 0);
}

TEST(ShareAlloc, RefusesBadRecordsWithTheirCodes) {
    const std::string long_name(33, 'x');
    struct Case {
        const char* what;
        VEXASHARE share;
        int code;
    };
    std::vector<Case> cases = {
        {"no name", record(nullptr, "/v"), ERR_BAD_PARAMETERS},
        {"no path", record("a", nullptr), ERR_BAD_PARAMETERS},
        {"name with dash", record("-a", "/v"), ERR_BAD_SHARE_NAME},
        {"name ending in space", record("a ", "/v"), ERR_BAD_SHARE_NAME},
        {"33 characters", record(long_name.c_str(), "/v"), ERR_BAD_SHARE_NAME},
        {"relative path", record("a", "volume1/a"), ERR_BAD_PATH},
        {"line feed in comment", record("a", "/v", "x\n[evil]"), ERR_BAD_PARAMETERS},
        {"line feed in path", record("a", "/v\n\troot preexec=/bin/sh"), ERR_BAD_PARAMETERS},
        {"control byte in a list", record("a", "/v", "", "", "bob\r"), ERR_BAD_PARAMETERS},
    };
    // record() has no parameters for fType and browseable, so the negative values are set after
    // construction.
    Case negative{"negative fType", record("a", "/v"), ERR_BAD_PARAMETERS};
    negative.share.fType = -1;
    cases.push_back(negative);
    Case browse{"negative browseable", record("a", "/v"), ERR_BAD_PARAMETERS};
    browse.share.browseable = -1;
    cases.push_back(browse);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The error code is cleared first, so a code left over from an earlier case cannot satisfy
        // the check.
        VLIBErrSetCode(0);
        EXPECT_EQ(VEXAShareAlloc(&c.share), nullptr);
        EXPECT_EQ(VLIBErrGet(), c.code);
        // Pack refuses the same inputs that Alloc refuses, and returns null for them.
        EXPECT_EQ(VEXAShareDBPack(&c.share), nullptr);
    }
    EXPECT_EQ(VEXAShareAlloc(nullptr), nullptr);
}

TEST(ShareAlloc, CompactRecordStoresOnlyPresentStrings) {
    VEXASHARE input = record("Public", "/volume1/public", "", "carol", "Alice,bob", "");
    input.szReadList = nullptr;
    PVEXASHARE share = VEXAShareAlloc(&input);
    ASSERT_NE(share, nullptr);
    // Each string is counted with its zero: "Public" 6+1=7, "/volume1/public" 15+1=16, "carol"
    // 5+1=6 and "Alice,bob" 9+1=10, for 39 in all. The empty comment and the null read list add
    // nothing.
    const int strings = 7 + 16 + 6 + 10;  // name, path, invalid users, write list with their zeros
    EXPECT_EQ(share->cbRecord, static_cast<int>(sizeof(VEXASHARE)) + strings);
    // The block is sized exactly, with no spare bytes beyond the record.
    EXPECT_EQ(share->cbAlloc, share->cbRecord);
    const char* last = reinterpret_cast<const char*>(share) + share->cbAlloc - 1;
    EXPECT_EQ(*last, '\0');
    EXPECT_STREQ(share->szName, "Public");
    EXPECT_EQ(share->szName + 6, last) << "the name ends at the block's last byte";
    // The name is stored last, so its terminating zero is the block's last byte. That same zero is
    // used by every empty or null string.
    EXPECT_EQ(share->szComment, last) << "an empty comment is the shared empty string";
    EXPECT_EQ(share->szReadList, last);
    EXPECT_STREQ(share->szPath, "/volume1/public");
    EXPECT_STREQ(share->szInvalidUsers, "carol");
    EXPECT_STREQ(share->szWriteList, "Alice,bob");
    EXPECT_EQ(share->fType, SHARE_FTYPE_RW);
    std::free(share);
}

TEST(SharePack, ValueLayoutAndRoundTrip) {
    VEXASHARE input = record("Docs", "/volume1/docs", "team docs", "", "Alice", "bob");
    input.fType = SHARE_FTYPE_NA;
    input.browseable = 0;
    input.ftpWriteOnly = 1;
    void* value = VEXAShareDBPack(&input);
    ASSERT_NE(value, nullptr);
    // The string bytes total 39: "Docs" 5, "/volume1/docs" 14, "team docs" 10, "Alice" 6 and "bob"
    // 4. The empty invalid-users list adds nothing.
    const int strings = 5 + 14 + 10 + 6 + 4;
    EXPECT_EQ(word(value, 0), 0u);
    // The value is 87 bytes (48+39), and the record image after the first word is 83 bytes
    // (44+39). String offsets count from byte 4. The name sits at 83-5=78, and the empty list
    // points at 82, the last byte.
    EXPECT_EQ(word(value, 40), static_cast<uint32_t>(48 + strings));
    EXPECT_EQ(word(value, 44), static_cast<uint32_t>(44 + strings));
    EXPECT_EQ(word(value, 4), static_cast<uint32_t>(44 + strings - 5)) << "name offset in the record image";
    EXPECT_EQ(word(value, 16), static_cast<uint32_t>(44 + strings - 1)) << "an empty list points at the last byte";
    EXPECT_EQ(word(value, 28), static_cast<uint32_t>(SHARE_FTYPE_NA));
    EXPECT_EQ(word(value, 32), 0u);
    EXPECT_EQ(word(value, 36), 1u);
    // Adding 4 turns a record-relative string offset into a position in the value.
    EXPECT_STREQ(static_cast<const char*>(value) + 4 + word(value, 8), "team docs");

    // Unpacked into a caller's block that is too small: it grows.
    auto* share = static_cast<PVEXASHARE>(std::calloc(1, sizeof(VEXASHARE)));
    // The block has room for the fixed fields only. UnPack is expected to grow it to fit the
    // strings, and the check below requires cbAlloc to be at least cbRecord afterwards.
    share->cbAlloc = sizeof(VEXASHARE);
    ASSERT_EQ(VEXAShareDBUnPack(value, &share), 0);
    EXPECT_STREQ(share->szName, "Docs");
    EXPECT_STREQ(share->szComment, "team docs");
    EXPECT_STREQ(share->szPath, "/volume1/docs");
    EXPECT_STREQ(share->szInvalidUsers, "");
    EXPECT_STREQ(share->szWriteList, "Alice");
    EXPECT_STREQ(share->szReadList, "bob");
    EXPECT_EQ(share->fType, SHARE_FTYPE_NA);
    EXPECT_EQ(share->browseable, 0);
    EXPECT_EQ(share->ftpWriteOnly, 1);
    EXPECT_GE(share->cbAlloc, share->cbRecord);
    std::free(share);
    std::free(value);
}

TEST(SharePack, UnpackRefusesValuesThatDoNotHoldTogether) {
    VEXASHARE input = record("Docs", "/volume1/docs", "c");
    void* packed = VEXAShareDBPack(&input);
    ASSERT_NE(packed, nullptr);
    // Word 40 holds the full value size, so each case below copies exactly the packed bytes.
    const int size = static_cast<int>(word(packed, 40));
    const struct {
        const char* what;
        int offset;  // word to change, or -1: the last byte
        uint32_t value;
    } cases[] = {
        {"size word below the header", 40, 40},
        {"record size not value size - 4", 44, static_cast<uint32_t>(size)},
        {"string offset past the record", 8, static_cast<uint32_t>(size)},
        {"string offset inside the header", 12, 4},
        {"negative fType", 28, 0xFFFFFFFFu},
        {"last byte not zero", -1, 'x'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case means only one field differs from a valid value.
        std::vector<unsigned char> value(static_cast<const unsigned char*>(packed),
                                         static_cast<const unsigned char*>(packed) + size);
        if (c.offset < 0)
            value.back() = static_cast<unsigned char>(c.value);
        else
            set_word(value.data(), c.offset, c.value);
        PVEXASHARE share = nullptr;
        VLIBErrSetCode(0);
        EXPECT_EQ(VEXAShareDBUnPack(value.data(), &share), -1);
        EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
        // UnPack may have allocated before it refused the value, so share is freed even on
        // failure. free ignores null.
        std::free(share);
    }
    // A line break smuggled into a stored string never reaches smb.conf.
    std::vector<unsigned char> value(static_cast<const unsigned char*>(packed),
                                     static_cast<const unsigned char*>(packed) + size);
    // This overwrites the first byte of the comment string, found as 4 plus the offset in word 8.
    value[4 + word(packed, 8)] = '\n';
    PVEXASHARE share = nullptr;
    EXPECT_EQ(VEXAShareDBUnPack(value.data(), &share), -1);
    std::free(share);
    std::free(packed);
}

TEST(ShareSection, TypesAndNames) {
    const struct {
        const char* name;
        int type;
    } types[] = {{"global", 1}, {"GLOBAL", 1}, {"Home", 1}, {"printers", 1}, {"homes", 0}, {"public", 0}, {"", 0}};
    for (const auto& c : types) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VEXAShareSectionTypeGet(c.name), c.type);
    }
    EXPECT_EQ(VEXAShareSectionTypeGet(nullptr), -1);

    const struct {
        const char* line;
        const char* name;
    } names[] = {
        {"[public]\n", "public"},
        {"[a]b]  \n", "a]b"},
        {"[%s%n]\n", "%s%n"},
        {"[open", "open"},
        {"plain]", "plain"},
    };
    for (const auto& c : names) {
        SCOPED_TRACE(c.line);
        char out[SHARE_SECTION_NAME_MAX] = "";
        ASSERT_EQ(VEXAShareParseSectionName(c.line, out, sizeof out), 0);
        EXPECT_STREQ(out, c.name);
    }
    char small[4] = "";
    // A 4-byte buffer holds at most three characters and its zero, so "toolong" does not fit and
    // the call is refused.
    EXPECT_EQ(VEXAShareParseSectionName("[toolong]", small, sizeof small), -1);
    EXPECT_EQ(VEXAShareParseSectionName("[x]", small, 0), -1);
    // The error code reflects only the last call, made with a zero size.
    EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
}

}  // namespace
