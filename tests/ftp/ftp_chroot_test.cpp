/*
 * Tests the chroot user list in /usr/vexa/etc/ftpchroot.conf through three calls: enumerate it
 * into a string list, add names to it and delete names from it. Each case starts from a file the
 * fixture writes, or from no file, and reads the file back as text. The rewrite checks also
 * confirm that the file keeps its owner and mode and that no temporary file is left beside it.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "temp_root.hpp"
#include "vexa/error.h"
#include "vexa/ftp.h"
#include "vexa/strlist.h"

namespace {

using vexa::test::TempRoot;

// Lets a unique_ptr release a string list with the library's own free call.
struct ListDeleter {
    void operator()(PVLIBSzList list) const { VLIBSzListFree(list); }
};
using List = std::unique_ptr<VLIBSzList, ListDeleter>;

// The list starts with 512 bytes, and each push gets the list's address because the push may move
// it to a larger block. A failed push is reported but does not stop the test.
List make_list(const std::vector<std::string>& names) {
    PVLIBSzList list = PslVLIBSzListAlloc(512);
    for (const std::string& name : names) EXPECT_GE(VLIBSzListPush(&list, name.c_str()), 0);
    return List(list);
}

// Copies the list's nItem entries into a vector so that whole lists can be compared.
std::vector<std::string> items(const VLIBSzList* list) {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < list->nItem; ++i) out.emplace_back(SzVLIBSzListGet(list, static_cast<int>(i)));
    return out;
}

constexpr const char* kList = "/usr/vexa/etc/ftpchroot.conf";

class FtpChrootTest : public testing::Test {
protected:
    void SetUp() override { std::filesystem::create_directories(root.path("/usr/vexa/etc")); }

    // Nothing but the list itself may remain in its folder: no temporary file.
    void expect_no_strays() const {
        // Any name other than the list itself, such as a leftover temporary file from a rewrite,
        // fails the check.
        for (const auto& entry : std::filesystem::directory_iterator(root.path("/usr/vexa/etc")))
            EXPECT_EQ(entry.path().filename(), "ftpchroot.conf");
    }

    TempRoot root;
};

// Every row starts with a list that already holds "keep", so the expected items show that names
// from the file are appended after it and never replace it.
TEST_F(FtpChrootTest, EnumReadsNamesInFileOrderAfterExistingItems) {
    struct Row {
        const char* name;
        std::optional<std::string> content;
        std::vector<std::string> expected;
    };
    const Row rows[] = {
        {"missing file", std::nullopt, {"keep"}},
        {"comments and empty lines skipped", "# users\nalice\n\n#bob\ncarol\n", {"keep", "alice", "carol"}},
        {"last line without newline read whole", "alice\ndave", {"keep", "alice", "dave"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove(root.path(kList));
        if (row.content) root.write(kList, *row.content);
        List list = make_list({"keep"});
        // The enum call takes the list's address and may swap in a larger list, so ownership goes
        // to the raw pointer for the call and then returns to the unique_ptr.
        PVLIBSzList raw = list.release();
        const int count = VEXAFTPEnumChrootUser(&raw);
        list.reset(raw);
        // The count includes the item that was already there: three for "keep", "alice", "carol".
        // A missing file returns 0 even though "keep" stays in the list.
        EXPECT_EQ(count, row.content ? static_cast<int>(row.expected.size()) : 0);
        EXPECT_EQ(items(list.get()), row.expected);
    }
    // A null list address is refused, and the error code is set for the caller to read.
    EXPECT_EQ(VEXAFTPEnumChrootUser(nullptr), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
}

// Names are matched without regard to case. The file is rewritten as one name per line, each
// ending in a line feed, and comments and empty lines are dropped.
TEST_F(FtpChrootTest, AddListsEachNameOnceWithoutRegardToCase) {
    struct Row {
        const char* name;
        std::optional<std::string> before;
        std::vector<std::string> names;
        std::string after;
    };
    const Row rows[] = {
        {"missing file is created", std::nullopt, {"alice", "bob"}, "alice\nbob\n"},
        {"listed name in other case not added", "alice\n", {"ALICE"}, "alice\n"},
        {"duplicates in the request added once", "alice\n", {"bob", "BOB"}, "alice\nbob\n"},
        {"comments dropped, unterminated last line kept", "# c\n\nalice\ncarol", {"dave"}, "alice\ncarol\ndave\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove(root.path(kList));
        if (row.before) root.write(kList, *row.before);
        EXPECT_EQ(VEXAFTPAddChrootUser(make_list(row.names).get()), 0);
        EXPECT_EQ(root.read(kList), row.after);
        expect_no_strays();
    }
    // At this point the file comes from the last row's rewrite, and its mode is expected to be
    // 0644.
    struct stat st {};
    ASSERT_EQ(stat(root.path(kList).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// "Bob", "bob" and "alice" all go, whatever their case. The "#alice" comment line goes too, and a
// name that is not listed ("nobody") is not an error.
TEST_F(FtpChrootTest, DeleteRemovesEveryMatchingLine) {
    root.write(kList, "alice\nBob\n#alice\ncarol\nbob\n");
    EXPECT_EQ(VEXAFTPDeleteChrootUser(make_list({"bob", "ALICE", "nobody"}).get()), 0);
    EXPECT_EQ(root.read(kList), "carol\n");
    expect_no_strays();

    // Deleting from a missing file succeeds and does not create the file.
    std::filesystem::remove(root.path(kList));
    EXPECT_EQ(VEXAFTPDeleteChrootUser(make_list({"carol"}).get()), 0);
    EXPECT_FALSE(root.exists(kList));
}

TEST_F(FtpChrootTest, RewriteKeepsOwnerAndMode) {
    root.write(kList, "alice\n", 0600);
    // Changing the owner to an arbitrary uid and gid needs the privilege to do so, so this test
    // relies on running with it.
    ASSERT_EQ(chown(root.path(kList).c_str(), 1234, 5678), 0);
    for (const bool add : {true, false}) {
        SCOPED_TRACE(add ? "add" : "delete");
        const List names = make_list({"bob"});
        EXPECT_EQ(add ? VEXAFTPAddChrootUser(names.get()) : VEXAFTPDeleteChrootUser(names.get()), 0);
        struct stat st {};
        ASSERT_EQ(stat(root.path(kList).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 5678u);
    }
    // Adding "bob" and then deleting it brings the content back to where it started.
    EXPECT_EQ(root.read(kList), "alice\n");
}

// Each name here would break the one-name-per-line format or be read back as a comment. One bad
// name rejects the whole request, so "bob" is not added either, and the file stays byte for byte
// the same.
TEST_F(FtpChrootTest, AddRefusesNamesThatCannotBeALine) {
    for (const char* bad : {"eve\nroot", "eve\r", "tab\tname", "", "#hidden"}) {
        SCOPED_TRACE(testing::PrintToString(bad));
        root.write(kList, "alice\n");
        EXPECT_EQ(VEXAFTPAddChrootUser(make_list({"bob", bad}).get()), -1);
        EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
        EXPECT_EQ(root.read(kList), "alice\n");
    }
    EXPECT_EQ(VEXAFTPAddChrootUser(nullptr), -1);
    EXPECT_EQ(VEXAFTPDeleteChrootUser(nullptr), -1);
}

}  // namespace
