/*
 * Tests the C Unicode helpers: full-case upper-casing of UTF-8 and UTF-16, caseless comparison,
 * code-point counting, the shared locale and collator, one converter kept per code-page index,
 * conversion from UTF-8 into a code page, and mapping a language code from the system settings
 * file to a code-page index per kind. Failures show as -1 (-2 for comparison, where -1 is a valid
 * result) with an error code read back through VLIBErrGet. Tests reset that code with
 * VLIBErrSetCode(0) so a stale one cannot pass for a new one. Output that does not fit leaves an
 * empty string and still returns the length needed.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "temp_root.hpp"
#include "vexa/error.h"
#include "vexa/unicode.h"

namespace {

// ---- upper-casing -----------------------------------------------------------

struct UpperCase {
    const char* text;
    // The buffer size handed to the function, counting room for the terminator.
    int size;
    const char* stored;
    // The byte length of the full upper-cased text, without the terminator, whether or not it fit.
    int result;
};

class Utf8Upper : public testing::TestWithParam<UpperCase> {};

TEST_P(Utf8Upper, StoresWholeResultOrEmptyStringAndReturnsNeededLength) {
    const UpperCase& c = GetParam();
    char buf[64];
    // Filled with 'x' so an untouched buffer, or a result without its terminator, makes the
    // comparison fail instead of matching by chance.
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(VLIBUnicodeUTF8StrUpper(c.text, buf, c.size), c.result);
    EXPECT_STREQ(buf, c.stored);
}

// "STRASSE" needs 7 bytes plus a terminator, so size 8 fits and size 7 leaves "" while still
// returning 7. ΐ (2 bytes) grows to three code points of 6 bytes.
INSTANTIATE_TEST_SUITE_P(Cases, Utf8Upper, testing::Values(
    UpperCase{"straße", 64, "STRASSE", 7},
    UpperCase{"straße", 8, "STRASSE", 7},
    UpperCase{"straße", 7, "", 7},          // one byte short: nothing, never "STRASS"
    UpperCase{"ärger", 64, "ÄRGER", 6},
    UpperCase{"ΐ", 64, "\u0399\u0308\u0301", 6},  // one letter becomes three code points
    UpperCase{"πόλη", 64, "ΠΌΛΗ", 8},
    UpperCase{"admin", 6, "ADMIN", 5},
    UpperCase{"", 64, "", 0}));

TEST(Utf8Upper, NullBufferOfSizeZeroMeasures) {
    // A null buffer with size 0 writes nothing and only returns the length needed.
    EXPECT_EQ(VLIBUnicodeUTF8StrUpper("straße", nullptr, 0), 7);
}

TEST(Utf8Upper, RefusesBadArgumentsAndInvalidText) {
    char buf[8];
    struct {
        const char* text;
        char* buf;
        int size;
        int code;
    } cases[] = {
        {nullptr, buf, 8, ERR_BAD_PARAMETERS},
        {"a", buf, -1, ERR_BAD_PARAMETERS},
        {"a", nullptr, 8, ERR_BAD_PARAMETERS},
        {"a\xff", buf, 8, ERR_OPERATION_FAILED},
        {"\xc3", buf, 8, ERR_OPERATION_FAILED},  // sequence cut short
    };
    for (const auto& c : cases) {
        // Cleared before each call so the expected code must come from this call.
        VLIBErrSetCode(0);
        EXPECT_EQ(VLIBUnicodeUTF8StrUpper(c.text, c.buf, c.size), -1);
        EXPECT_EQ(VLIBErrGet(), c.code);
    }
}

TEST(Utf16Upper, GrowsTheCallersBufferToTheResult) {
    const char16_t text[] = u"straße";
    auto* dest = static_cast<VLIBUTF16Unit*>(std::malloc(sizeof(VLIBUTF16Unit)));
    ASSERT_NE(dest, nullptr);
    // Starting from a one-unit buffer, the call grows dest to hold "STRASSE" and its terminator
    // and stores the new pointer through dest, so that pointer is the one to free.
    EXPECT_EQ(VLIBUnicodeUTF16StrUpper(text, &dest, 1), 7);
    EXPECT_EQ(std::u16string(dest), u"STRASSE");
    std::free(dest);

    // A size of 0 is refused as a bad parameter.
    EXPECT_EQ(VLIBUnicodeUTF16StrUpper(text, &dest, 0), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
}

// ---- comparison and counting ------------------------------------------------

struct CompareCase {
    const char* a;
    const char* b;
    int result;
};

class Utf8CaseCmp : public testing::TestWithParam<CompareCase> {};

TEST_P(Utf8CaseCmp, ComparesWithoutRegardToCase) {
    EXPECT_EQ(VLIBUnicodeUTF8StrCaseCmp(GetParam().a, GetParam().b), GetParam().result);
}

// Results are exactly -1, 0 or 1. ß compares equal to SS under full case folding, and a proper
// prefix sorts first.
INSTANTIATE_TEST_SUITE_P(Cases, Utf8CaseCmp, testing::Values(
    CompareCase{"straße", "STRASSE", 0},
    CompareCase{"STRASSE", "straße", 0},
    CompareCase{"ÄRGER", "ärger", 0},
    CompareCase{"Иван", "иВАН", 0},
    CompareCase{"a", "B", -1},
    CompareCase{"B", "a", 1},
    CompareCase{"admin", "admins", -1},
    CompareCase{"", "", 0},
    CompareCase{"", "a", -1}));

TEST(Utf8CaseCmp, FailsWithMinusTwo) {
    // 0xc3 followed by 0x28, which is not a continuation byte, is invalid UTF-8.
    EXPECT_EQ(VLIBUnicodeUTF8StrCaseCmp("abc", "ab\xc3\x28"), -2);
    EXPECT_EQ(VLIBErrGet(), ERR_OPERATION_FAILED);
    EXPECT_EQ(VLIBUnicodeUTF8StrCaseCmp(nullptr, "a"), -2);
    EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
}

TEST(Utf8CountChar, CountsCodePoints) {
    // The result counts code points, not bytes: three 3-byte characters give 3.
    EXPECT_EQ(VLIBUnicodeUTF8StrCountChar("山田太"), 3);
    EXPECT_EQ(VLIBUnicodeUTF8StrCountChar("a😀b"), 3);  // a surrogate pair is one character
    EXPECT_EQ(VLIBUnicodeUTF8StrCountChar(""), 0);
    EXPECT_EQ(VLIBUnicodeUTF8StrCountChar("\xff"), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_OPERATION_FAILED);
}

TEST(Locale, IsTheRootLocaleAndItsCheckIsRemembered) {
    int checked = 0;
    const char* locale = "unset";
    // The locale is the root locale, given as the empty string, and the flag says the check was
    // done. A null flag pointer is allowed.
    EXPECT_EQ(VLIBUnicodeGetLocale(&checked, &locale), 1);
    EXPECT_STREQ(locale, "");
    EXPECT_EQ(checked, 1);
    EXPECT_EQ(VLIBUnicodeGetLocale(nullptr, &locale), 1);
    ASSERT_NE(VLIBUnicodeOpenCollator(), nullptr);
    // The collator is opened once and the same pointer is returned on each call.
    EXPECT_EQ(VLIBUnicodeOpenCollator(), VLIBUnicodeOpenCollator());
}

// ---- code pages -------------------------------------------------------------

TEST(Convertor, EveryIndexOpensOnceAndOthersAreRefused) {
    // Every index from 0 to CODEPAGE_MAX_INDEX opens, and a second call returns the same
    // converter, so converters are kept and reused.
    for (int index = 0; index <= CODEPAGE_MAX_INDEX; ++index) {
        UConverter* converter = VLIBUnicodeOpenConvertor(index);
        EXPECT_NE(converter, nullptr) << "index " << index;
        EXPECT_EQ(VLIBUnicodeOpenConvertor(index), converter) << "index " << index;
    }
    // One below and one above the range are refused with ERR_BAD_PARAMETERS.
    for (int index : {-1, CODEPAGE_MAX_INDEX + 1}) {
        VLIBErrSetCode(0);
        EXPECT_EQ(VLIBUnicodeOpenConvertor(index), nullptr);
        EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
    }
}

struct ConvertCase {
    int index;
    const char* text;
    // Held as std::string so expected output with a zero byte, as in UTF-16, keeps its full
    // length.
    std::string bytes;
};

class Utf8ToCodepage : public testing::TestWithParam<ConvertCase> {};

TEST_P(Utf8ToCodepage, ConvertsToTheCodePageOfTheIndex) {
    const ConvertCase& c = GetParam();
    char buf[32];
    const int length = VLIBUnicodeStrUTF8ToCP(c.index, c.text, buf, sizeof buf);
    ASSERT_EQ(length, static_cast<int>(c.bytes.size()));
    EXPECT_EQ(std::string(buf, static_cast<size_t>(length)), c.bytes);
    // The return value excludes the terminator, which is written right after the converted bytes.
    EXPECT_EQ(buf[length], '\0');
}

// Index 0 passes UTF-8 through unchanged. Index 1 gives UTF-16 little-endian with a byte order
// mark, four bytes for "a".
INSTANTIATE_TEST_SUITE_P(Cases, Utf8ToCodepage, testing::Values(
    ConvertCase{0, "Größe", "Größe"},
    ConvertCase{15, "€é", "\x80\xe9"},             // windows-1252
    ConvertCase{2, "é", "\x82"},                   // DOS US
    ConvertCase{4, "é", "\x82"},                   // DOS western Europe
    ConvertCase{14, "Я", "\xdf"},                  // windows-1251
    ConvertCase{8, "Я", "\x9f"},                   // DOS Cyrillic
    ConvertCase{24, "Я", "\x9f"},                  // Macintosh Cyrillic
    ConvertCase{13, "ł", "\xb3"},                  // windows-1250
    ConvertCase{17, "ş", "\xfe"},                  // windows-1254
    ConvertCase{9, "日本", "\x93\xfa\x96\x7b"},     // Japanese Windows
    ConvertCase{31, "é", "\x8e"},                  // Macintosh Roman
    ConvertCase{1, "a", std::string("\xff\xfe\x61\x00", 4)}));  // UTF-16 with its byte order mark

TEST(Utf8ToCodepage, ResultThatDoesNotFitLeavesEmptyStringAndItsLength) {
    char buf[3] = {'x', 'x', 'x'};
    // Three bytes leave no room for the terminator, so nothing is written except an empty string,
    // and 3 is still returned; index 0 follows the same rule.
    EXPECT_EQ(VLIBUnicodeStrUTF8ToCP(15, "abc", buf, sizeof buf), 3);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(VLIBUnicodeStrUTF8ToCP(0, "abc", buf, sizeof buf), 3);
    EXPECT_STREQ(buf, "");
    // As with upper-casing, a null buffer of size 0 only measures.
    EXPECT_EQ(VLIBUnicodeStrUTF8ToCP(15, "abc", nullptr, 0), 3);
}

TEST(Utf8ToCodepage, RefusesBadIndexAndInvalidText) {
    char buf[8];
    // Index 34 lies outside the valid range.
    EXPECT_EQ(VLIBUnicodeStrUTF8ToCP(34, "a", buf, sizeof buf), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
    EXPECT_EQ(VLIBUnicodeStrUTF8ToCP(15, "\xff", buf, sizeof buf), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_OPERATION_FAILED);
    // A null buffer is refused when the size given is not 0.
    EXPECT_EQ(VLIBUnicodeStrUTF8ToCP(15, "a", nullptr, 4), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
}

struct ParseCase {
    const char* code;
    // Expected index for the code under each kind, in the order tested below.
    int windows, dos, mac, media;
};

TEST(CodepageValueParse, MapsEachLanguageForEachKind) {
    // Codes match without regard to case ("ENU", "enu", "Ptg"). "utf8" maps to index 0 for every
    // kind.
    const ParseCase cases[] = {
        {"ENU", 15, 2, 31, 15}, {"enu", 15, 2, 31, 15}, {"ger", 15, 4, 31, 15}, {"Ptg", 15, 4, 31, 15},
        {"cht", 12, 12, 28, 12}, {"chs", 10, 10, 26, 10}, {"jpn", 9, 9, 25, 9},  {"krn", 11, 11, 27, 11},
        {"rus", 14, 8, 30, 14},  {"hun", 13, 5, 29, 13},  {"trk", 17, 6, 33, 17}, {"utf8", 0, 0, 0, 0},
    };
    for (const ParseCase& c : cases) {
        EXPECT_EQ(VLIBCodepageValueParse(CODEPAGE_KIND_WINDOWS, c.code), c.windows) << c.code;
        EXPECT_EQ(VLIBCodepageValueParse(CODEPAGE_KIND_DOS, c.code), c.dos) << c.code;
        EXPECT_EQ(VLIBCodepageValueParse(CODEPAGE_KIND_MAC, c.code), c.mac) << c.code;
        EXPECT_EQ(VLIBCodepageValueParse(CODEPAGE_KIND_MEDIASERVICE, c.code), c.media) << c.code;
    }
}

TEST(CodepageValueParse, UnknownCodeOrKindGivesMinusOne) {
    vexa::test::TempRoot root;
    // An unknown code, a prefix of a known one ("en") and a null code each return -1 and write
    // nothing to the system log.
    EXPECT_EQ(VLIBCodepageValueParse(1, "xyz"), -1);
    EXPECT_EQ(VLIBCodepageValueParse(1, "en"), -1);
    EXPECT_EQ(VLIBCodepageValueParse(1, nullptr), -1);
    EXPECT_EQ(root.syslog(), "");
    // Only an unknown kind is a parameter error: it sets ERR_BAD_PARAMETERS and logs one line
    // naming the function and the bad kind.
    EXPECT_EQ(VLIBCodepageValueParse(5, "enu"), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
    EXPECT_THAT(root.syslog(), testing::MatchesRegex("3 codepage_value_parse \\([0-9]+\\) Bad parameter \\(5\\)\\.\n"));
}

TEST(CodepageGet, ReadsTheLanguageOfTheSystemSettings) {
    vexa::test::TempRoot root;
    // "codepage" decides the Windows, DOS and Mac indexes; "codepage_mediaservice" decides the
    // media index.
    root.write("/etc/vexainfo.conf", "hostname=\"dock\"\ncodepage=\"ENU\"\ncodepage_mediaservice=\"jpn\"\n");
    const struct {
        int kind;
        int index;
    } cases[] = {{CODEPAGE_KIND_WINDOWS, 15}, {CODEPAGE_KIND_DOS, 2}, {CODEPAGE_KIND_MAC, 31},
                 {CODEPAGE_KIND_MEDIASERVICE, 9}};
    for (const auto& c : cases) {
        int index = -1;
        EXPECT_EQ(VEXACodepageGet(c.kind, &index), 0) << c.kind;
        EXPECT_EQ(index, c.index) << c.kind;
    }
    // A null index pointer is refused.
    EXPECT_EQ(VEXACodepageGet(1, nullptr), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
}

TEST(CodepageGet, FailsWithoutAKnownLanguageAndLeavesTheIndex) {
    vexa::test::TempRoot root;
    const char* settings[] = {
        nullptr,                          // no settings file
        "hostname=\"dock\"\n",            // no code page
        "codepage=\"\"\n",                 // empty
        "codepage=\"klingon\"\n",          // not a language
        "codepage=\"enu-and-more\"\n",     // longer than any code
    };
    for (const char* content : settings) {
        // The first entry writes nothing, so the fresh root has no settings file; each later entry
        // overwrites the one before.
        if (content != nullptr) root.write("/etc/vexainfo.conf", content);
        int index = 77;
        EXPECT_EQ(VEXACodepageGet(CODEPAGE_KIND_WINDOWS, &index), -1) << (content ? content : "no file");
        // On failure the caller's index is left untouched, so 77 must survive.
        EXPECT_EQ(index, 77);
    }
}

}  // namespace
