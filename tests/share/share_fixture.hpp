// A simulated appliance with a few accounts and groups and an smb.conf, and
// helpers to open the live share store and read its records.
#ifndef VEXA_TESTS_SHARE_FIXTURE_HPP
#define VEXA_TESTS_SHARE_FIXTURE_HPP

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "temp_root.hpp"
#include "vexa/error.h"
#include "vexa/share.h"
#include "vexa/strlist.h"

namespace vexa::test {

// The account names differ in case ("Alice" and "admin" alongside "bob" and "carol"). The import
// tests expect list entries to come back spelled as they are stored here.
inline const char* const kSharePasswd =
    "root:x:0:0:root:/root:/bin/sh\n"
    "admin:x:1024:100:System default admin:/var/services/homes/admin:/bin/sh\n"
    "Alice:x:1030:100:Alice:/var/services/homes/Alice:/bin/sh\n"
    "bob:x:1027:100::/var/services/homes/bob:/bin/sh\n"
    "carol:x:1028:100::/var/services/homes/carol:/bin/sh\n";
inline const char* const kShareShadow =
    "root:*:15000:0:99999:7:::\n"
    "admin:$1$ab$x:15000:0:99999:7:::\n"
    "Alice:$1$cd$x:15000:0:99999:7:::\n"
    "bob:$1$ef$x:15000:0:99999:7:::\n"
    "carol:$1$gh$x:15000:0:99999:7:::\n";
// Staff names nobody twice. The import tests expect "@staff" written in smb.conf to be stored as
// "@Staff", spelled as the group is here.
inline const char* const kShareGroup =
    "root:x:0:\n"
    "users:x:100:\n"
    "Staff:x:65536:nobody,Alice,bob,nobody\n";

class ShareRoot : public ::testing::Test {
protected:
    // These are the files the share code reads for settings, accounts and groups. The shadow and
    // smbpasswd files get mode 0600.
    void SetUp() override {
        root.write("/etc/vexainfo.conf", "codepage=\"enu\"\n");
        root.write("/etc.defaults/vexainfo.conf", "guestsupport=\"no\"\n");
        root.write("/etc/passwd", kSharePasswd);
        root.write("/etc/shadow", kShareShadow, 0600);
        root.write("/etc/vexauser.conf", "#$_@UID__INDEX@_$1030$\n");
        root.write("/usr/vexa/etc/private/smbpasswd", "", 0600);
        root.write("/etc/group", kShareGroup);
        root.write("/etc/group_desc", "");
        // The lock directory must exist before any store is opened, and strays() skips it.
        std::filesystem::create_directories(root.path("/tmp/lock"));
    }
    void TearDown() override {
        // Fields that are still null are skipped or passed to free as null, so a test may leave
        // any of them unused.
        if (db != nullptr) VEXAShareDBClose(db);
        std::free(share);
        VLIBSzListFree(list);
    }

    void conf(const std::string& text) { root.write(SZF_SMB_CONF, text); }

    // Gives smb.conf a modification time far from now, as another program's edit would.
    void age(const char* system_path, time_t when = 1000000) {
        // utimbuf holds the access time first and the modification time second, and both are set
        // to the same value.
        const struct utimbuf times{when, when};
        ASSERT_EQ(utime(root.path(system_path).c_str(), &times), 0);
    }

    int open_live() { return VEXAShareDBOpen(&db, SZF_SHARE_DB); }

    // A share record pointing at the caller's strings.
    static VEXASHARE record(const char* name, const char* path = "/volume1/x", const char* comment = "",
                            int fType = SHARE_FTYPE_RW, const char* invalid = "", const char* write = "",
                            const char* read = "") {
        // The record starts zeroed, so fields without a parameter, such as ftpWriteOnly, are 0.
        // Only browseable is set to 1. The string fields point at the arguments, so the record
        // must not outlive them.
        VEXASHARE share{};
        share.szName = const_cast<char*>(name);
        share.szComment = const_cast<char*>(comment);
        share.szPath = const_cast<char*>(path);
        share.szInvalidUsers = const_cast<char*>(invalid);
        share.szWriteList = const_cast<char*>(write);
        share.szReadList = const_cast<char*>(read);
        share.fType = fType;
        share.browseable = 1;
        return share;
    }

    // The names of the store's shares in walk order.
    std::vector<std::string> walk() {
        std::vector<std::string> names;
        // The cursor is reset to the first record before walking. The share buffer is reused on
        // every step and freed in TearDown.
        EXPECT_EQ(VEXABDbCursorSetType(db->pDb, BDB_CURSOR_FIRST), 0);
        while (VEXAShareDBCursorGet(db, &share) == 0) names.emplace_back(share->szName);
        // The walk stops at the first nonzero return, and this check tells the normal end of
        // records apart from an error.
        EXPECT_EQ(VLIBErrGet(), ERR_DB_NO_MORE_RECORDS);
        return names;
    }

    std::vector<std::string> items() const {
        std::vector<std::string> out;
        // The list may be null, so this check comes first and items() then returns an empty
        // vector.
        for (int i = 0; list != nullptr && i < static_cast<int>(list->nItem); ++i)
            out.emplace_back(SzVLIBSzListGet(list, i));
        return out;
    }

    ino_t inode(const char* system_path) const {
        struct stat status {};
        // The stat result is not checked, so a missing file gives inode 0 from the zeroed struct.
        stat(root.path(system_path).c_str(), &status);
        return status.st_ino;
    }

    // Files under /tmp other than the live store and the lock directory.
    std::vector<std::string> strays() const {
        std::vector<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(root.path("/tmp"))) {
            const std::string name = entry.path().filename().string();
            // A call to rfind(prefix, 0) returns 0 only when the name begins with that prefix.
            // This skips the live store, the lock directory and the per-user and per-group store
            // files.
            if (name != ".db.vexashare.0839" && name != "lock" && name.rfind(".db.user", 0) != 0 &&
                name.rfind(".db.group", 0) != 0)
                out.push_back(name);
        }
        return out;
    }

    TempRoot root;
    PVEXASHAREDB db = nullptr;
    PVEXASHARE share = nullptr;
    // The list is allocated with 512 when the fixture is constructed, so tests can clear and fill
    // it without allocating one.
    PVLIBSzList list = PslVLIBSzListAlloc(512);
};

}  // namespace vexa::test

#endif
