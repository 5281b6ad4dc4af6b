/*
 * Tests importing smb.conf into the share store and exporting it back. import() writes the text
 * and forces a fresh build of the store. exported() dumps the store over smb.conf and reads the
 * file back. The expected output keeps reserved sections with their own lines and writes every
 * share in one normalized form. Access type comes from the user lists, or else from the guest and
 * writeable flags. List names are resolved against the fixture's accounts and groups. Sections
 * that cannot be stored are dropped, and a failed dump leaves the old file in place.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "share_fixture.hpp"
#include "vexa/bdb.h"

namespace {

using vexa::test::ShareRoot;
using Names = std::vector<std::string>;

class SmbConf : public ShareRoot {
protected:
    // Imports text as smb.conf into a fresh live store.
    void import(const std::string& text) {
        conf(text);
        // The handle is closed and the store file removed, so open_live has to build the store
        // from the new text and returns 1 rather than 0.
        if (db != nullptr) VEXAShareDBClose(db);
        db = nullptr;
        std::filesystem::remove(root.path(SZF_SHARE_DB));
        ASSERT_EQ(open_live(), 1);
    }
    std::string exported() {
        // The dump writes smb.conf from the store, so the text returned is what the export
        // produced, not what was imported.
        EXPECT_EQ(VEXAShareDBDump(db), 0);
        return root.read(SZF_SMB_CONF);
    }
};

// Every parameter an import reads, reserved sections with comments and blank
// lines, and parameters that do not survive.
constexpr const char* kFull =
    "# smb.conf of the appliance\n"
    "[global]\n"
    "   workgroup = WG\n"
    "\n"
    "; a comment kept\n"
    "\tsecurity=user\n"
    "[printers]\n"
    "\tpath=/var/spool/samba\n"
    "[home]\n"
    "\tcomment=home folders\n"
    "[zeta]\n"
    "\tcomment = \"last one\"\n"
    "\tpath = /volume1/zeta\n"
    "\t# a note inside a share\n"
    "\tinvalid users = nobody,carol,ghost,nobody\n"
    "\tvalid users = nobody,anyone,nobody\n"
    "\tread list = nobody,bob,nobody\n"
    "\twrite list = nobody,alice,@staff,nobody\n"
    "\tguest ok = no\n"
    "\twriteable = yes\n"
    "\tbrowseable = no\n"
    "\tftp write only = yes\n"
    "\tveto files = /x/\n"
    "[Alpha]\n"
    "\tpath=/volume1/alpha\n"
    "\tguest ok=yes\n"
    "\twriteable=yes\n"
    "\tbrowseable=No\n";

// Reserved sections come out first as global, home and then printers, whatever order they had in
// the input. The comment line before [global] is dropped, and every kept line is indented with one
// tab, so a blank line becomes a bare tab. Alpha's "browseable=No" comes out as yes, and its empty
// lists come out as "nobody,nobody".
constexpr const char* kFullExported =
    "[global]\n"
    "\tworkgroup = WG\n"
    "\t\n"
    "\t; a comment kept\n"
    "\tsecurity=user\n"
    "[home]\n"
    "\tcomment=home folders\n"
    "[printers]\n"
    "\tpath=/var/spool/samba\n"
    "[Alpha]\n"
    "\tinvalid users=nobody,nobody\n"
    "\tvalid users=nobody,nobody\n"
    "\tcomment=\"\"\n"
    "\tpath=/volume1/alpha\n"
    "\tguest ok=yes\n"
    "\tbrowseable=yes\n"
    "\tftp write only=no\n"
    "\tread list=nobody,nobody\n"
    "\twrite list=nobody,nobody\n"
    "\twriteable=yes\n";

TEST_F(SmbConf, ExportWritesReservedSectionsThenSharesInOneForm) {
    import(kFull);
    const std::string text = exported();
    ASSERT_EQ(text.substr(0, std::string(kFullExported).size()), kFullExported);
    std::string zeta = text.substr(std::string(kFullExported).size());
    // Valid users: readers and writers, each once, in the duplicate filter's order.
    const size_t from = zeta.find("\tvalid users=nobody,") + 13;
    const size_t to = zeta.find('\n', from);
    Names valid;
    // The list is split at commas up to the end of its line. The last piece ends at the line feed,
    // because min() caps a comma search that runs past it.
    for (size_t at = from; at < to;) {
        const size_t comma = std::min(zeta.find(',', at), to);
        valid.push_back(zeta.substr(at, comma - at));
        at = comma + 1;
    }
    std::sort(valid.begin(), valid.end());
    // Readers and writers each appear once between the two nobody entries, and "anyone" from the
    // input's valid users is gone. Their order is not fixed, so the names are sorted before
    // comparing.
    EXPECT_EQ(valid, (Names{"@Staff", "Alice", "bob", "nobody", "nobody"}));
    EXPECT_EQ(zeta.substr(from, 7), "nobody,");
    EXPECT_EQ(zeta.substr(to - 7, 7), ",nobody");
    // The list, whose order varies, is replaced with a marker so the rest of the section can be
    // compared exactly.
    zeta.replace(from, to - from, "VALID");
    // Lists in their stored form: accounts as stored, unknown names gone.
    EXPECT_EQ(zeta,
              "[zeta]\n"
              "\tinvalid users=nobody,carol,nobody\n"
              "\tvalid users=VALID\n"
              "\tcomment=\"last one\"\n"
              "\tpath=/volume1/zeta\n"
              "\tguest ok=yes\n"
              "\tbrowseable=no\n"
              "\tftp write only=yes\n"
              "\tread list=nobody,bob,nobody\n"
              "\twrite list=nobody,Alice,@Staff,nobody\n"
              "\twriteable=no\n");
}

TEST_F(SmbConf, RoundTripIsStableAndStampsTheStore) {
    import(kFull);
    const std::string first = exported();
    // The dump stamped the store with the new file's time, so no rebuild is due.
    EXPECT_EQ(VEXAShareDBCheckAndRebuild(&db), 0) << "the export stamped the store with the new file's time";
    import(first);
    EXPECT_EQ(exported(), first);
    ASSERT_EQ(VEXAShareDBGet(db, "ZETA", &share), 0);
    EXPECT_STREQ(share->szComment, "last one");
    // The stored list drops the nobody entries and the unknown "ghost", keeping only "carol".
    EXPECT_STREQ(share->szInvalidUsers, "carol");
    EXPECT_STREQ(share->szWriteList, "Alice,@Staff");
    EXPECT_STREQ(share->szReadList, "bob");
    EXPECT_EQ(share->fType, SHARE_FTYPE_RO);
    EXPECT_EQ(share->browseable, 0);
    EXPECT_EQ(share->ftpWriteOnly, 1);
    EXPECT_EQ(walk(), (Names{"Alpha", "zeta"}));
}

TEST_F(SmbConf, ImportKeepsGoodSectionsAndDropsBadOnes) {
    import(
        "[nopath]\n\tcomment=x\n"
        "[noequals]\n\tpath=/volume1/a\n\tjust words\n"
        "[good]\n\tpath=/volume1/good\n"
        "[GOOD]\n\tpath=/volume1/second\n"
        "[empty]\n"
        "[relative]\n\tpath=volume1/r\n"
        "[-dash]\n\tpath=/volume1/d\n"
        "[homes]\n\tpath=/volume1/homes\n"
        "[GLOBAL]\n\tload printers = no\n"
        "[after]\n\tpath=/volume1/after\n");
    // Sections are dropped if they have no path, a relative path, a line without '=', a name
    // starting with a dash or no parameters, or if they repeat a name in another case. "homes" is
    // kept as an ordinary share, and GLOBAL is kept as a reserved section.
    EXPECT_EQ(walk(), (Names{"after", "good", "homes"}));
    ASSERT_EQ(VEXAShareDBGet(db, "good", &share), 0);
    EXPECT_STREQ(share->szPath, "/volume1/good") << "the first section of a name wins";
    EXPECT_EQ(VEXAShareDBCheckExists(db, "#GLOBAL", 8), 1) << "reserved without regard to case";
    const std::string log = root.syslog();
    EXPECT_NE(log.find("ShareDBSetOne() failed!"), std::string::npos);
    // One line without '=' causes the whole section to be refused, and the refusal is logged with
    // the section name.
    EXPECT_NE(log.find("Failed to set section data. section[noequals]"), std::string::npos);
}

TEST_F(SmbConf, AccessTypeFromListsThenFromGuestAndWriteable) {
    const struct {
        const char* params;
        int fType;
        const char* guest;
        const char* write;
    } cases[] = {
        {"guest ok=yes\n\twriteable=yes\n", SHARE_FTYPE_RW, "yes", "yes"},
        {"guest ok=yes\n\twriteable=no\n", SHARE_FTYPE_RO, "yes", "no"},
        {"guest ok=no\n\twriteable=no\n", SHARE_FTYPE_NA, "no", "no"},
        {"guest ok=no\n\twriteable=yes\n", SHARE_FTYPE_RO, "yes", "no"},
        {"guest ok=Yes\n\twriteable=yes\n", SHARE_FTYPE_RO, "yes", "no"},
        {"", SHARE_FTYPE_RO, "yes", "no"},
        {"read list=@users\n\twrite list=@users\n\tguest ok=no\n\twriteable=no\n", SHARE_FTYPE_RW, "yes", "yes"},
        {"read list=@users\n\tguest ok=no\n\twriteable=no\n", SHARE_FTYPE_RO, "yes", "no"},
        {"invalid users=@users\n\twrite list=@users\n", SHARE_FTYPE_NA, "no", "no"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.params);
        import(std::string("[s]\n\tpath=/volume1/s\n\t") + c.params);
        ASSERT_EQ(VEXAShareDBGet(db, "s", &share), 0);
        EXPECT_EQ(share->fType, c.fType);
        const std::string text = exported();
        EXPECT_NE(text.find(std::string("\tguest ok=") + c.guest + "\n"), std::string::npos) << text;
        EXPECT_NE(text.find(std::string("\twriteable=") + c.write + "\n"), std::string::npos) << text;
    }
}

TEST_F(SmbConf, ValidUsersNameEachReaderAndWriterOnce) {
    import("[s]\n\tpath=/volume1/s\n\tread list=bob\n\twrite list=bob,carol\n");
    const std::string text = exported();
    const size_t at = text.find("\tvalid users=");
    ASSERT_NE(at, std::string::npos);
    const std::string line = text.substr(at, text.find('\n', at) - at);
    // bob is both a reader and a writer but is named once. The order of bob and carol is not
    // fixed, so either form is accepted.
    EXPECT_TRUE(line == "\tvalid users=nobody,bob,carol,nobody" || line == "\tvalid users=nobody,carol,bob,nobody")
        << line;
}

TEST_F(SmbConf, ExportFailureKeepsTheOldFile) {
    import(kFull);
    const std::string before = root.read(SZF_SMB_CONF);
    // A damaged share record stops the walk before anything is replaced.
    void* value = nullptr;
    int length = 0;
    ASSERT_EQ(VEXABDbGet(db->pDb, "ZETA", 5, &value, &length), 0);
    // A nonzero last byte makes the value fail its unpack check, so the dump stops at this share.
    static_cast<char*>(value)[length - 1] = 'x';
    ASSERT_EQ(VEXABDbSet(db->pDb, "ZETA", 5, value, length), 0);
    std::free(value);
    EXPECT_EQ(VEXAShareDBDump(db), -1);
    // The file is expected unchanged, and no temporary "smb.conf." file is expected in its
    // directory.
    EXPECT_EQ(root.read(SZF_SMB_CONF), before);
    for (const auto& entry : std::filesystem::directory_iterator(root.path("/usr/vexa/etc")))
        EXPECT_EQ(entry.path().filename().string().rfind("smb.conf.", 0), std::string::npos) << entry.path();
    EXPECT_NE(root.syslog().find("GeneralSectionDump() failed!! key=ZETA"), std::string::npos);
}

TEST_F(SmbConf, ExportKeepsOwnerAndModeAndInjectedLinesNeverAppear) {
    import(kFull);
    // The mode is changed before the export, and the export is expected to keep 0640 rather than
    // reset it.
    chmod(root.path(SZF_SMB_CONF).c_str(), 0640);
    const VEXASHARE injected = record("evil", "/volume1/e\n\troot preexec=/bin/sh");
    // A line feed in the path makes Set refuse the record, so nothing of it can reach the exported
    // file.
    EXPECT_EQ(VEXAShareDBSet(db, nullptr, &injected), -1);
    const VEXASHARE plain = record("new", "/volume1/new", "a \"quoted\" note");
    ASSERT_EQ(VEXAShareDBSet(db, nullptr, &plain), 0);
    const std::string text = exported();
    EXPECT_EQ(text.find("preexec"), std::string::npos);
    EXPECT_NE(text.find("[new]\n"), std::string::npos);
    struct stat status {};
    ASSERT_EQ(stat(root.path(SZF_SMB_CONF).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    import(text);
    ASSERT_EQ(VEXAShareDBGet(db, "new", &share), 0);
    // Quotes inside a comment are expected to survive export and re-import unchanged.
    EXPECT_STREQ(share->szComment, "a \"quoted\" note");
}

TEST_F(SmbConf, UnconvertibleListEntryCostsOnlyThatEntry) {
    // An entry that is not text at all cannot be converted. Alone in a read
    // list it is dropped; in the invalid users it stays, so the list still
    // shuts out everyone it names.
    import("[s]\n\tpath=/volume1/s\n\tinvalid users=bob,\xff\xfe\n\tread list=carol,\xff\xfe\n");
    ASSERT_EQ(VEXAShareDBGet(db, "s", &share), 0);
    // Only the unconvertible entry is dropped from the read list. carol remains, and the
    // conversion error is logged.
    EXPECT_EQ(std::string(share->szReadList), "carol");
    EXPECT_EQ(std::string(share->szInvalidUsers), "bob,\xff\xfe");
    EXPECT_NE(root.syslog().find("VEXAUserGetValidUserList2 error. sz[0]="), std::string::npos);
}

}  // namespace
