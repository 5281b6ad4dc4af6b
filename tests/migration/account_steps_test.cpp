// The migration's account steps on the real user and group databases: the
// FTP system accounts of old builds, and the user attribute file.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "migration.hpp"
#include "migration_fixture.hpp"
#include "migration_steps.hpp"
#include "preflash_steps.hpp"
#include "vexa/ftp.h"
#include "vexa/group.h"
#include "vexa/strlist.h"
#include "vexa/user.h"

namespace {

namespace fs = std::filesystem;
using vexa::test::MigrationTest;

// The same two hash fields go on every smbpasswd line, so a copied account can be checked field by
// field.
constexpr const char* kLm = "E52CAC67419A9A224A3B108F3FA6CB6D";
constexpr const char* kNt = "8846F7EAEE8FB117AD06BDD830B7586C";

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Builds one smbpasswd line from name and uid; the fields after the two hashes are fixed text.
std::string smb_line(const std::string& name, int uid) {
    return name + ":" + std::to_string(uid) + ":" + kLm + ":" + kNt + ":[U          ]:LCT-00000000:\n";
}

// SetUp writes account files with the ordinary users alice (1026) and ftp (1027), a group file
// that begins with its index header, and download_enabled set to yes in vexainfo.conf; tests
// overwrite any of these before running the migration.
class AccountSteps : public MigrationTest {
protected:
    void SetUp() override {
        MigrationTest::SetUp();
        users({{"alice", 1026}, {"ftp", 1027}});
        root.write("/etc/group", "#$_@GID__INDEX@_$65536$\nusers:x:100:\n");
        root.write("/etc/group_desc", "");
        root.write("/usr/vexa/etc/smb.conf", "[global]\n\tworkgroup=WORKGROUP\n\tsecurity=user\n");
        root.write("/etc/vexainfo.conf", "codepage=\"enu\"\ndownload_enabled=\"yes\"\n");
    }

    // The account files of old firmware holding the system accounts and
    // these ordinary users, each with a password.
    void users(std::initializer_list<std::pair<std::string, int>> ordinary) {
        // Every database starts with the system accounts root, admin and guest, and ordinary users
        // are added after them.
        std::string passwd = "root:x:0:0:root:/root:/bin/sh\nadmin:x:1024:100::/var/services/homes/admin:/bin/sh\n"
                             "guest:x:1025:100:Guest:/nonexist:/bin/sh\n";
        std::string shadow = "root:*:10933:0:99999:7:::\nadmin::10933:0:99999:7:::\nguest::10933:0:99999:7:::\n";
        std::string smb = smb_line("admin", 1024) + smb_line("guest", 1025);
        for (const auto& [name, uid] : ordinary) {
            passwd += name + ":x:" + std::to_string(uid) + ":100:" + name + " desc:/var/services/homes/" + name +
                      ":/bin/sh\n";
            // Each shadow hash is built from its user's name, so a copy's hash can be traced back
            // to its source account.
            shadow += name + ":$1$salt$" + name + "hash:10933:0:99999:7:::\n";
            smb += smb_line(name, uid);
        }
        root.write("/etc/passwd", passwd);
        root.write("/etc/shadow", shadow, 0600);
        root.write("/usr/vexa/etc/private/smbpasswd", smb, 0600);
    }

    // Lines of a file that begin with prefix.
    std::string line_of(const char* file, const std::string& prefix) const {
        const std::string text = root.read(file);
        // Matches the prefix only at the start of a line: either the text starts with it or it
        // follows a newline, so "ftp:" does not match "ftp1:" lines.
        const auto at = text.starts_with(prefix) ? 0 : text.find("\n" + prefix);
        if (at == std::string::npos) return "";
        const auto start = at == 0 ? 0 : at + 1;
        // When the last line has no newline, find returns npos and substr takes the rest of the
        // text; for "a:1\nftp:2\n" and "ftp:" this gives at 3, start 4 and result "ftp:2".
        return text.substr(start, text.find('\n', start) - start);
    }

    // How many events with this code the system event log holds.
    int events(std::uint32_t code) const {
        const std::string log = root.read("/var/log/vexasys.log");
        // The code is searched as its four bytes, lowest byte first; for example 0x0A0B0C0D
        // becomes 0D 0C 0B 0A.
        const std::string bytes{static_cast<char>(code & 0xFF), static_cast<char>((code >> 8) & 0xFF),
                                static_cast<char>((code >> 16) & 0xFF), static_cast<char>(code >> 24)};
        int count = 0;
        // Each new search starts one byte past the last hit, so overlapping occurrences are all
        // counted.
        for (auto at = log.find(bytes); at != std::string::npos; at = log.find(bytes, at + 1)) ++count;
        return count;
    }
};

TEST_F(AccountSteps, FtpStepCopiesUserMadeAccountsAsideAndAddsTheSystemOnes) {
    // The groups ftp, ftp1 and ftp2 are all taken before the migration runs.
    root.write("/etc/group",
               "#$_@GID__INDEX@_$65538$\nusers:x:100:\nftp:x:65536:nobody,alice,nobody\n"
               "ftp1:x:65537:nobody,nobody\nftp2:x:65538:nobody,nobody\n");
    old_build(229);
    ASSERT_EQ(UPDTUpdateConfig(ctx), 0) << root.syslog();

    // The user-made group keeps its name; its copy takes the first free one.
    EXPECT_EQ(line_of("/etc/group", "ftp:"), "ftp:x:65536:nobody,alice,nobody");
    // ftp1 and ftp2 are taken, so the copy becomes ftp3; it keeps the gid and member list of the
    // original.
    EXPECT_EQ(line_of("/etc/group", "ftp3:"), "ftp3:x:65536:nobody,alice,nobody");
    EXPECT_EQ(events(0x11800602), 1);

    // The ordinary user "ftp" stays; its copy keeps every password hash.
    EXPECT_TRUE(has(root.read("/etc/passwd"), "\nftp:x:1027:100:ftp desc:")) << root.read("/etc/passwd");
    const std::string copy = line_of("/etc/passwd", "ftp1:");
    // The copy gets uid 1028, one past the highest ordinary uid 1027, and keeps the description of
    // the original.
    EXPECT_TRUE(copy.starts_with("ftp1:x:1028:100:ftp desc:")) << copy;
    EXPECT_TRUE(line_of("/etc/shadow", "ftp1:").starts_with("ftp1:$1$salt$ftphash:")) << root.read("/etc/shadow");
    // The smbpasswd copy carries the new uid and both hash fields unchanged.
    EXPECT_TRUE(line_of("/usr/vexa/etc/private/smbpasswd", "ftp1:").starts_with(
        std::string("ftp1:1028:") + kLm + ":" + kNt + ":"))
        << root.read("/usr/vexa/etc/private/smbpasswd");
    EXPECT_EQ(events(0x11800e02), 1);

    // Only the missing system account is added; the names taken stay taken.
    EXPECT_EQ(line_of("/etc/passwd", "anonymous:"), "anonymous:x:21:21:Anonymous FTP User:/nonexist:/sbin/nologin");
    EXPECT_EQ(line_of("/etc/shadow", "anonymous:"), "anonymous:*:10933:0:99999:7:::");
    // The system account named ftp is not added, either as a user or as a group, because the name
    // stays with the user-made accounts.
    EXPECT_FALSE(has(root.read("/etc/passwd"), "ftp:x:21:"));
    EXPECT_FALSE(has(root.read("/etc/group"), "ftp:x:21:"));

    // A second run (an upgrade tried again) adds no system account twice.
    old_build(229);
    // Both flags are cleared before the rerun.
    ctx.migration.upTo770 = ctx.migration.upTo770Second = 0;
    ASSERT_EQ(UPDTUpdateConfig(ctx), 0) << root.syslog();
    const std::string passwd = root.read("/etc/passwd");
    // The first and last match fall at the same place, so the file holds exactly one anonymous
    // line.
    EXPECT_EQ(passwd.find("anonymous:"), passwd.rfind("anonymous:")) << passwd;
}

TEST_F(AccountSteps, StoresAgreeWithTheFilesTheStepsEdited) {
    old_build(229);
    ASSERT_EQ(UPDTUpdateConfig(ctx), 0) << root.syslog();
    // Read right after the run, within the second of the last edit.
    for (const char* name : {"anonymous", "postfix", "dovecot"}) {
        SCOPED_TRACE(name);
        PVEXAUSER user = nullptr;
        EXPECT_EQ(VEXAUserGet(name, &user), 0);
        // The user is a single block released with std::free.
        std::free(user);
    }
    PVEXAGROUP group = nullptr;
    ASSERT_EQ(VEXAGroupGet("dovecot", &group), 0);
    // The dovecot group lists dovecot as its first member.
    ASSERT_NE(group->ppszMember[0], nullptr);
    EXPECT_STREQ(group->ppszMember[0], "dovecot");
    std::free(group);
    EXPECT_TRUE(has(line_of("/etc/passwd", "alice:"), ":/var/services/homes/alice:"));
}

TEST_F(AccountSteps, FtpStepAddsTheSystemAccountsAtTheTop) {
    // Rewrites the account files with alice alone, so the name ftp is free and nothing needs
    // copying aside.
    users({{"alice", 1026}});
    old_build(229);
    ctx.migration.upTo770 = ctx.migration.upTo770Second = ctx.migration.below776 = 0;
    ASSERT_EQ(UPDTUpdateConfig(ctx), 0) << root.syslog();
    // The system group goes before the index header line, and the system users go before root.
    EXPECT_TRUE(root.read("/etc/group").starts_with("ftp:x:21:nobody,ftp,nobody\n#$_@GID__INDEX@_$65536$\n"));
    EXPECT_TRUE(root.read("/etc/passwd").starts_with("ftp:x:21:21:Anonymous FTP User:/nonexist:/sbin/nologin\n"
                                                     "anonymous:x:21:21:Anonymous FTP User:/nonexist:/sbin/nologin\n"
                                                     "root:x:0:0:"));
    EXPECT_TRUE(root.read("/etc/shadow").starts_with("ftp:*:10933:0:99999:7:::\nanonymous:*:10933:0:99999:7:::\n"));
    // Nothing was copied aside, so neither copy event is logged.
    EXPECT_EQ(events(0x11800602) + events(0x11800e02), 0);
}

TEST_F(AccountSteps, GroupsListingThousandsOfMembersAreRead) {
    std::string members = "nobody";
    // The group line lists 2002 members, since nobody appears at both ends.
    for (int i = 0; i < 2000; ++i) members += ",member" + std::to_string(i);
    root.write("/etc/group", "#$_@GID__INDEX@_$65536$\nusers:x:100:\nstaff:x:65536:" + members + ",nobody\n");
    old_build(229);
    ASSERT_EQ(UPDTUpdateConfig(ctx), 0) << root.syslog();
    // The migration still reads past the long line and adds its system groups.
    EXPECT_EQ(line_of("/etc/group", "ftp:"), "ftp:x:21:nobody,ftp,nobody");
    EXPECT_EQ(line_of("/etc/group", "postfix:"), "postfix:x:125:postfix");
}

TEST_F(AccountSteps, FtpStepFailsTheMigrationWhenNoFreeNameIsLeft) {
    struct Case {
        const char* what;
        const char* taken_format;  // the names that are all taken
        int last;
    };
    // Each case uses up every copy name of one kind while the ftp name itself is taken, so the
    // copy has no name left.
    const Case cases[] = {{"users ftp1 to ftp127", "user", 127}, {"groups ftp1 to ftp63", "group", 63}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Calls SetUp again so each case starts from the baseline files.
        SetUp();
        std::string group = "#$_@GID__INDEX@_$65536$\nusers:x:100:\n";
        if (std::string(c.taken_format) == "group") {
            group += "ftp:x:65536:nobody,nobody\n";
            for (int i = 1; i <= c.last; ++i)
                group += "ftp" + std::to_string(i) + ":x:" + std::to_string(65536 + i) + ":nobody,nobody\n";
        } else {
            std::string passwd = root.read("/etc/passwd");
            for (int i = 1; i <= c.last; ++i)
                passwd += "ftp" + std::to_string(i) + ":x:" + std::to_string(2000 + i) + ":100::/x:/bin/sh\n";
            root.write("/etc/passwd", passwd);
        }
        root.write("/etc/group", group);
        // Removes the log so that only this case's messages are checked.
        fs::remove(root.syslog_path());
        old_build(229);
        EXPECT_EQ(UPDTUpdateConfig(ctx), -1);
        EXPECT_TRUE(has(root.syslog(), "3 UPDTUpdateConfig (")) << root.syslog();
        EXPECT_TRUE(has(root.syslog(), ") Failed to add ftp user/group.\n"));
        // The step fails before any system account is added, and the migration stops there.
        EXPECT_FALSE(has(root.read("/etc/passwd"), "anonymous:"));  // nothing added after the failure
    }
}

TEST_F(AccountSteps, UserAttributesFollowTheDownloadSwitchAndKeepTheUidIndex) {
    struct Case {
        const char* download_enabled;  // null: the key is absent
        int privilege;
    };
    // Only the exact lowercase "yes" gives privilege 11; "YES", "no" and an absent key all give 3.
    const Case cases[] = {{"yes", 11}, {"YES", 3}, {"no", 3}, {nullptr, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.download_enabled ? c.download_enabled : "(absent)");
        SetUp();
        users({{"bob", 1026}, {"alice", 1027}});
        root.write("/etc/vexainfo.conf",
                   c.download_enabled ? std::string("download_enabled=\"") + c.download_enabled + "\"\n" : "");
        root.write("/etc/mail", "alice=\"alice@example.com\"\n");
        root.write("/etc/vexauser.conf",
                   "#$_@UID__INDEX@_$1040$\n# record user misc, format \"user_name:user_privilege:user_mail\"\n"
                   "admin:31:\nbob:3:old@example.com\n",
                   0600);
        old_build(770);
        // Clearing upTo229 keeps the account steps for that build out of this run.
        ctx.migration.upTo229 = 0;
        ASSERT_EQ(UPDTUpdateConfig(ctx), 0) << root.syslog();
        const std::string p = std::to_string(c.privilege);
        // The two header lines are kept, admin is dropped, alice comes before bob although passwd
        // lists bob first, and bob's old address is dropped because /etc/mail has none for him.
        EXPECT_EQ(root.read("/etc/vexauser.conf"),
                  "#$_@UID__INDEX@_$1040$\n# record user misc, format \"user_name:user_privilege:user_mail\"\n"
                  "alice:" + p + ":alice@example.com\nbob:" + p + ":\n");
        struct stat info {};
        ASSERT_EQ(stat(root.path("/etc/vexauser.conf").c_str(), &info), 0);
        // The file is written 0600 and ends up 0644.
        EXPECT_EQ(info.st_mode & 07777, 0644u);
    }
}

TEST_F(AccountSteps, UserAttributesAreWrittenWhereOldFirmwareHadNone) {
    fs::remove(root.path("/etc/vexauser.conf"));
    old_build(700);
    ASSERT_EQ(UPDTUpdateConfig(ctx), 0) << root.syslog();
    // With no old file there is no header, system accounts are left out, and download_enabled=yes
    // from SetUp gives 11.
    EXPECT_EQ(root.read("/etc/vexauser.conf"), "alice:11:\nftp:11:\n");
    EXPECT_FALSE(has(root.syslog(), "Create /etc/vexauser failed")) << root.syslog();
}

TEST_F(AccountSteps, MailAddressesAreReadAsSettingsFilesAreRead) {
    users({{"alice", 1026}, {"bob", 1027}, {"carol", 1028}, {"dave", 1029}, {"erin", 1030}});
    root.write("/etc/mail",
               "# bob=commented@example.com\n"
               "alice = \"alice@example.com\"\n"
               "alice=second@example.com\n"  // the first line of a name decides
               "carol\n"                      // no "=": no address
               "dave=\n"
               "dave=later@example.com\n"
               "erin=" + std::string(1100, 'e') + "\n");  // longer than an attribute line allows
    fs::remove(root.path("/etc/vexauser.conf"));
    old_build(770);
    ASSERT_EQ(UPDTUpdateConfig(ctx), 0) << root.syslog();
    // Each user of the account files gets a line, and any malformed or missing address leaves the
    // mail field empty.
    EXPECT_EQ(root.read("/etc/vexauser.conf"), "alice:11:alice@example.com\nbob:11:\ncarol:11:\ndave:11:\nerin:11:\n");
}

// Every writer that goes through "<file>.rewrite" clears what a killed writer
// (its file, no longer locked) or anyone else (a link) left at that name,
// never writes through it, and leaves no temporary file of its own behind.
TEST_F(AccountSteps, LeftoversAtTheRewriteNameAreClearedNotWrittenThrough) {
    struct Site {
        const char* what;
        const char* dir;
        const char* name;
        // arrange prepares the target file before the leftover is planted; run calls the writer
        // and reports success.
        std::function<void()> arrange;
        std::function<bool()> run;
        const char* expected;  // a part of the new content
    };
    const Site sites[] = {
        {"passwd homes", "/etc", "passwd",
         [this] {
             // The old home path is rewritten to one under /var/services/homes.
             root.write("/etc/passwd", "root:x:0:0:root:/root:/bin/sh\nalice:x:1026:100::/home/alice:/bin/sh\n");
         },
         [] { return migration::RewriteUserHomes(); }, "alice:x:1026:100::/var/services/homes/alice:/bin/sh\n"},
        {"user attributes", "/etc", "vexauser.conf", [] {}, [] { return migration::CreateUserAttributes(); },
         "alice:11:\n"},
        {"rsync secrets", "/etc", "rsyncd.secrets",
         [this] { root.write("/etc/rsyncd.secrets", "root:h|Sesame1\n", 0640); },
         [] { return preflash::CheckAndUpdateRsyncdSecrets(); }, "root:h|U2VzYW1lMQA=\n"},
        {"new ftp chroot list", "/usr/vexa/etc", "ftpchroot.conf",
         [this] { fs::remove(root.path("/usr/vexa/etc/ftpchroot.conf")); },
         [] {
             PVLIBSzList names = PslVLIBSzListAlloc(64);
             // Fails the site if either the push or the add fails; the list is freed either way.
             const bool added = VLIBSzListPush(&names, "bob") >= 0 && VEXAFTPAddChrootUser(names) == 0;
             VLIBSzListFree(names);
             return added;
         },
         "bob\n"},
    };
    for (const Site& site : sites) {
        // Each site is tried with both leftovers: a plain file, as a killed writer leaves, and a
        // symbolic link to /etc/victim.
        for (const bool link : {false, true}) {
            SCOPED_TRACE(testing::Message() << site.what << (link ? ", a link" : ", a killed writer's file"));
            const std::string file = std::string(site.dir) + "/" + site.name;
            const std::string temp = file + ".rewrite";
            // Reset every round so an earlier write through the link cannot hide a later one.
            root.write("/etc/victim", "untouched\n");
            site.arrange();
            if (link) {
                fs::create_symlink(root.path("/etc/victim"), root.path(temp));
            } else {
                root.write(temp, "half of an old write\n", 0600);
            }
            ASSERT_TRUE(site.run()) << root.syslog();
            // symlink_status also catches a dangling link, which exists would miss.
            EXPECT_FALSE(fs::exists(fs::symlink_status(root.path(temp))));
            EXPECT_EQ(root.read("/etc/victim"), "untouched\n");
            EXPECT_FALSE(fs::is_symlink(root.path(file)));
            const std::string content = root.read(file);
            EXPECT_TRUE(has(content, site.expected)) << content;
            // The leftover's content must not end up in the new file.
            EXPECT_FALSE(has(content, "half of")) << content;
            // No file named after the target with any suffix is left, so the writer removed its
            // own temporary file.
            for (const auto& entry : fs::directory_iterator(root.path(site.dir)))
                EXPECT_FALSE(entry.path().filename().string().starts_with(std::string(site.name) + "."))
                    << entry.path();
        }
    }
}

}  // namespace
