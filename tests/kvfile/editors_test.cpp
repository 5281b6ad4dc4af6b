/*
 * Tests the editing calls of the key-value file library against one settings file in a temporary
 * root: setting a key, removing a key, setting or adding a line, replacing text and unlinking.
 * Each case seeds the file with given(), runs one editor and then checks the whole file with
 * content(). It also checks that other_files() is zero, so no temporary file from the rewrite is
 * left beside the target. Table-driven tests loop under SCOPED_TRACE so a failure names its case,
 * and they reseed the file each time so cases share no state. Refusals are checked by both the -1
 * result and the code from VLIBErrGet.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "kvfile_fixture.hpp"

namespace {

using vexa::test::kConf;
using vexa::test::KvFileTest;

// The expected outputs show what this format writes: the key, an equals sign, the value in double
// quotes and a line feed.
constexpr const char* kSystemFormat = SZ_KV_LINE_FORMAT;

// before is the seeded file, after is the whole file expected afterwards; a null format gives an
// unquoted key=value line, as the default format case shows.
struct SetKeyCase {
    const char* what;
    const char* before;
    const char* key;
    const char* value;
    const char* format;
    const char* after;
};

// The first matching line is replaced and later uncommented lines of the key are dropped, while
// #key lines stay. The line's own key text, such as ' "key" ' or '==key', takes the place of the
// key in the format. A format without a line end still ends in one line feed. Unchanged lines keep
// their CR LF, but the rewritten line gets only LF.
TEST_F(KvFileTest, SetKeyValueRewritesTheFile) {
    const SetKeyCase cases[] = {
        {"appends a missing key", "a=1\n", "key", "v", kSystemFormat, "a=1\nkey=\"v\"\n"},
        {"appends on a line of its own", "a=1", "key", "v", kSystemFormat, "a=1\nkey=\"v\"\n"},
        {"replaces the first, drops the others", "key=1\n#key=c\nb=2\nkey=3\n", "key", "new", kSystemFormat,
         "key=\"new\"\n#key=c\nb=2\n"},
        {"keeps the key text of the line", " \"key\" = old\n", "key", "new", kSystemFormat, " \"key\" =\"new\"\n"},
        {"keeps leading =", "==key=old\nb=2\n", "key", "new", kSystemFormat, "==key=\"new\"\nb=2\n"},
        {"key line without =", "key\nb=2\n", "key", "new", kSystemFormat, "key=\"new\"\nb=2\n"},
        {"default format", "a=1\n", "key", "v", nullptr, "a=1\nkey=v\n"},
        {"%% in the format", "", "key", "50", "%s=%s%%\n", "key=50%\n"},
        {"format without line end stays one line", "key=1\nb=2\n", "key", "v", "%s=%s", "key=v\nb=2\n"},
        {"value written as it is", "key=1\n", "key", "a\"b $x %s", kSystemFormat, "key=\"a\"b $x %s\"\n"},
        {"replaced last line without line feed", "a=1\nkey=1", "key", "2", kSystemFormat, "a=1\nkey=\"2\"\n"},
        {"CR LF lines copied as they are", "a=1\r\nkey=1\r\n", "key", "2", kSystemFormat, "a=1\r\nkey=\"2\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        given(c.before);
        // A successful set returns 1, whether it appended, replaced or dropped lines.
        EXPECT_EQ(VLIBFileSetKeyValue(kConf, c.key, c.value, c.format), 1);
        EXPECT_EQ(content(), c.after);
        EXPECT_EQ(other_files(), 0);
    }
}

// With no file at the path, the call creates one holding only the formatted line.
TEST_F(KvFileTest, SetKeyValueCreatesAMissingFile) {
    EXPECT_EQ(VLIBFileSetKeyValue(kConf, "key", "v", kSystemFormat), 1);
    EXPECT_EQ(content(), "key=\"v\"\n");
}

// Every case must fail with ERR_BAD_PARAMETERS before any write. That covers a null key or value,
// and a CR or LF that would inject an extra line such as admin="yes". It also covers a format with
// anything other than exactly two plain %s conversions, apart from %%.
TEST_F(KvFileTest, SetKeyValueRefusesBeforeTouchingTheFile) {
    struct Case {
        const char* what;
        const char* key;
        const char* value;
        const char* format;
    };
    const Case cases[] = {
        {"null key", nullptr, "v", kSystemFormat},
        {"null value", "key", nullptr, kSystemFormat},
        {"LF in value", "key", "v\nadmin=\"yes\"", kSystemFormat},
        {"CR in value", "key", "v\r", kSystemFormat},
        {"LF in key", "admin=yes\nkey", "v", kSystemFormat},
        {"one %s", "key", "v", "%s\n"},
        {"three %s", "key", "v", "%s=%s=%s\n"},
        {"%d", "key", "v", "%s=%d\n"},
        {"%n", "key", "v", "%s%n=%s\n"},
        {"width", "key", "v", "%10s=%s\n"},
        {"lone % at the end", "key", "v", "%s=%s%"},
    };
    // Seeded once; each refusal must leave these bytes as they are and create no temporary file.
    given("key=old\n", 0640);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(VLIBFileSetKeyValue(kConf, c.key, c.value, c.format), -1);
        EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
        EXPECT_EQ(content(), "key=old\n");
        EXPECT_EQ(other_files(), 0);
    }
    // Refused input for a missing file must not create that file either.
    EXPECT_EQ(VLIBFileSetKeyValue("/etc/new.conf", "key", "a\nb", kSystemFormat), -1);
    EXPECT_FALSE(root.exists("/etc/new.conf"));
}

TEST_F(KvFileTest, RewriteKeepsOwnerGroupAndMode) {
    // chown to another user's ids is only permitted to root, so the test is skipped otherwise.
    if (geteuid() != 0) GTEST_SKIP() << "changing a file's owner needs root";
    given("key=1\n", 0640);
    // Ids that differ from the test process's own, so a rewrite that recreated the file as its
    // caller would show up in the owner checks.
    ASSERT_EQ(chown(root.path(kConf).c_str(), 1234, 5678), 0);
    struct Edit {
        const char* what;
        int (*call)();
    };
    // The edits run in order on the same file: key=1 becomes key="2", the key line is removed, x=1
    // is added, set to x=2, then replaced by y=3, which gives the final content checked below.
    const Edit edits[] = {
        {"set key", [] { return VLIBFileSetKeyValue(kConf, "key", "2", kSystemFormat); }},
        {"remove key", [] { return VLIBFileRemoveKey(kConf, "key"); }},
        {"add line", [] { return VLIBFileAddLine(kConf, nullptr, "x=1", 0); }},
        {"set line", [] { return VLIBFileSetLine(kConf, "x=", "x=2", 0); }},
        {"replace text", [] { return VLIBFileReplaceSubStr(kConf, "x=2", "y=3"); }},
    };
    // A fatal check ends only the edit it is in.
    const auto expect_mode_and_owner = [this] {
        // Masking with 07777 keeps the permission bits plus setuid, setgid and sticky, so any of
        // them appearing would fail the mode check.
        struct stat st {};
        ASSERT_EQ(stat(root.path(kConf).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 5678u);
    };
    for (const auto& edit : edits) {
        SCOPED_TRACE(edit.what);
        // At least 1, because removing and replacing return counts rather than a plain 1.
        EXPECT_GE(edit.call(), 1);
        expect_mode_and_owner();
    }
    EXPECT_EQ(content(), "y=3\n");
}

// The key matches with spaces around it (' key =3') but not in a #key comment, so 2 lines go and
// the comment stays.
TEST_F(KvFileTest, RemoveKeyDropsEveryLineOfTheKey) {
    given("key=1\na=2\n key =3\n#key=4\n");
    EXPECT_EQ(VLIBFileRemoveKey(kConf, "key"), 2);
    EXPECT_EQ(content(), "a=2\n#key=4\n");

    // A second removal finds nothing: 0 with ERR_NOT_FOUND, and no rewrite leftovers.
    EXPECT_EQ(VLIBFileRemoveKey(kConf, "key"), 0);
    EXPECT_EQ(VLIBErrGet(), ERR_NOT_FOUND);
    EXPECT_EQ(content(), "a=2\n#key=4\n");
    EXPECT_EQ(other_files(), 0);

    // A sentinel error is set first, so the check below shows that failing to open a missing file
    // returns -1 without overwriting the error state.
    VLIBErrSet(ERR_BAD_FORMAT, "before", 1);
    EXPECT_EQ(VLIBFileRemoveKey("/etc/missing", "key"), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_BAD_FORMAT);  // left as it was
}

// The pattern matches anywhere in a line by default (=1 matches a=1), a null line means delete,
// and result is the expected return.
struct LineEditCase {
    const char* what;
    const char* before;
    const char* pattern;
    const char* line;
    int flags;
    int result;
    const char* after;
};

// Only one line changes even when several match; OP_FIND_LAST picks the last one. A #b=1 comment
// is not a match for b=, so that case returns 0.
TEST_F(KvFileTest, SetLineChangesOneLine) {
    const LineEditCase cases[] = {
        {"replaces the first", "a=1\nb=1\nc=1\n", "=1", "x", 0, 1, "x\nb=1\nc=1\n"},
        {"replaces the last", "a=1\nb=1\nc=1\n", "=1", "x", OP_FIND_LAST, 1, "a=1\nb=1\nx\n"},
        {"deletes exactly one", "a=1\nb=1\n", "=1", nullptr, 0, 1, "b=1\n"},
        {"last line without line feed", "a=1\nb=2", "b=", "b=3", 0, 1, "a=1\nb=3\n"},
        {"no match leaves the file", "a=1\n#b=1\n", "b=", "x", 0, 0, "a=1\n#b=1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        given(c.before);
        EXPECT_EQ(VLIBFileSetLine(kConf, c.pattern, c.line, c.flags), c.result);
        // The error code is checked only for not found, since successes make no promise about it.
        if (c.result == 0) {
            EXPECT_EQ(VLIBErrGet(), ERR_NOT_FOUND);
        }
        EXPECT_EQ(content(), c.after);
        EXPECT_EQ(other_files(), 0);
    }
}

// A missing file is created with the line as its only content, or empty when the line is null. A
// line with LF is refused even though there is nothing to replace.
TEST_F(KvFileTest, SetLineOnAMissingFileCreatesIt) {
    EXPECT_EQ(VLIBFileSetLine(kConf, "x", "new", 0), 1);
    EXPECT_EQ(content(), "new\n");
    EXPECT_EQ(VLIBFileSetLine("/etc/other", "x", nullptr, 0), 1);
    EXPECT_EQ(root.read("/etc/other"), "");
    EXPECT_EQ(VLIBFileSetLine(kConf, "x", "a\nb", 0), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
}

// With no pattern, the line goes first, or last with OP_ADD_AFTER. With a pattern, it goes before
// the first match, after it with OP_ADD_AFTER, or after the last match with OP_FIND_LAST added. A
// missing final line feed is supplied before an appended line.
TEST_F(KvFileTest, AddLineInsertsWhereAsked) {
    const LineEditCase cases[] = {
        {"no pattern: first", "a\nb\n", nullptr, "new", 0, 1, "new\na\nb\n"},
        {"no pattern, after: appended", "a\nb\n", nullptr, "new", OP_ADD_AFTER, 1, "a\nb\nnew\n"},
        {"appended after a last line without line feed", "a\nb", nullptr, "new", OP_ADD_AFTER, 1, "a\nb\nnew\n"},
        {"no pattern, empty file", "", nullptr, "new", 0, 1, "new\n"},
        {"before the match", "[s]\nlock file = x\nlock file = y\n", "lock file =", "new", 0, 1,
         "[s]\nnew\nlock file = x\nlock file = y\n"},
        {"after the match", "[s]\nlock file = x\nlock file = y\n", "lock file =", "new", OP_ADD_AFTER, 1,
         "[s]\nlock file = x\nnew\nlock file = y\n"},
        {"after the last match", "[s]\nlock file = x\nlock file = y\n", "lock file =", "new",
         OP_ADD_AFTER | OP_FIND_LAST, 1, "[s]\nlock file = x\nlock file = y\nnew\n"},
        {"after a last line without line feed", "a\nb", "b", "new", OP_ADD_AFTER, 1, "a\nb\nnew\n"},
        {"no match leaves the file", "a\n", "b", "new", 0, 0, "a\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        given(c.before);
        EXPECT_EQ(VLIBFileAddLine(kConf, c.pattern, c.line, c.flags), c.result);
        if (c.result == 0) {
            EXPECT_EQ(VLIBErrGet(), ERR_NOT_FOUND);
        }
        EXPECT_EQ(content(), c.after);
        EXPECT_EQ(other_files(), 0);
    }
}

// On a missing file the line is written and 1 returned even though the pattern cannot match; a CR
// in the line is still refused and leaves the file as it was.
TEST_F(KvFileTest, AddLineOnAMissingFileCreatesIt) {
    EXPECT_EQ(VLIBFileAddLine(kConf, "no such line", "new", OP_ADD_AFTER), 1);
    EXPECT_EQ(content(), "new\n");
    EXPECT_EQ(VLIBFileAddLine(kConf, nullptr, "a\rb", 0), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
    EXPECT_EQ(content(), "new\n");
}

// Scanning resumes after each replaced occurrence, so aaa holds one aa, giving ba. Adding the aa
// in the comment makes 2.
TEST_F(KvFileTest, ReplaceSubStrEverywhereWithoutOverlap) {
    given("aaa\n#aa comment\nnone\n");
    EXPECT_EQ(VLIBFileReplaceSubStr(kConf, "aa", "b"), 2);
    EXPECT_EQ(content(), "ba\n#b comment\nnone\n");
    // n occurs once in #b comment and twice in none, so 3 replacements give commennt and nnonne.
    EXPECT_EQ(VLIBFileReplaceSubStr(kConf, "n", "nn"), 3);  // the new text is not searched again
    EXPECT_EQ(content(), "ba\n#b commennt\nnnonne\n");

    EXPECT_EQ(VLIBFileReplaceSubStr(kConf, "zz", "y"), 0);
    EXPECT_EQ(VLIBErrGet(), ERR_NOT_FOUND);
    EXPECT_EQ(other_files(), 0);

    struct Case {
        const char* path;
        const char* from;
        const char* to;
        int code;
    };
    // Unlike setting or adding lines, a missing file is not created here but reported as
    // ERR_OPEN_FAILED.
    const Case refusals[] = {
        {kConf, "", "x", ERR_BAD_PARAMETERS},
        {kConf, "ba", "x\ny", ERR_BAD_PARAMETERS},
        {kConf, nullptr, "x", ERR_BAD_PARAMETERS},
        {"/etc/missing", "a", "b", ERR_OPEN_FAILED},
    };
    for (const auto& c : refusals) {
        // from may be null, and building std::string from a null pointer is undefined, so the
        // trace prints null for it.
        SCOPED_TRACE(testing::Message() << c.path << ": "
                                        << (c.from ? testing::PrintToString(std::string(c.from)) : "null") << " to "
                                        << testing::PrintToString(std::string(c.to)));
        EXPECT_EQ(VLIBFileReplaceSubStr(c.path, c.from, c.to), -1);
        EXPECT_EQ(VLIBErrGet(), c.code);
    }
    // None of the refusals changed the file.
    EXPECT_EQ(content(), "ba\n#b commennt\nnnonne\n");
}

// A directory at the target path makes each editor fail with ERR_OPEN_FAILED and leave no
// temporary file, so the only extra entry in /etc is that directory.
TEST_F(KvFileTest, DirectoryIsNotATarget) {
    std::filesystem::create_directories(root.path("/etc/dir.conf"));
    EXPECT_EQ(VLIBFileSetKeyValue("/etc/dir.conf", "k", "v", nullptr), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_OPEN_FAILED);
    EXPECT_EQ(VLIBFileAddLine("/etc/dir.conf", nullptr, "x", 0), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_OPEN_FAILED);
    EXPECT_EQ(VLIBFileReplaceSubStr("/etc/dir.conf", "a", "b"), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_OPEN_FAILED);
    EXPECT_EQ(other_files(), 1);  // the directory itself
}

// Unlinking returns 0 when the mapped file existed and is gone, and -1 when there was nothing to
// remove.
TEST_F(KvFileTest, UnlinkRemovesTheMappedFile) {
    given("a=1\n");
    EXPECT_EQ(VLIBFileUnlink(kConf), 0);
    EXPECT_FALSE(root.exists(kConf));
    EXPECT_EQ(VLIBFileUnlink(kConf), -1);
}

}  // namespace
