/*
 * Exercises the share store that is built from smb.conf. The fixture's open_live returns 1 when it
 * built the store, 0 when it opened an existing one and -1 on failure. Lookups ignore case because
 * keys are the upper-cased names. Set, rename and delete keep names unique and leave the store
 * unchanged when a record is refused. A damaged value is refused when read, and a short or
 * unstamped store is rebuilt. After smb.conf is touched, each holder of the store finds out
 * through CheckAndRebuild and reopens the new file.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "share_fixture.hpp"
#include "vexa/bdb.h"

namespace {

using vexa::test::ShareRoot;
using Names = std::vector<std::string>;

// There are five sections. "global" is reserved and stored under "#GLOBAL", and the other four
// become shares. Zeta has guest and writing both turned off, which the enumeration test reads back
// as SHARE_FTYPE_NA.
constexpr const char* kConf =
    "[global]\n\tworkgroup=WG\n"
    "[public]\n\tpath=/volume1/public\n\tguest ok=yes\n\twriteable=yes\n"
    "[usbshare1]\n\tpath=/volumeUSB1/usbshare\n\tguest ok=yes\n\twriteable=yes\n"
    "[satashare]\n\tpath=/volumeSATA/satashare\n\tguest ok=yes\n\twriteable=no\n"
    "[Zeta]\n\tpath=/volume1/zeta\n\tguest ok=no\n\twriteable=no\n";

class ShareDB : public ShareRoot {
protected:
    void SetUp() override {
        // The base SetUp writes the accounts, groups and settings files, and the override adds
        // only smb.conf. The store itself is not opened here, so each test decides when it gets
        // built.
        ShareRoot::SetUp();
        conf(kConf);
    }
};

TEST_F(ShareDB, FirstOpenBuildsTheStoreSecondOpensIt) {
    ASSERT_EQ(open_live(), 1);
    // Keys are upper-cased before they are sorted, so "ZETA" comes after "USBSHARE1" bytewise even
    // though the lower-case "public" is listed first.
    EXPECT_EQ(walk(), (Names{"public", "satashare", "usbshare1", "Zeta"})) << "bytewise order of upper-cased names";
    // Key lengths count the terminating zero: "#GLOBAL" is 7 characters, so 8 bytes, and "PUBLIC"
    // is 6 characters, so 7 bytes.
    EXPECT_EQ(VEXAShareDBCheckExists(db, "#GLOBAL", 8), 1);
    EXPECT_EQ(open_live(), 0);
    EXPECT_EQ(VEXAShareDBCheckAndRebuild(&db), 0) << "a fresh store is stamped with smb.conf's time";
    // gtest evaluates the streamed message only when the check fails, so front() is called only
    // when the list is not empty.
    EXPECT_TRUE(strays().empty()) << strays().front();
}

TEST_F(ShareDB, LookupIgnoresCaseAndNamesDifferingInCaseCollide) {
    ASSERT_EQ(open_live(), 1);
    for (const char* name : {"public", "PUBLIC", "PuBlIc"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(VEXAShareDBGet(db, name, &share), 0);
        EXPECT_STREQ(share->szName, "public");
        EXPECT_STREQ(share->szPath, "/volume1/public");
    }
    EXPECT_EQ(VEXAShareDBCheckExists(db, "PUBLIC", 7), 1);
    // CheckExists compares the key bytes exactly without upper-casing them, while Get upper-cases
    // the name first; so "public" is found by Get but not by CheckExists.
    EXPECT_EQ(VEXAShareDBCheckExists(db, "public", 7), 0) << "keys are upper case";
    EXPECT_EQ(VLIBErrGet(), ERR_SHARE_NOT_FOUND);

    // "Public" upper-cases to the key that already exists, so adding it as a new share (old name
    // null) collides.
    const VEXASHARE twin = record("Public", "/volume1/other");
    EXPECT_EQ(VEXAShareDBSet(db, nullptr, &twin), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_SHARE_EXISTS);
    EXPECT_EQ(VEXAShareDBGet(db, "ghost", &share), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_SHARE_NOT_FOUND);
}

TEST_F(ShareDB, SetWithOldNameReplacesOrRenamesButNeverOntoAnotherShare) {
    ASSERT_EQ(open_live(), 1);
    // Replaced under a new spelling of its own name.
    const VEXASHARE recased = record("PUBLIC", "/volume1/pub", "now upper");
    // The old and new names upper-case to the same key, so this replaces the record in place
    // instead of reporting a collision. The stored name keeps the new spelling.
    ASSERT_EQ(VEXAShareDBSet(db, "public", &recased), 0);
    ASSERT_EQ(VEXAShareDBGet(db, "public", &share), 0);
    EXPECT_STREQ(share->szName, "PUBLIC");
    EXPECT_STREQ(share->szComment, "now upper");

    // Renamed.
    const VEXASHARE renamed = record("Open", "/volume1/pub");
    ASSERT_EQ(VEXAShareDBSet(db, "PUBLIC", &renamed), 0);
    EXPECT_EQ(VEXAShareDBGet(db, "public", &share), -1);
    ASSERT_EQ(VEXAShareDBGet(db, "open", &share), 0);

    // Onto an existing share, or with a record that is refused: nothing is lost.
    const VEXASHARE onto = record("zeta", "/volume1/open");
    // The new name upper-cases to the key of the existing Zeta share, so the rename is refused and
    // both shares survive unchanged, as the lookups below check.
    EXPECT_EQ(VEXAShareDBSet(db, "Open", &onto), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_SHARE_EXISTS);
    const VEXASHARE refused = record("Open2", "relative");
    // The relative path makes the record invalid, so it is refused before anything changes and
    // "Open" is still found.
    EXPECT_EQ(VEXAShareDBSet(db, "Open", &refused), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_BAD_PATH);
    ASSERT_EQ(VEXAShareDBGet(db, "Open", &share), 0);
    ASSERT_EQ(VEXAShareDBGet(db, "Zeta", &share), 0);
    EXPECT_STREQ(share->szPath, "/volume1/zeta");

    ASSERT_EQ(VEXAShareDBDelete(db, "OPEN"), 0);
    EXPECT_EQ(VEXAShareDBGet(db, "Open", &share), -1);
    // Deleting a name that is already gone fails with -1.
    EXPECT_EQ(VEXAShareDBDelete(db, "Open"), -1);
}

TEST_F(ShareDB, DamagedValueIsRefusedOnRead) {
    ASSERT_EQ(open_live(), 1);
    void* value = nullptr;
    int length = 0;
    // This reads the raw packed value under the upper-case key, bypassing the share layer so the
    // value can be damaged directly.
    ASSERT_EQ(VEXABDbGet(db->pDb, "PUBLIC", 7, &value, &length), 0);
    // One byte more than the size word says: the value is not what was packed.
    std::string longer(static_cast<const char*>(value), static_cast<size_t>(length));
    // Appending one byte makes the value's length disagree with the size word it carries, and
    // unpacking is expected to refuse that.
    longer += '\0';
    ASSERT_EQ(VEXABDbSet(db->pDb, "PUBLIC", 7, longer.data(), static_cast<int>(longer.size())), 0);
    std::free(value);
    EXPECT_EQ(VEXAShareDBGet(db, "public", &share), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
}

TEST_F(ShareDB, EnumerationByKind) {
    // The extra sections all have short paths, so the expected kinds follow the share names, not
    // the paths. For example, usbshare2a has the same path as usbshare but is listed as local.
    conf(std::string(kConf) +
         "[usbshare]\n\tpath=/u\n[usbbackup]\n\tpath=/u\n[usbshare2a]\n\tpath=/u\n[satabackup]\n\tpath=/s\n");
    const struct {
        int kinds;
        Names names;
    } cases[] = {
        {SHARE_ENUM_LOCAL, {"public", "usbshare2a", "Zeta"}},
        {SHARE_ENUM_USB, {"usbbackup", "usbshare", "usbshare1"}},
        {SHARE_ENUM_SATA, {"satabackup", "satashare"}},
        {SHARE_ENUM_USB | SHARE_ENUM_SATA, {"satabackup", "satashare", "usbbackup", "usbshare", "usbshare1"}},
        {7, {"public", "satabackup", "satashare", "usbbackup", "usbshare", "usbshare1", "usbshare2a", "Zeta"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kinds);
        VLIBSzListClear(list);
        EXPECT_EQ(VEXAShareEnum(&list, c.kinds), static_cast<int>(c.names.size()));
        EXPECT_EQ(items(), c.names);
    }
    // 0, 8 and -1 fall outside the three kind bits, whose union is 7, so each one is refused with
    // ERR_BAD_PARAMETERS.
    for (const int bad : {0, 8, -1}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(VEXAShareEnum(&list, bad), -1);
        EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
    }
    // VEXAShareGet takes no store handle, so it opens the default store itself. The name is
    // matched without regard to case.
    ASSERT_EQ(VEXAShareGet("zeta", &share), 0);
    EXPECT_EQ(share->fType, SHARE_FTYPE_NA);
    EXPECT_EQ(VEXAShareGet("nothere", &share), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_SHARE_NOT_FOUND);
}

TEST_F(ShareDB, NoUsbSharesEnumeratesNone) {
    conf("[public]\n\tpath=/volume1/public\n");
    EXPECT_EQ(VEXAShareEnum(&list, SHARE_ENUM_USB), 0);
    EXPECT_TRUE(items().empty());
}

TEST_F(ShareDB, TouchedSmbConfRebuildsAndOtherHoldersReopen) {
    ASSERT_EQ(open_live(), 1);
    PVEXASHAREDB other = nullptr;
    ASSERT_EQ(VEXAShareDBOpen(&other, SZF_SHARE_DB), 0);
    // The inode is recorded so the test can show that a rebuild replaces the store with a new file
    // instead of rewriting the old one.
    const ino_t before = inode(SZF_SHARE_DB);

    conf(std::string(kConf) + "[added]\n\tpath=/volume1/added\n");
    // The file is given a modification time far from now, so it differs from the time stamped into
    // the store even if conf() ran within the same second as the build.
    age(SZF_SMB_CONF);
    ASSERT_EQ(VEXAShareDBCheckAndRebuild(&db), 1);
    EXPECT_NE(inode(SZF_SHARE_DB), before) << "a rebuilt store is a new file";
    EXPECT_EQ(VEXAShareDBGet(db, "added", &share), 0);
    EXPECT_EQ(VEXAShareDBCheckAndRebuild(&db), 0);

    // The other holder's store was replaced: it is told so and reopens.
    EXPECT_EQ(VEXAShareDBGet(other, "added", &share), -1);
    ASSERT_EQ(VEXAShareDBCheckAndRebuild(&other), 1);
    EXPECT_EQ(VEXAShareDBGet(other, "added", &share), 0);
    EXPECT_EQ(VEXAShareDBCheckAndRebuild(&other), 0);
    VEXAShareDBClose(other);
    EXPECT_TRUE(strays().empty()) << strays().front();
}

TEST_F(ShareDB, ShortOrUnstampedStoreIsRebuilt) {
    const struct {
        const char* what;
        void (*damage)(PVEXABDB);
        bool truncate;
    } cases[] = {
        {"store of 8191 bytes", nullptr, true},
        {"store without its sync time", [](PVEXABDB store) { (void)VEXABDbDelete(store, SZK_BDB_SYNC_TIME, CB_BDB_SYNC_TIME); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The store is removed first so each case starts from a fresh build, which open_live
        // reports as 1.
        std::filesystem::remove(root.path(SZF_SHARE_DB));
        ASSERT_EQ(open_live(), 1);
        if (c.damage != nullptr) c.damage(db->pDb);
        VEXAShareDBClose(db);
        // The handle is closed before the file is damaged, and db is set to null so TearDown does
        // not close it a second time.
        db = nullptr;
        // Truncating to 8191 bytes leaves the store one byte short of the 8192 that the test then
        // expects after it is rebuilt.
        if (c.truncate) std::filesystem::resize_file(root.path(SZF_SHARE_DB), 8191);
        db = VEXAShareDBOpenDefault();
        ASSERT_NE(db, nullptr);
        EXPECT_GE(std::filesystem::file_size(root.path(SZF_SHARE_DB)), 8192u);
        EXPECT_EQ(VEXAShareDBGet(db, "public", &share), 0);
        EXPECT_EQ(VEXAShareDBCheckAndRebuild(&db), 0);
    }
}

TEST_F(ShareDB, FailedBuildLeavesNoStoreBehind) {
    // Without smb.conf the build fails. The test then expects no store file and no temporary
    // leftovers under /tmp, and expects that the next open builds the store once smb.conf is back.
    std::filesystem::remove(root.path(SZF_SMB_CONF));
    EXPECT_EQ(open_live(), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_OPEN_FAILED);
    EXPECT_FALSE(root.exists(SZF_SHARE_DB));
    EXPECT_TRUE(strays().empty()) << strays().front();
    conf(kConf);
    EXPECT_EQ(open_live(), 1) << "the next open builds it";
}

}  // namespace
