/*
 * Checks the string helpers: trimming, splitting into string lists, key=value pairs, joining into
 * a growable heap buffer, first-match replacement, colon escaping, a grow-only reallocation helper
 * and Base64 in both directions. Failures are read from a shared error code, so a test sets it to
 * 0 with VLIBErrSetCode before any call whose code it then checks with VLIBErrGet. Splitting
 * functions get the address of a List's raw pointer, since the list can grow during the call.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "temp_root.hpp"
#include "vexa/error.h"
#include "vexa/str.h"
#include "vexa/strlist.h"

namespace {

using Items = std::vector<std::string>;

// Owns one list for a test. Copying is deleted, so the destructor frees the block exactly once.
class List {
public:
    List() : raw(PslVLIBSzListAlloc(0)) {}
    ~List() { VLIBSzListFree(raw); }
    List(const List&) = delete;
    List& operator=(const List&) = delete;
    Items items() const {
        Items out;
        // Reads each of the nItem entries back through SzVLIBSzListGet, so lists compare as
        // vectors.
        for (uint32_t i = 0; i < raw->nItem; ++i) out.emplace_back(SzVLIBSzListGet(raw, static_cast<int>(i)));
        return out;
    }
    PVLIBSzList raw;
};

struct TrimCase {
    const char* input;
    const char* expected;
};

// Each case runs twice: once trimmed in place and once into a separate buffer, and both calls
// return the length of the result. Tabs, CR and LF are trimmed like spaces, and then one pair of
// quotes left around the text is removed.
TEST(StrTrimSpace, InPlaceAndToAnOutputBuffer) {
    const TrimCase cases[] = {
        {"   ", ""},
        {"", ""},
        {"\t\"value\"\r\n", "value"},
        {" a b ", "a b"},
        {"\"", "\""},          // a lone quote stays
        {"\"\"", ""},          // two quotes make the empty text
        {"\"a", "\"a"},        // quotes only in pairs
        {"\" a \"", " a "},    // blanks inside the quotes are kept
        {"\v x \f", "\v x \f"}, // vertical tab and form feed are not white space here
    };
    for (const TrimCase& c : cases) {
        std::string in_place = c.input;
        EXPECT_EQ(VLIBStrTrimSpace(in_place.data(), nullptr), static_cast<int>(std::strlen(c.expected))) << c.input;
        EXPECT_STREQ(in_place.c_str(), c.expected);

        std::string source = c.input;
        char out[32];
        // Filling the buffer with 'x' first makes the string check fail unless the terminating
        // zero is written.
        std::memset(out, 'x', sizeof out);
        EXPECT_EQ(VLIBStrTrimSpace(source.data(), out), static_cast<int>(std::strlen(c.expected)));
        EXPECT_STREQ(out, c.expected);
        // With an output buffer, the source must come back unchanged.
        EXPECT_EQ(source, c.input);
    }
}

TEST(StrTrimSpace, OutputStartingInsideTheInputIsRefused) {
    char text[16] = "  ab  ";
    // Offsets 1, 3 and 6 reach from inside the text up to its terminating zero at index 6. Each is
    // refused with ERR_BAD_PARAMETERS and leaves the text as it was.
    for (int offset : {1, 3, 6}) {
        VLIBErrSetCode(0);
        EXPECT_EQ(VLIBStrTrimSpace(text, text + offset), -1) << offset;
        EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
    }
    EXPECT_STREQ(text, "  ab  ");
    // Index 7 lies past the zero, so the areas do not overlap and the two-byte result "ab" is
    // written there.
    EXPECT_EQ(VLIBStrTrimSpace(text, text + 7), 2);  // past the terminating zero
    EXPECT_STREQ(text + 7, "ab");
    char shifted[16] = "xx  cd ";
    // An output that starts before the input is accepted: "xx  cd " trimmed from index 2 becomes
    // "cd" at index 0.
    EXPECT_EQ(VLIBStrTrimSpace(shifted + 2, shifted), 2);  // output before the input
    EXPECT_STREQ(shifted, "cd");
    EXPECT_EQ(VLIBStrTrimSpace(nullptr, nullptr), -1);
}

// VLIBStrSep makes a field between every pair of delimiters and makes one empty field from an
// empty text. VLIBStrTok drops empty fields, so an empty text gives none. A delimiter string may
// list several characters.
TEST(StrSep, KeepsEmptyFieldsWhereTokSkipsThem) {
    struct {
        const char* text;
        const char* delims;
        Items sep;
        Items tok;
    } const cases[] = {
        {"a,,b", ",", {"a", "", "b"}, {"a", "b"}},
        {",a;b,", ",;", {"", "a", "b", ""}, {"a", "b"}},
        {"", ",", {""}, {}},
        {"abc", ",", {"abc"}, {"abc"}},
    };
    for (const auto& c : cases) {
        List sep;
        EXPECT_EQ(VLIBStrSep(c.text, c.delims, &sep.raw), static_cast<int>(c.sep.size())) << c.text;
        EXPECT_EQ(sep.items(), c.sep);
        List tok;
        EXPECT_EQ(VLIBStrTok(c.text, c.delims, &tok.raw), static_cast<int>(c.tok.size())) << c.text;
        EXPECT_EQ(tok.items(), c.tok);
    }
}

TEST(StrSep, ManyFieldsGrowTheList) {
    std::string text;
    // Three hundred fields, each followed by a comma, give 301 fields, the last one empty. Index
    // 299 is the final named field.
    for (int i = 0; i < 300; ++i) text += "field" + std::to_string(i) + ",";
    List list;
    EXPECT_EQ(VLIBStrSep(text.c_str(), ",", &list.raw), 301);
    EXPECT_EQ(list.items()[299], "field299");
    // The list began at the 512-byte minimum, so a larger block shows it grew during the split.
    EXPECT_GT(list.raw->cbSize, 512u);
}

TEST(StrSep, NullArgumentsAreRefused) {
    List list;
    PVLIBSzList null_list = nullptr;
    VLIBErrSetCode(0);
    // Null text, null delimiters, a null list address or a null list are refused with -1, and the
    // list that was passed stays empty.
    EXPECT_EQ(VLIBStrSep(nullptr, ",", &list.raw), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
    EXPECT_EQ(VLIBStrSep("a", nullptr, &list.raw), -1);
    EXPECT_EQ(VLIBStrTok("a", ",", nullptr), -1);
    EXPECT_EQ(VLIBStrTok("a", ",", &null_list), -1);
    EXPECT_EQ(list.raw->nItem, 0u);
}

TEST(StrSepSkipEmpty, WalksTheNonEmptyFieldsInPlace) {
    char text[] = ",,user,,group,";
    char* cursor = text;
    // Leading delimiters are skipped. The delimiter after the field is overwritten with a zero and
    // the cursor moves past it, leaving ",group," out of ",,group,".
    EXPECT_STREQ(VLIBStrSepSkipEmpty(&cursor, ","), "user");
    EXPECT_STREQ(cursor, ",group,");
    EXPECT_STREQ(VLIBStrSepSkipEmpty(&cursor, ","), "group");
    // Past the last field the call keeps returning nullptr. A null cursor, or a null cursor
    // address, also gives nullptr.
    EXPECT_EQ(VLIBStrSepSkipEmpty(&cursor, ","), nullptr);
    EXPECT_EQ(VLIBStrSepSkipEmpty(&cursor, ","), nullptr);
    char* null_cursor = nullptr;
    EXPECT_EQ(VLIBStrSepSkipEmpty(&null_cursor, ","), nullptr);
    EXPECT_EQ(VLIBStrSepSkipEmpty(nullptr, ","), nullptr);
}

// Only the first "=" splits the line, and each side loses its blanks and a pair of quotes. The key
// is pushed before the "=" is looked for, so "lonely" fails with its key already in the list. An
// empty key fails before anything is pushed, even when blanks come before the "=".
TEST(StrSepPair, SplitsAtTheFirstEqualsAndTrimsBothSides) {
    struct {
        const char* line;
        int result;
        Items pushed;
    } const cases[] = {
        {"key = value", 0, {"key", "value"}},
        {"\tpath=\"/a=b\"  ", 0, {"path", "/a=b"}},
        {"k = a=b", 0, {"k", "a=b"}},
        {"k=", 0, {"k", ""}},
        {"lonely", -1, {"lonely"}},  // the key is pushed before the missing "=" is found
        {"=value", -1, {}},
        {"  = value", -1, {}},
    };
    for (const auto& c : cases) {
        List list;
        VLIBErrSetCode(0);
        EXPECT_EQ(VLIBStrSepPair(c.line, &list.raw), c.result) << c.line;
        EXPECT_EQ(list.items(), c.pushed) << c.line;
        // The error code is set only on failure; a success leaves the 0 set above.
        EXPECT_EQ(VLIBErrGet(), c.result ? ERR_BAD_PARAMETERS : 0) << c.line;
    }
}

// Holds a heap buffer and its int size in the form the join and realloc helpers take, and frees it
// with std::free when the test ends.
struct Buffer {
    ~Buffer() { std::free(data); }
    char* data = nullptr;
    int size = 0;
};

// A null entry is skipped without adding a separator, but an empty string is still a field, so
// {"", "x"} gives ",x".
TEST(StrJoin, SkipsNullEntriesWithoutEmptyFields) {
    struct {
        std::vector<const char*> entries;
        const char* separator;
        const char* expected;
    } const cases[] = {
        {{"a", nullptr, "b"}, ",", "a,b"},
        {{nullptr, "only"}, ",", "only"},
        {{"x", "y", "z"}, ", ", "x, y, z"},
        {{"x", "y"}, "", "xy"},
        {{"", "x"}, ",", ",x"},
    };
    // A fatal check ends only the case it is in.
    const auto check_join = [](const auto& c) {
        Buffer out;
        // out starts as nullptr with size 0, so the join allocates the result itself.
        ASSERT_EQ(VLIBStrJoin(c.entries.data(), static_cast<int>(c.entries.size()), c.separator, &out.data, &out.size), 0);
        EXPECT_STREQ(out.data, c.expected);
        // The reported size covers at least the text and its zero.
        EXPECT_GE(out.size, static_cast<int>(std::strlen(c.expected)) + 1);
    };
    for (const auto& c : cases) {
        // Labels any failure with the expected text, since the cases have no names.
        SCOPED_TRACE(testing::PrintToString(std::string(c.expected)));
        check_join(c);
    }
}

TEST(StrJoin, GrowsASmallBufferAndKeepsALargeOne) {
    const char* entries[] = {"alpha", "beta"};
    Buffer out;
    out.data = static_cast<char*>(std::malloc(2));
    out.size = 2;
    // The 2-byte buffer is too small for "alpha:beta", so it grows to exactly 11 bytes: ten
    // characters and the zero.
    ASSERT_EQ(VLIBStrJoin(entries, 2, ":", &out.data, &out.size), 0);
    EXPECT_STREQ(out.data, "alpha:beta");
    EXPECT_EQ(out.size, 11);
    char* kept = out.data = static_cast<char*>(std::realloc(out.data, 64));
    out.size = 64;
    // Joining one entry into the 64-byte buffer needs no growth, so the same pointer and size come
    // back.
    ASSERT_EQ(VLIBStrJoin(entries, 1, ":", &out.data, &out.size), 0);
    EXPECT_EQ(out.data, kept);
    EXPECT_EQ(out.size, 64);
    EXPECT_STREQ(out.data, "alpha");
}

TEST(StrJoin, RefusalsAreLogged) {
    vexa::test::TempRoot root;
    const char* nulls[] = {nullptr, nullptr};
    const char* one[] = {"a"};
    Buffer out;
    VLIBErrSetCode(0);
    // With every entry null there is nothing to join. The call gives -1, sets ERR_BAD_PARAMETERS
    // and writes a syslog line carrying the shown texts.
    EXPECT_EQ(VLIBStrJoin(nulls, 2, ",", &out.data, &out.size), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
    EXPECT_NE(root.syslog().find("3 str_join:"), std::string::npos);
    EXPECT_NE(root.syslog().find(" The input array is empty!!\n"), std::string::npos);
    // Empty entries and an empty separator leave nothing to join either.
    const char* blanks[] = {"", nullptr, ""};
    VLIBErrSetCode(0);
    EXPECT_EQ(VLIBStrJoin(blanks, 3, "", &out.data, &out.size), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
    // A count of 0, a null separator and a null buffer address are refused, and so is a non-null
    // buffer whose size is 0.
    EXPECT_EQ(VLIBStrJoin(one, 0, ",", &out.data, &out.size), -1);
    EXPECT_EQ(VLIBStrJoin(one, 1, nullptr, &out.data, &out.size), -1);
    EXPECT_EQ(VLIBStrJoin(one, 1, ",", nullptr, &out.size), -1);
    char existing[4];
    char* with_no_size = existing;
    int zero = 0;
    EXPECT_EQ(VLIBStrJoin(one, 1, ",", &with_no_size, &zero), -1);
    EXPECT_NE(root.syslog().find(" Bad parameters!!\n"), std::string::npos);
    // None of the refused calls allocated into out.
    EXPECT_EQ(out.data, nullptr);
}

// Result 1 means the first match was replaced, 0 that there was none, and -1 that the size cannot
// hold the result. In the first case 5 − 1 + 3 = 7 characters plus the zero need exactly 8 bytes.
// Replacing "zz" with "yyyyy" in "abc" would need 3 − 2 + 5 + 1 = 7 bytes, more than 4, so it is
// refused although "zz" is absent. Empty old text matches at the start.
TEST(StrReplace, ReplacesTheFirstOccurrenceIntoABufferOrInPlace) {
    struct {
        const char* text;
        const char* old_text;
        const char* new_text;
        size_t size;
        int result;
        const char* expected;
    } const cases[] = {
        {"a-b-c", "-", "+++", 8, 1, "a+++b-c"},   // exactly the result and its zero
        {"a-b-c", "-", "+++", 7, -1, nullptr},    // one byte short
        {"path/old/x", "old", "", 32, 1, "path//x"},
        {"abc", "zz", "y", 32, 0, nullptr},
        {"abc", "zz", "yyyyy", 4, -1, nullptr},   // the size is checked before the search
        {"abc", "abcdef", "", 1, 0, nullptr},     // old text longer than the string
        {"abc", "", "<", 8, 1, "<abc"},
    };
    for (const auto& c : cases) {
        // "untouched" stays whenever nothing is written to out, which is the case for results 0
        // and -1.
        char out[32] = "untouched";
        std::string source = c.text;
        VLIBErrSetCode(0);
        EXPECT_EQ(VLIBStrReplace(source.data(), c.old_text, c.new_text, out, c.size), c.result) << c.text << c.size;
        EXPECT_STREQ(out, c.expected ? c.expected : "untouched");
        EXPECT_EQ(source, c.text);
        if (c.result < 0) {
            EXPECT_EQ(VLIBErrGet(), ERR_BUFFER_TOO_SMALL);
        }

        // A null output makes the replacement happen in own itself, under the same size limit. own
        // keeps its text unless a replacement happened.
        char own[32] = {};
        std::strcpy(own, c.text);
        EXPECT_EQ(VLIBStrReplace(own, c.old_text, c.new_text, nullptr, c.size), c.result);
        EXPECT_STREQ(own, c.expected && c.result == 1 ? c.expected : c.text);
    }
    char text[] = "x";
    EXPECT_EQ(VLIBStrReplace(text, nullptr, "y", nullptr, 2), -1);
    EXPECT_EQ(VLIBStrReplace(nullptr, "x", "y", nullptr, 2), -1);
}

// Encoding writes ':' as ";," and ';' as ";;", so a buffer of twice the length plus one holds any
// input. Decoding needs the encoded length plus one.
TEST(StrColon, EncodingAndDecodingRoundTrip) {
    struct {
        const char* plain;
        const char* encoded;
    } const cases[] = {{"user", "user"}, {"a:b;c", "a;,b;;c"}, {";:", ";;;,"}, {"", ""}};
    for (const auto& c : cases) {
        const size_t size = 2 * std::strlen(c.plain) + 1;
        std::vector<char> encoded(size);
        EXPECT_EQ(VLIBStrEncodeColon(c.plain, encoded.data(), size), static_cast<int>(std::strlen(c.encoded)));
        EXPECT_STREQ(encoded.data(), c.encoded);
        std::vector<char> decoded(std::strlen(c.encoded) + 1);
        EXPECT_EQ(VLIBStrDecodeColon(encoded.data(), decoded.data(), decoded.size()),
                  static_cast<int>(std::strlen(c.plain)));
        EXPECT_STREQ(decoded.data(), c.plain);
    }
}

// A ';' followed by anything other than ',' or ';', or by the end of the text, stops decoding. The
// bytes before it are kept and counted.
TEST(StrColon, DecodingStopsAtALoneSemicolon) {
    char out[16];
    EXPECT_EQ(VLIBStrDecodeColon("ab;xcd", out, sizeof out), 2);
    EXPECT_STREQ(out, "ab");
    EXPECT_EQ(VLIBStrDecodeColon("ab;", out, sizeof out), 2);
    EXPECT_STREQ(out, "ab");
}

TEST(StrColon, SmallBuffersAndSharedBuffersAreRefused) {
    char out[8];
    VLIBErrSetCode(0);
    // "a:b" encodes to "a;,b", four characters, so 4 bytes leave no room for the zero and 5
    // suffice.
    EXPECT_EQ(VLIBStrEncodeColon("a:b", out, 4), -1);  // needs 5 with the zero
    EXPECT_EQ(VLIBErrGet(), ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(VLIBStrEncodeColon("a:b", out, 5), 4);
    EXPECT_EQ(VLIBStrEncodeColon("", out, 0), -1);
    VLIBErrSetCode(0);
    // Decoding checks the output against the input length plus one, not against the shorter
    // result. So "a;,b" needs 5 bytes although it decodes to "a:b".
    EXPECT_EQ(VLIBStrDecodeColon("a;,b", out, 4), -1);  // input length + 1 is the rule
    EXPECT_EQ(VLIBErrGet(), ERR_BUFFER_TOO_SMALL);
    char same[8] = "a:b";
    VLIBErrSetCode(0);
    // Using the same buffer as input and output is refused in both directions.
    EXPECT_EQ(VLIBStrEncodeColon(same, same, sizeof same), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
    EXPECT_EQ(VLIBStrDecodeColon(same, same, sizeof same), -1);
    EXPECT_EQ(VLIBStrDecodeColon(nullptr, out, sizeof out), -1);
}

TEST(CheckAndRealloc, AllocatesZeroedGrowsKeepingBytesAndNeverShrinks) {
    Buffer buffer;
    void* data = nullptr;
    // Starting from nullptr, the helper allocates the 8 bytes needed and zeroes them. data is a
    // separate void* because that is the type the helper takes.
    ASSERT_EQ(VEXACheckAndRealloc(&data, &buffer.size, 8), 0);
    buffer.data = static_cast<char*>(data);
    EXPECT_EQ(buffer.size, 8);
    EXPECT_EQ(std::string(buffer.data, 8), std::string(8, '\0'));
    std::strcpy(buffer.data, "keep");
    // A smaller need leaves the buffer and its size of 8 alone; growing to 4096 keeps the bytes
    // already written.
    EXPECT_EQ(VEXACheckAndRealloc(&data, &buffer.size, 4), 0);
    EXPECT_EQ(buffer.size, 8);
    EXPECT_EQ(VEXACheckAndRealloc(&data, &buffer.size, 4096), 0);
    buffer.data = static_cast<char*>(data);
    EXPECT_EQ(buffer.size, 4096);
    EXPECT_STREQ(buffer.data, "keep");
}

TEST(CheckAndRealloc, RefusesZeroNeedsAndBuffersWithoutASize) {
    void* data = nullptr;
    int size = 0;
    // Needs of 0 or below are refused.
    for (int need : {0, -4}) {
        VLIBErrSetCode(0);
        EXPECT_EQ(VEXACheckAndRealloc(&data, &size, need), -1);
        EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
    }
    EXPECT_EQ(VEXACheckAndRealloc(&data, nullptr, 4), -1);
    char existing[4];
    void* unsized = existing;
    VLIBErrSetCode(0);
    // A non-null pointer with a size of 0 is refused, and the pointer is left as it was.
    EXPECT_EQ(VEXACheckAndRealloc(&unsized, &size, 4), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
    EXPECT_EQ(unsized, existing);
}

// Copies the encoder's text into a std::string and turns a null result into "<null>", so failures
// compare as strings.
std::string Encode(const std::string& bytes) {
    const char* text = SzBase64EncodeOneLine(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return text ? text : "<null>";
}

// Each three bytes become four characters, with "=" padding for a short last group; the bytes fb
// ff bf give "+/+/". A group whose first byte is zero ends the input, so "abc\0de" stops after
// "abc", while the zero in "a\0b" is the second byte and is encoded.
TEST(Base64Encode, ProducesPaddedStandardAlphabet) {
    struct {
        std::string bytes;
        const char* encoded;
    } const cases[] = {
        {"abc", "YWJj"},
        {"ab", "YWI="},
        {"a", "YQ=="},
        {"", ""},
        {"foobar", "Zm9vYmFy"},
        {"\xfb\xff\xbf", "+/+/"},
        {std::string("abc\0de", 6), "YWJj"},    // a zero byte starting a group ends the input
        {std::string("a\0b", 3), "YQBi"},       // inside a group it is data
    };
    for (const auto& c : cases) EXPECT_EQ(Encode(c.bytes), c.encoded);
    // Null input gives nullptr.
    EXPECT_EQ(SzBase64EncodeOneLine(nullptr, 3), nullptr);
}

TEST(Base64Encode, RefusesInputThatWouldOverflowTheResultBuffer) {
    const std::string largest(1533, 'x');
    // 1533 bytes make 511 whole groups, so 511 × 4 = 2044 characters is the longest result
    // accepted. One more byte needs a 512th group and is refused with ERR_BUFFER_TOO_SMALL.
    EXPECT_EQ(Encode(largest).size(), 2044u);
    VLIBErrSetCode(0);
    EXPECT_EQ(Encode(largest + "x"), "<null>");
    EXPECT_EQ(VLIBErrGet(), ERR_BUFFER_TOO_SMALL);
    // What decides is the part that is encoded: a zero byte ends it early.
    EXPECT_EQ(Encode(largest + std::string(100, '\0')).size(), 2044u);
}

// result is 1 when the whole text decoded and 0 at the first fault. bytes is what lies in the
// output up to the size reported back.
struct DecodeCase {
    const char* text;
    int result;
    std::string bytes;
};

TEST(Base64Decode, DecodesWholeTextsAndStopsAtFaults) {
    const DecodeCase cases[] = {
        {"YWJj", 1, "abc"},
        {"YWI=", 1, "ab"},
        {"YQ==", 1, "a"},
        {"Zm9vYmFy", 1, "foobar"},
        {"", 1, ""},
        {"YWJjZ", 0, "abc"},     // a dangling character
        {"YQ", 0, "a"},          // a group cut short
        {"YWI", 0, "ab"},
        {"YQ=", 0, "a"},
        {"YQ==YQ==", 0, "a"},    // padding only in the last group
        {"YW=j", 0, "a"},
        {"YW!j", 0, "a"},
        {"=QQQ", 0, ""},
    };
    // On a fault, the bytes decoded before it remain and the size reports them. Padding is allowed
    // only in the last group, so "YQ==YQ==" stops after the first "a", and "=QQQ" keeps nothing.
    for (const DecodeCase& c : cases) {
        unsigned char out[16] = {};
        // size goes in as the capacity and comes back as the number of bytes decoded.
        size_t size = sizeof out;
        EXPECT_EQ(VLIBBase64Decode(c.text, std::strlen(c.text), out, &size), c.result) << c.text;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), size), c.bytes) << c.text;
    }
}

TEST(Base64Decode, WritesNoMoreThanTheCapacityButDecodesOn) {
    unsigned char out[4] = {'#', '#', '#', '#'};
    size_t size = 2;
    // With room for 2 bytes only "fo" is written and size stays 2, yet the whole text is checked
    // and 1 returned.
    EXPECT_EQ(VLIBBase64Decode("Zm9vYmFy", 8, out, &size), 1);
    EXPECT_EQ(size, 2u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 4), "fo##");
    size = 0;
    // A null output with capacity 0 still has its text checked, and the call returns 1.
    EXPECT_EQ(VLIBBase64Decode("YWJj", 4, nullptr, &size), 1);
    EXPECT_EQ(size, 0u);
}

TEST(Base64, EncodedTextDecodesBack) {
    const std::string credentials = "admin:p@ss/w0rd+";
    const std::string encoded = Encode(credentials);
    unsigned char out[64];
    size_t size = sizeof out;
    // Encoding then decoding restores text holding ':', '@', '/' and '+' unchanged.
    EXPECT_EQ(VLIBBase64Decode(encoded.c_str(), encoded.size(), out, &size), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), size), credentials);
}

}  // namespace
