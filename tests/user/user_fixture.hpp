// A simulated appliance with a handful of accounts, and helpers to open the
// live user store set and read its records.
#ifndef VEXA_TESTS_USER_FIXTURE_HPP
#define VEXA_TESTS_USER_FIXTURE_HPP

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "temp_root.hpp"
#include "vexa/error.h"
#include "vexa/user.h"

namespace vexa::test {

// Default passwd text the fixture writes, with Alice at 1030 placed after bob so that a dump can
// be seen to reorder by UID.
inline const char* const kPasswd =
    "root:x:0:0:root:/root:/bin/sh\n"
    "admin:x:1024:100:System default admin:/var/services/homes/admin:/bin/sh\n"
    "guest:x:1025:100:Guest:/nonexist:/bin/false\n"
    "Alice:x:1030:100:Alice:/var/services/homes/Alice:/bin/sh\n"
    "bob:x:1027:100::/var/services/homes/bob:/bin/sh\n";
// Default shadow text, in which only Alice's entry has an expire field set.
inline const char* const kShadow =
    "root:*:15000:0:99999:7:::\n"
    "admin:$1$ab$b2XAKzcGJvTR.javvk3280:15000:0:99999:7:::\n"
    "guest::15000:0:99999:7:::\n"
    "Alice:$1$cd$hash:15000:0:99999:7::20000:\n"
    "bob:$1$ef$hash:15000:0:99999:7:::\n";

// Test base holding a TempRoot laid out as an appliance, the open store set db, and a record that
// tests fill through VEXAUserDBGet. TearDown closes the set and frees the record.
class UserRoot : public ::testing::Test {
protected:
    void SetUp() override {
        root.write("/etc/vexainfo.conf", "codepage=\"enu\"\nrunsamba=\"yes\"\n");
        root.write("/etc.defaults/vexainfo.conf", "guestsupport=\"yes\"\n");
        root.write("/etc/passwd", kPasswd);
        root.write("/etc/shadow", kShadow, 0600);
        root.write("/etc/vexauser.conf",
                   "#$_@UID__INDEX@_$1030$\n# record user misc, format \"user_name:user_privilege:user_mail\"\n"
                   "Alice:7:alice@example.com\n");
        root.write("/usr/vexa/etc/private/smbpasswd",
                   "Alice:1030:E52CAC67419A9A224A3B108F3FA6CB6D:8846F7EAEE8FB117AD06BDD830B7586C:[U          ]:"
                   "LCT-5F000000:\n",
                   0600);
    }
    void TearDown() override {
        if (db != nullptr) VEXAUserDBClose(db);
        std::free(user);
    }

    // Joins the domain CORP with the listed accounts.
    void join_domain(const std::string& domain_user) {
        // The domain prefix the tests expect on domain accounts is the realm CORP, not the
        // workgroup WG.
        root.write("/usr/vexa/etc/smb.conf", "[global]\n\tsecurity=ads\n\trealm=CORP\n\tworkgroup=WG\n");
        root.write("/usr/vexa/etc/private/domain_user", domain_user);
    }

    // Gives a file a modification time far from now, as another program's edit would.
    void age(const char* system_path, time_t when = 1000000) {
        const struct utimbuf times{when, when};
        ASSERT_EQ(utime(root.path(system_path).c_str(), &times), 0);
    }

    // Opens the live set into db and returns 1 after a build, 0 when the stores were found, and -1
    // on failure.
    int open_live() { return VEXAUserDBOpenFile(&db, SZ_USER_DB_PREFIX); }

    // Sets an account; the record is built from the given fields.
    int set(const char* old_key, const char* name, const char* password, int uid, const char* description = "",
            const char* home = nullptr, const char* shell = nullptr, int expire = 0) {
        PVEXAUSER record = nullptr;
        EXPECT_EQ(VEXAUserAlloc(&record, name, password, uid, 100, description, home, shell, expire, "", 0), 0);
        // old_key is passed with its length, or 0 when it is null, which is how tests create a new
        // account. The record is freed whatever the result.
        const int rc = VEXAUserDBSet(db, old_key, old_key ? static_cast<int>(std::string(old_key).size()) : 0,
                                     record);
        std::free(record);
        return rc;
    }

    // Reads the current UID straight from the UID store. -2 marks a missing key, a value no case
    // expects.
    int32_t current_uid() {
        void* value = nullptr;
        int size = 0;
        int32_t uid = -2;
        if (VEXABDbGet(db->pPWDUID, SZK_USER_CURRENT_UID, CB_USER_CURRENT_UID, &value, &size) == 0)
            std::memcpy(&uid, value, sizeof uid);
        std::free(value);
        return uid;
    }

    mode_t mode(const char* system_path) const {
        struct stat status {};
        // lstat, so a link reports its own mode rather than its target's. The mask keeps the
        // permission and set-id bits, and a failed lstat gives 0.
        lstat(root.path(system_path).c_str(), &status);
        return status.st_mode & 07777;
    }

    TempRoot root;
    PUSER_DB db = nullptr;
    PVEXAUSER user = nullptr;
};

}  // namespace vexa::test

#endif
