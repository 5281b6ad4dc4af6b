/*
 * Tests the reading calls of the key-value file library: reading a key's value, finding a matching
 * line, matching one line against a pattern or key, and checking a value. Case tables seed the
 * file with given() and prefill the output buffer with a marker, so a not-found or refused call
 * that wrote into it is caught. A successful read returns the length of the result including its
 * terminator. Buffer-size and refusal tests check both the -1 result and the error code from
 * VLIBErrGet.
 */
#include <cstring>
#include <string>

#include "kvfile_fixture.hpp"

namespace {

using vexa::test::kConf;
using vexa::test::KvFileTest;

// One read of key from content with flags; value is the expected result.
struct ValueCase {
    const char* what;
    const char* content;
    const char* key;
    int flags;
    const char* value;  // null: not found
};

// Key and value are trimmed of spaces, tabs and CR, and only one outer pair of quotes goes. Spaces
// after = are an empty value, but nothing at all after = counts as no value, and OP_FIND_LAST
// passes over such a line. Only a # or ; in the first column makes a comment. Keys match whole and
// case-sensitively, and flags other than OP_FIND_LAST change nothing.
const ValueCase kValueCases[] = {
    {"plain", "a=1\nkey=value\n", "key", 0, "value"},
    {"quoted, spaces around", "  key  =  \"value\"  \n", "key", 0, "value"},
    {"quoted key", "\"key\"=v\n", "key", 0, "v"},
    {"tabs and CR LF", "\tkey\t=\tvalue\r\n", "key", 0, "value"},
    {"only the outer quotes go", "key=\"a\"b\"\n", "key", 0, "a\"b"},
    {"further = kept", "key=a=b\n", "key", 0, "a=b"},
    {"two quotes are the empty value", "key=\"\"\n", "key", 0, ""},
    {"spaces are the empty value", "key=   \n", "key", 0, ""},
    {"nothing after = is no value", "key=\nkey=2\n", "key", 0, nullptr},
    {"last match passes over a line without value", "key=\nkey=2\n", "key", OP_FIND_LAST, "2"},
    {"last match keeps an earlier value", "key=1\nkey=\n", "key", OP_FIND_LAST, "1"},
    {"first of two", "key=1\nkey=2\n", "key", 0, "1"},
    {"last of two", "key=1\nkey=2\n", "key", OP_FIND_LAST, "2"},
    {"# comment", "#key=1\n", "key", 0, nullptr},
    {"; comment", ";key=1\n", "key", 0, nullptr},
    {"indented # is a key", "  #key=1\n", "#key", 0, "1"},
    {"keys are case-sensitive", "KEY=1\n", "key", 0, nullptr},
    {"no prefix match", "keyx=1\nkey x=2\n", "key", 0, nullptr},
    {"leading = skipped", "==key=v\n", "key", 0, "v"},
    {"line without =", "key\n", "key", 0, nullptr},
    {"last line without line feed", "a=1\nkey=v", "key", 0, "v"},
    {"other flags have no effect", "xkey=1\nkey=2\n", "key", OP_FIND_SUFFIX | OP_FIND_NOCASE, "2"},
};

TEST_F(KvFileTest, GetKeyValueReadsTheValue) {
    for (const auto& c : kValueCases) {
        SCOPED_TRACE(c.what);
        given(c.content);
        char buf[64];
        // The X fill shows whether a not-found read wrote into the buffer.
        std::memset(buf, 'X', sizeof buf);
        const int result = VLIBFileGetKeyValue(kConf, c.key, buf, sizeof buf, c.flags);
        if (!c.value) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(VLIBErrGet(), ERR_NOT_FOUND);
            EXPECT_EQ(buf[0], 'X');
            continue;
        }
        // For value the return is 6 (five characters plus the terminator).
        EXPECT_EQ(result, static_cast<int>(std::strlen(c.value)) + 1);
        EXPECT_STREQ(buf, c.value);
    }
}

// A line far longer than the 64-byte buffers elsewhere must be read whole, not cut.
TEST_F(KvFileTest, GetKeyValueReadsLongLines) {
    const std::string value(20000, 'v');
    given("a=1\nkey=" + value + "\n");
    std::string buf(value.size() + 1, '\0');
    EXPECT_EQ(VLIBFileGetKeyValue(kConf, "key", buf.data(), static_cast<int>(buf.size()), 0),
              static_cast<int>(value.size()) + 1);
    EXPECT_EQ(buf.c_str(), value);
}

TEST_F(KvFileTest, GetKeyValueBufferSizes) {
    given("five=12345\nfour=1234\n");
    // A null buffer with size 0 asks only for the size: 12345 needs 5 + 1 = 6.
    EXPECT_EQ(VLIBFileGetKeyValue(kConf, "five", nullptr, 0, 0), 6);  // the size needed
    char buf[5] = {'X', 'X', 'X', 'X', 'X'};
    // 5 bytes cannot hold 6, so the call fails and the buffer's first byte is still X; 1234 needs
    // exactly 5.
    EXPECT_EQ(VLIBFileGetKeyValue(kConf, "five", buf, sizeof buf, 0), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(buf[0], 'X');
    EXPECT_EQ(VLIBFileGetKeyValue(kConf, "four", buf, sizeof buf, 0), 5);
    EXPECT_STREQ(buf, "1234");

    // An earlier, fitting match stays in the buffer when a later one does not fit.
    given("key=12\nkey=12345\n");
    // OP_FIND_LAST copies each fitting match as it goes: 12 fits, then 12345 needs 6 and fails.
    EXPECT_EQ(VLIBFileGetKeyValue(kConf, "key", buf, sizeof buf, OP_FIND_LAST), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_BUFFER_TOO_SMALL);
    EXPECT_STREQ(buf, "12");
}

// A null buffer is accepted only with size 0; with size 8 it is refused. Negative flags and CR or
// LF in the key are refused, and a missing file is ERR_OPEN_FAILED.
TEST_F(KvFileTest, GetKeyValueRefusals) {
    given("key=1\n");
    char buf[8];
    struct Case {
        const char* what;
        const char* path;
        const char* key;
        char* buf;
        int size;
        int flags;
        int code;
    };
    const Case cases[] = {
        {"null path", nullptr, "key", buf, 8, 0, ERR_BAD_PARAMETERS},
        {"null key", kConf, nullptr, buf, 8, 0, ERR_BAD_PARAMETERS},
        {"negative flags", kConf, "key", buf, 8, -1, ERR_BAD_PARAMETERS},
        {"null buffer with a size", kConf, "key", nullptr, 8, 0, ERR_BAD_PARAMETERS},
        {"key with LF", kConf, "key\n", buf, 8, 0, ERR_BAD_PARAMETERS},
        {"key with CR", kConf, "k\rey", buf, 8, 0, ERR_BAD_PARAMETERS},
        {"missing file", "/etc/missing.conf", "key", buf, 8, 0, ERR_OPEN_FAILED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(VLIBFileGetKeyValue(c.path, c.key, c.buf, c.size, c.flags), -1);
        EXPECT_EQ(VLIBErrGet(), c.code);
    }
}

// One line search; line is the expected line without its line feed.
struct LineCase {
    const char* what;
    const char* content;
    const char* pattern;
    int flags;
    const char* line;  // null: not found
};

// By default the pattern may appear anywhere in the line. OP_FIND_SUFFIX needs it at the end, the
// line feed aside, and OP_FIND_PREFIX wins when both are set. Comment lines never match. The
// OP_FIND_NOCASE cases need case folding beyond ASCII, including a pattern whose folded form is
// longer than the line's text. An empty pattern matches the first line that is not a comment.
const LineCase kLineCases[] = {
    {"anywhere", "a=1\nuse chroot = no\n", "chroot", 0, "use chroot = no"},
    {"suffix with line feed", "use chroot = no\n", "no", OP_FIND_SUFFIX, "use chroot = no"},
    {"suffix without line feed", "use chroot = no", "no", OP_FIND_SUFFIX, "use chroot = no"},
    {"suffix must end the line", "no chroot\n", "no", OP_FIND_SUFFIX, nullptr},
    {"line shorter than the suffix", "o\n", "no", OP_FIND_SUFFIX, nullptr},
    {"prefix", "xpath=1\npath=2\n", "path", OP_FIND_PREFIX, "path=2"},
    {"prefix decides over suffix", "path=x\n", "path", OP_FIND_PREFIX | OP_FIND_SUFFIX, "path=x"},
    {"comments never match", "#path=1\n;path=2\npath=3\n", "path", 0, "path=3"},
    {"first match", "k=1\nk=2\n", "k=", 0, "k=1"},
    {"last match", "k=1\nk=2\n", "k=", OP_FIND_LAST, "k=2"},
    {"case matters", "Path=1\n", "path", 0, nullptr},
    {"no case", "Path=1\n", "pATH", OP_FIND_NOCASE, "Path=1"},
    {"no case beyond ASCII", "name=\xC3\xA9\x63ole\n", "\xC3\x89\x43OLE", OP_FIND_NOCASE, "name=\xC3\xA9\x63ole"},
    {"no case, a pattern that grows", "street=Stra\xC3\x9F" "e\n", "STRASSE", OP_FIND_NOCASE, "street=Stra\xC3\x9F" "e"},
    {"no case, grown pattern never empty", "abc\n", "\xC3\x9F", OP_FIND_NOCASE, nullptr},
    {"empty pattern matches the first non-comment", "#x\ny\n", "", 0, "y"},
};

TEST_F(KvFileTest, GetLineFindsTheMatchingLine) {
    for (const auto& c : kLineCases) {
        SCOPED_TRACE(c.what);
        given(c.content);
        // The marker string shows whether a not-found search wrote into the buffer.
        char buf[64] = "untouched";
        const int result = VLIBFileGetLine(kConf, c.pattern, buf, sizeof buf, c.flags);
        if (!c.line) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(VLIBErrGet(), ERR_NOT_FOUND);
            EXPECT_STREQ(buf, "untouched");
            continue;
        }
        EXPECT_EQ(result, static_cast<int>(std::strlen(c.line)) + 1);
        EXPECT_STREQ(buf, c.line);
    }
}

// Each table case is replayed on its first line alone, line feed included. The expected match is
// the case's line being where the content starts: k=1 starts k=1\nk=2\n, so 1. In the anywhere
// case, a=1\nuse chroot = no\n does not start with use chroot = no, so 0. OP_FIND_LAST cases are
// skipped since a single line cannot show last.
TEST_F(KvFileTest, LineMatchAgreesWithGetLineOnTheFirstLine) {
    for (const auto& c : kLineCases) {
        SCOPED_TRACE(c.what);
        const std::string content = c.content;
        const size_t feed = content.find('\n');
        const std::string first_line = feed == std::string::npos ? content : content.substr(0, feed + 1);
        const bool first_matches = c.line && !(c.flags & OP_FIND_LAST) && content.rfind(c.line, 0) == 0;
        if (c.flags & OP_FIND_LAST) continue;
        EXPECT_EQ(VLIBFileLineMatch(first_line.c_str(), c.pattern, c.flags), first_matches ? 1 : 0);
    }
    // A null line or negative flags give 0, like no match, but set ERR_BAD_PARAMETERS.
    EXPECT_EQ(VLIBFileLineMatch(nullptr, "x", 0), 0);
    EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
    EXPECT_EQ(VLIBFileLineMatch("x", "x", -1), 0);
    EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
}

TEST_F(KvFileTest, GetLineBufferAndRefusals) {
    given("path=12345\n");
    char buf[6];
    // path=12345 needs 10 + 1 = 11 bytes, more than 6.
    EXPECT_EQ(VLIBFileGetLine(kConf, "path", buf, sizeof buf, 0), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_BUFFER_TOO_SMALL);
    // Unlike reading a value, size 0 with a buffer is a refusal, not a size query.
    EXPECT_EQ(VLIBFileGetLine(kConf, "path", buf, 0, 0), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
    EXPECT_EQ(VLIBFileGetLine(kConf, nullptr, buf, sizeof buf, 0), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
    EXPECT_EQ(VLIBFileGetLine("/etc/missing", "x", buf, sizeof buf, 0), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_OPEN_FAILED);
}

TEST_F(KvFileTest, LineKeyMatchCutsTheLineAtItsKey) {
    char line[] = " \"key\" = value\n";
    // A match writes a terminator into the line just before =, leaving the key text with its
    // spaces and quotes.
    EXPECT_EQ(VLIBFileLineKeyMatch(line, "key"), 1);
    EXPECT_STREQ(line, " \"key\" ");
    char comment[] = "#key=1\n";
    // A comment line never matches, even a key spelled with the #.
    EXPECT_EQ(VLIBFileLineKeyMatch(comment, "#key"), 0);
    char bare[] = "key\n";
    // A line without = is matched as a whole key.
    EXPECT_EQ(VLIBFileLineKeyMatch(bare, "key"), 1);
    EXPECT_EQ(VLIBFileLineKeyMatch(nullptr, "key"), 0);
    EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
}

// YES equals yes, since the comparison ignores ASCII case. An absent key compares equal to the
// empty string, a null expected value gives 0, and a missing file gives 0 even for the empty
// string.
TEST_F(KvFileTest, CheckKeyValueIgnoresAsciiCase) {
    given("supportraid=\"YES\"\nempty=\"\"\n");
    struct Case {
        const char* key;
        const char* expected;
        int result;
    };
    const Case cases[] = {
        {"supportraid", "yes", 1}, {"supportraid", "no", 0}, {"absent", "", 1},
        {"absent", "x", 0},        {"empty", "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "/" + c.expected);
        EXPECT_EQ(VLIBFileCheckKeyValue(kConf, c.key, c.expected), c.result);
    }
    EXPECT_EQ(VLIBFileCheckKeyValue(kConf, "supportraid", nullptr), 0);
    EXPECT_EQ(VLIBFileCheckKeyValue("/etc/missing", "absent", ""), 0);
}

}  // namespace
