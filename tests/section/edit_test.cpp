// Appending, replacing, renaming and deleting sections: what the file holds
// afterwards, and that a refused or failed change leaves the file as it was.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "section_fixture.hpp"

namespace {

using vexa::test::Entries;
using vexa::test::Hash;
using vexa::test::kConf;
using vexa::test::SectionTest;

// Every edit below writes entries through this format. As the expected contents show, it writes a
// tab, the key, "=" and the value in double quotes, for example \tk="v".
constexpr const char* kFormat = SZ_SECTION_LINE_FORMAT;

// Values that must come back byte for byte: spaces at either end, quotes,
// "=", comment and header characters, UTF-8, the empty value.
const Entries kAwkward = {
    {"path", "/volume1/a share"},
    {"padded", "  both ends  "},
    {"quoted", "\"already quoted\""},
    {"quote", "\""},
    {"inner", "a\"b"},
    {"equals", "x=y=z"},
    {"comment", "#not a comment;"},
    {"bracket", "[not a header]"},
    {"empty", ""},
    {"utf8", "Fotos \xC3\xA9t\xC3\xA9"},
    {"#hash", "key starting with #"},
};

// Values are written quoted, so outer spaces, inner quotes, '=', '#', ';' and '[' survive and read
// back unchanged. Reading removes one pair of surrounding quotes, so workgroup = "HOME" reads back
// as HOME.
TEST_F(SectionTest, AWrittenSectionReadsBackAsTheSameHash) {
    given("[global]\n\tworkgroup = \"HOME\"\n");
    Hash written(kAwkward);
    ASSERT_EQ(ErrVLIBFileAddSection(kConf, "photos", written.raw, kFormat), 1);
    EXPECT_EQ(read("photos"), kAwkward);
    EXPECT_EQ(read("global"), (Entries{{"workgroup", "HOME"}}));

    Hash replaced(Entries{{"path", "/volume2/p"}, {"padded", " x "}});
    // Set with a new name replaces the body and renames the header, so "photos" no longer reads
    // back and [global] stays untouched.
    ASSERT_EQ(ErrVLIBFileSetSection(kConf, "photos", "pictures", replaced.raw, kFormat), 1);
    EXPECT_EQ(read("pictures"), replaced.entries());
    EXPECT_EQ(read("photos"), Entries{});
    EXPECT_EQ(read("global"), (Entries{{"workgroup", "HOME"}}));
}

// Add first ends an unterminated last line with a line feed. On an empty file it begins with a
// line feed. Names match case-sensitively, so an existing [NEW] does not stop [new] from being
// added.
TEST_F(SectionTest, AddAppendsAfterTheLastLine) {
    const struct {
        const char* what;
        const char* before;
        const char* after;
    } cases[] = {
        {"a file ending in a line feed", "[a]\n\tx=\"1\"\n", "[a]\n\tx=\"1\"\n[new]\n\tk=\"v\"\n"},
        {"a last line without line feed is ended first", "[a]\n\tx=\"1\"", "[a]\n\tx=\"1\"\n[new]\n\tk=\"v\"\n"},
        {"an empty file", "", "\n[new]\n\tk=\"v\"\n"},
        {"a section of another case", "[NEW]\n", "[NEW]\n[new]\n\tk=\"v\"\n"},
    };
    Hash hash(Entries{{"k", "v"}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        given(c.before);
        EXPECT_EQ(ErrVLIBFileAddSection(kConf, "new", hash.raw, kFormat), 1);
        EXPECT_EQ(content(), c.after);
        EXPECT_EQ(other_files(), 0);
    }
}

// The existing header has trailing spaces and a carriage return, yet still counts as section
// "new", so Add returns 0 and leaves the file and its directory as they were.
TEST_F(SectionTest, AddLeavesAnExistingSectionAlone) {
    const std::string before = "[a]\nx=1\n[new]   \r\nk=old\n";
    given(before);
    Hash hash(Entries{{"k", "v"}});
    EXPECT_EQ(ErrVLIBFileAddSection(kConf, "new", hash.raw, kFormat), 0);
    EXPECT_EQ(content(), before);
    EXPECT_EQ(other_files(), 0);
}

// Set writes the new header and entries where the old header stood. Comment lines of the old body,
// those starting with '#' or ';', follow the new entries; old entries and the blank line are
// dropped.
TEST_F(SectionTest, SetReplacesTheSectionWhereItStands) {
    given(
        "# backup sets\n"
        "[first]\n"
        "\tsrc=\"/a\"\n"
        "[set1]\n"
        "# kept comment\n"
        "\tsrc=\"/old\"\n"
        "; another\n"
        "\tdst=\"/old\"\n"
        "\n"
        "[last]\n"
        "\tsrc=\"/z\"\n");
    Hash hash(Entries{{"src", "/new"}});
    EXPECT_EQ(ErrVLIBFileSetSection(kConf, "set1", "set2", hash.raw, kFormat), 1);
    EXPECT_EQ(content(),
              "# backup sets\n"
              "[first]\n"
              "\tsrc=\"/a\"\n"
              "[set2]\n"
              "\tsrc=\"/new\"\n"
              "# kept comment\n"
              "; another\n"
              "[last]\n"
              "\tsrc=\"/z\"\n");
    EXPECT_EQ(other_files(), 0);

    // Without a new name the name stays; without a format the default line.
    EXPECT_EQ(ErrVLIBFileSetSection(kConf, "last", nullptr, hash.raw, nullptr), 1);
    // With a null format each entry is written as bare key=value, without the tab and quotes of
    // kFormat.
    EXPECT_TRUE(content().ends_with("[last]\nsrc=/new\n")) << content();
}

// Reading takes only the first section of a name, while Set and the delete through
// VLIBFileModifySection act on every section of that name.
TEST_F(SectionTest, ASectionRepeatedInTheFile) {
    given("[s]\na=1\n[t]\nb=2\n[s]\na=3\n");
    EXPECT_EQ(read("s"), (Entries{{"a", "1"}}));

    Hash hash(Entries{{"a", "9"}});
    EXPECT_EQ(ErrVLIBFileSetSection(kConf, "s", nullptr, hash.raw, kFormat), 1);
    EXPECT_EQ(content(), "[s]\n\ta=\"9\"\n[t]\nb=2\n[s]\n\ta=\"9\"\n");

    // With a null hash and flags 0, VLIBFileModifySection removes each section of the name, header
    // and entries both.
    EXPECT_EQ(VLIBFileModifySection(kConf, "s", nullptr, nullptr, 0, nullptr), 1);
    EXPECT_EQ(content(), "[t]\nb=2\n");
}

TEST_F(SectionTest, DeletingASectionKeepsItsComments) {
    given("[a]\nx=1\n[gone]\n#note=1\nk=v\n;why\n[b]\ny=2\n");
    // A delete drops the header and entries but keeps the '#' and ';' lines in place; a new name
    // passed to a delete has no effect.
    EXPECT_EQ(VLIBFileModifySection(kConf, "gone", "ignored", nullptr, 0, nullptr), 1);
    EXPECT_EQ(content(), "[a]\nx=1\n#note=1\n;why\n[b]\ny=2\n");
}

// A line starting with "[" ends the section for readers; a change of the
// section must not take the lines after it along.
TEST_F(SectionTest, AMalformedHeaderEndsTheSectionForEditorsToo) {
    given("[s]\na=1\n[broken\nb=2\n[t]\n");
    // "[broken" is no header, yet the delete stops at it and keeps it and every line after it.
    EXPECT_EQ(VLIBFileModifySection(kConf, "s", nullptr, nullptr, 0, nullptr), 1);
    EXPECT_EQ(content(), "[broken\nb=2\n[t]\n");
}

// Names match case-sensitively, so "s" is missing although [S] exists. The modify call with either
// flag value, and Set, then return 0 with ERR_NOT_FOUND.
TEST_F(SectionTest, ChangingAMissingSectionLeavesTheFile) {
    const std::string before = "[a]\nx=1\n[S]\ny=2\n";
    given(before);
    // The inode is recorded so the test shows the file was not replaced by a new one with equal
    // content.
    struct stat old_status {};
    ASSERT_EQ(stat(root.path(kConf).c_str(), &old_status), 0);
    Hash hash(Entries{{"k", "v"}});
    for (const int flags : {0, OP_SECTION_WRITE}) {
        // The error code is cleared before each call so ERR_NOT_FOUND is known to come from that
        // call.
        VLIBErrSetCode(0);
        EXPECT_EQ(VLIBFileModifySection(kConf, "s", nullptr, hash.raw, flags, kFormat), 0);
        EXPECT_EQ(VLIBErrGet(), ERR_NOT_FOUND);
    }
    EXPECT_EQ(ErrVLIBFileSetSection(kConf, "s", "t", hash.raw, kFormat), 0);
    EXPECT_EQ(VLIBErrGet(), ERR_NOT_FOUND);
    struct stat new_status {};
    ASSERT_EQ(stat(root.path(kConf).c_str(), &new_status), 0);
    EXPECT_EQ(new_status.st_ino, old_status.st_ino);
    EXPECT_EQ(content(), before);
    EXPECT_EQ(other_files(), 0);
}

// Each edit kind must keep owner 1234, group 5678 and mode 0640. The edits run in order: adding b,
// renaming a to c, then deleting b, which leaves only [c].
TEST_F(SectionTest, RewritesKeepOwnerGroupAndMode) {
    if (geteuid() != 0) GTEST_SKIP() << "changing a file's owner needs root";
    given("[a]\nx=1\n", 0640);
    ASSERT_EQ(chown(root.path(kConf).c_str(), 1234, 5678), 0);
    Hash hash(Entries{{"k", "v"}});
    using Edit = int (*)(const VLIBSzHash*);
    const Edit edits[] = {
        [](const VLIBSzHash* h) { return ErrVLIBFileAddSection(kConf, "b", h, kFormat); },
        [](const VLIBSzHash* h) { return ErrVLIBFileSetSection(kConf, "a", "c", h, kFormat); },
        [](const VLIBSzHash*) { return VLIBFileModifySection(kConf, "b", nullptr, nullptr, 0, nullptr); },
    };
    // A fatal check ends only the edit it is in.
    const auto expect_mode_and_owner = [this] {
        struct stat st {};
        ASSERT_EQ(stat(root.path(kConf).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 5678u);
    };
    int number = 0;
    for (const auto edit : edits) {
        // The running number lets the trace name the edit that failed.
        SCOPED_TRACE(testing::Message() << "edit " << ++number);
        EXPECT_EQ(edit(hash.raw), 1);
        expect_mode_and_owner();
    }
    EXPECT_EQ(content(), "[c]\n\tk=\"v\"\n");
}

// Names and values that would split into lines of their own, and other bad
// arguments, are refused before the file is opened.
TEST_F(SectionTest, EditsRefuseBadArgumentsBeforeTouchingTheFile) {
    const std::string before = "[s]\na=1\n";
    given(before);
    Hash good(Entries{{"k", "v"}});
    // A line feed or carriage return in a value would let the value write a header of its own, as
    // "[forged]" shows.
    Hash bad_value(Entries{{"k", "v\n[forged]"}});
    Hash bad_cr(Entries{{"k", "v\rw"}});
    const VLIBSzHash* g = good.raw;
    // A format with one %s, with a third conversion or with %n is refused, as are null arguments
    // and names holding line breaks.
    const struct {
        const char* what;
        std::function<int()> edit;
    } cases[] = {
        {"add: null path", [&] { return ErrVLIBFileAddSection(nullptr, "n", g, kFormat); }},
        {"add: null name", [&] { return ErrVLIBFileAddSection(kConf, nullptr, g, kFormat); }},
        {"add: null hash", [&] { return ErrVLIBFileAddSection(kConf, "n", nullptr, kFormat); }},
        {"add: name with line feed", [&] { return ErrVLIBFileAddSection(kConf, "n]\n[x", g, kFormat); }},
        {"add: name with carriage return", [&] { return ErrVLIBFileAddSection(kConf, "n\r", g, kFormat); }},
        {"add: value with line feed", [&] { return ErrVLIBFileAddSection(kConf, "n", bad_value.raw, kFormat); }},
        {"add: value with carriage return", [&] { return ErrVLIBFileAddSection(kConf, "n", bad_cr.raw, kFormat); }},
        {"add: format with a third conversion", [&] { return ErrVLIBFileAddSection(kConf, "n", g, "%s=%s%s\n"); }},
        {"add: format with %n", [&] { return ErrVLIBFileAddSection(kConf, "n", g, "%s=%n%s\n"); }},
        {"set: null hash", [&] { return ErrVLIBFileSetSection(kConf, "s", nullptr, nullptr, kFormat); }},
        {"set: null path", [&] { return ErrVLIBFileSetSection(nullptr, "s", nullptr, g, kFormat); }},
        {"set: null name", [&] { return ErrVLIBFileSetSection(kConf, nullptr, nullptr, g, kFormat); }},
        {"set: name with line feed", [&] { return ErrVLIBFileSetSection(kConf, "s\n", nullptr, g, kFormat); }},
        {"set: new name with line feed", [&] { return ErrVLIBFileSetSection(kConf, "s", "t\n[u]", g, kFormat); }},
        {"set: value with line feed",
         [&] { return ErrVLIBFileSetSection(kConf, "s", nullptr, bad_value.raw, kFormat); }},
        {"set: bad format", [&] { return ErrVLIBFileSetSection(kConf, "s", nullptr, g, "%s\n"); }},
        {"modify: name with line feed",
         [&] { return VLIBFileModifySection(kConf, "s\n", nullptr, nullptr, 0, nullptr); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing the code first ties ERR_BAD_PARAMETERS to this call alone.
        VLIBErrSetCode(0);
        EXPECT_EQ(c.edit(), -1);
        EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
    }
    // All cases share one file, so a single check after the loop covers every case.
    EXPECT_EQ(content(), before);
    EXPECT_EQ(other_files(), 0);
}

// The target must already exist as a regular file. A missing path is not created, and a directory
// is refused; both give ERR_OPEN_FAILED.
TEST_F(SectionTest, EditsNeedAnExistingRegularFile) {
    Hash hash(Entries{{"k", "v"}});
    VLIBErrSetCode(0);
    EXPECT_EQ(ErrVLIBFileAddSection("/etc/missing.conf", "s", hash.raw, kFormat), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_OPEN_FAILED);
    EXPECT_FALSE(root.exists("/etc/missing.conf"));
    VLIBErrSetCode(0);
    EXPECT_EQ(ErrVLIBFileSetSection("/etc/missing.conf", "s", nullptr, hash.raw, kFormat), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_OPEN_FAILED);
    EXPECT_FALSE(root.exists("/etc/missing.conf"));
    VLIBErrSetCode(0);
    EXPECT_EQ(ErrVLIBFileAddSection("/etc", "s", hash.raw, kFormat), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_OPEN_FAILED);
}

// Returns the child's exit code, or 128 plus the signal number when a signal ended it, so a
// crashed child never reads as exit 0.
int wait_status(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A writer that may change the file but not create files beside it, as an
// unprivileged user: the change fails and the old file stays whole.
TEST_F(SectionTest, AFailedRewriteLeavesTheOldFile) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    // The root and /etc become 0755, so user 65534 may not create files beside the config, while
    // the file itself is 0666 and writable in place.
    chmod(root.dir().c_str(), 0755);
    chmod(root.path("/etc").c_str(), 0755);
    const std::string before = "[s]\na=1";
    given(before, 0666);
    using Edit = int (*)();
    const Edit edits[] = {
        [] {
            Hash hash(Entries{{"k", "v"}});
            return ErrVLIBFileAddSection(kConf, "new", hash.raw, kFormat);
        },
        [] {
            Hash hash(Entries{{"k", "v"}});
            return ErrVLIBFileSetSection(kConf, "s", nullptr, hash.raw, kFormat);
        },
        [] { return VLIBFileModifySection(kConf, "s", nullptr, nullptr, 0, nullptr); },
    };
    for (const auto edit : edits) {
        const pid_t pid = fork();
        if (pid == 0) {
            // The group is dropped before the user, because after setuid the process may no longer
            // change its group; 99 marks a failed drop.
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(99);
            // The child passes only if the edit fails with ERR_OPEN_FAILED. The parent then checks
            // that the file, unterminated last line included, is unchanged.
            _exit(edit() == -1 && VLIBErrGet() == ERR_OPEN_FAILED ? 0 : 1);
        }
        EXPECT_EQ(wait_status(pid), 0);
        EXPECT_EQ(content(), before);
        EXPECT_EQ(other_files(), 0);
    }
}

// Appending needs the right to write the file itself, not only its directory.
TEST_F(SectionTest, AddRefusesAFileItsCallerMayNotWrite) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    chmod(root.dir().c_str(), 0755);
    // Here /etc is 0777, so files could be created beside the config; Add must still fail because
    // the caller cannot write the file itself.
    chmod(root.path("/etc").c_str(), 0777);
    const struct {
        const char* what;
        uid_t owner;
        mode_t mode;
    } cases[] = {
        {"read-only file of the caller", 65534, 0444},
        {"file of another user", 0, 0644},
    };
    const std::string before = "[s]\na=1\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        given(before, c.mode);
        EXPECT_EQ(chown(root.path(kConf).c_str(), c.owner, c.owner), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(99);
            Hash hash(Entries{{"k", "v"}});
            const int result = ErrVLIBFileAddSection(kConf, "new", hash.raw, kFormat);
            _exit(result == -1 && VLIBErrGet() == ERR_OPEN_FAILED ? 0 : 1);
        }
        EXPECT_EQ(wait_status(pid), 0);
        EXPECT_EQ(content(), before);
        EXPECT_EQ(other_files(), 0);
    }
}

}  // namespace
