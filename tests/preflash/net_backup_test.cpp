// Network backup sets back up the share named after them; configuration
// backups move into the "@app" folder of their NetBackup folder, by rename,
// never through a link. Also which old builds take the two backup steps.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "backup_set_fixture.hpp"
#include "preflash.hpp"
#include "preflash_steps.hpp"

namespace {

namespace fs = std::filesystem;
using vexa::test::BackupSetTest;
using vexa::test::kDefaults;
using vexa::test::kNetBackupDir;
using vexa::test::kOldVexaInfo;
using vexa::test::kVexaInfo;
using vexa::test::Net;
using vexa::test::usb_keys;

// The Office set as old firmware leaves it: its shares are a list of other shares, and vendor_key
// is a key the Net record does not read.
constexpr const char* kOffice =
    "[Office]\n\tbkp_server=\"nas2\"\n\tbkp_ip=\"10.0.0.2\"\n\tbkp_auth_user=\"root\"\n"
    "\tserver_pass=\"S3cretPass\"\n\tbkp_shares=\"public,Photo\"\n\tlast_bkp_status=\"0\"\n\tvendor_key=\"kept\"\n";
// The Home Set has a space in its name and holds only a second password, one share and the
// incremental flag.
constexpr const char* kHome = "[Home Set]\n\tserver_pass2=\"An0therOne\"\n\tbkp_shares=\"music\"\n\tincrbkp=\"1\"\n";

// The Office record expected on reading back. The shares are a parameter so the same record serves
// before conversion ("public,Photo") and after it ("Office"). Fields not assigned here keep what
// Net{"Office"} gives them.
Net office(const std::string& shares) {
    Net n{"Office"};
    n.lastBkpStatus = 0;
    n.server = "nas2";
    n.ip = "10.0.0.2";
    n.user = "root";
    n.pass = "S3cretPass";
    n.shares = shares;
    return n;
}

// The Home Set record expected on reading back, with its shares given by the caller as in
// office().
Net home(const std::string& shares) {
    Net n{"Home Set"};
    n.incrBkp = 1;
    n.pass2 = "An0therOne";
    n.shares = shares;
    return n;
}

// dss is where a folder's configuration backup lies inside NetBackup, and app_dss is where it must
// end up. For example, dss("unitA") is "/var/services/NetBackup/unitA/configbackup.dss".
std::string dss(const std::string& folder) { return std::string(kNetBackupDir) + "/" + folder + "/configbackup.dss"; }
std::string app_dss(const std::string& folder) {
    return std::string(kNetBackupDir) + "/" + folder + "/@app/configbackup.dss";
}

TEST_F(BackupSetTest, NetSetsBackUpTheShareOfTheirName) {
    // The sets file starts with a comment line before the two sections and is created with mode
    // 0600.
    root->write("/etc/vexanetbkp.conf", std::string("# sets\n") + kOffice + kHome, 0600);
    EXPECT_TRUE(preflash::UpdateNetBackupSetShares()) << root->syslog();
    EXPECT_EQ(nets(), (std::vector<Net>{office("Office"), home("Home Set")}));
    // vendor_key has no field in the Net record, so finding it after the rewrite shows that
    // unknown keys are carried through.
    EXPECT_NE(root->read("/etc/vexanetbkp.conf").find("\tvendor_key=\"kept\"\n"), std::string::npos)
        << "keys the record does not know stay";
    EXPECT_EQ(errors(), std::vector<std::string>{});
}

// A set the library refuses to write stays as it was, the others are
// converted, and no server password reaches the log.
TEST_F(BackupSetTest, NetSetThatCannotBeWrittenStaysAsItWas) {
    // Each row puts one set the library rejects between Office and Home Set. The message must
    // appear in the log exactly as given.
    struct Case {
        const char* what;
        std::string bad_set;
        const char* message;
    };
    const Case cases[] = {
        {"control byte in a value", "[Bad]\n\tbkp_module=\"mod\x01ule\"\n\tserver_pass=\"Hidden1\"\n",
         "VEXANetBkpConfSetOne() failed!! szOldBkpset=[Bad], vexaerr=[0x0D00]"},
        {"control byte in the name", "[Ba\x1b[2Jd]\n\tserver_pass=\"Hidden1\"\n",
         "VEXANetBkpConfSetOne() failed!! szOldBkpset=[Ba\\x1b[2Jd], vexaerr=[0x0D00]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row needs a new root so that sets converted by the previous row are not already
        // named after themselves.
        fresh_backup_root();
        root->write("/etc/vexanetbkp.conf", kOffice + c.bad_set + kHome, 0600);
        EXPECT_FALSE(preflash::UpdateNetBackupSetShares());
        const std::string after = root->read("/etc/vexanetbkp.conf");
        EXPECT_NE(after.find(c.bad_set), std::string::npos) << after;
        const std::vector<Net> sets = nets();
        // Three sets are read back: the rejected one stays between the two converted ones.
        ASSERT_EQ(sets.size(), 3u);
        EXPECT_EQ(sets.front(), office("Office"));
        EXPECT_EQ(sets.back(), home("Home Set"));
        // In the second row the logged name shows the escape byte as \x1b, so the name cannot
        // split or alter the log line.
        EXPECT_TRUE(logged(c.message)) << root->syslog();
        // No password may appear anywhere in the log, the rejected set's own included.
        for (const char* secret : {"Hidden1", "S3cretPass", "An0therOne"})
            EXPECT_FALSE(logged(secret)) << secret << " in\n" << root->syslog();
    }
}

// Whatever the sets file holds, the configuration backups are moved.
TEST_F(BackupSetTest, ConfigBackupMovesWhateverTheSetsFile) {
    // unreadable puts a directory where the sets file belongs. converted is what
    // UpdateNetBackupSets must return: true when there is no file and false when it cannot be
    // read. The backup is moved in both rows.
    struct Case {
        const char* what;
        bool unreadable;
        bool converted;
    };
    const Case cases[] = {{"no sets file", false, true}, {"sets file unreadable", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_backup_root();
        if (c.unreadable) fs::create_directories(root->path("/etc/vexanetbkp.conf"));
        root->write(dss("unitA"), "A");
        EXPECT_EQ(preflash::UpdateNetBackupSets(), c.converted) << root->syslog();
        EXPECT_EQ(root->read(app_dss("unitA")), "A");
        EXPECT_EQ(fs::is_directory(root->path("/etc/vexanetbkp.conf")), c.unreadable) << "no sets file is made";
        EXPECT_EQ(logged("VEXABackupConfGetAll() failed!! bkptype=[BACKUP_TYPE_NETBKP], vexaerr=[0x"), c.unreadable)
            << root->syslog();
    }
}

// Each folder's configuration backup goes into its "@app", made when missing
// and replacing one there; names reach no shell, and a link planted in the
// folders leads nothing out of them.
TEST_F(BackupSetTest, ConfigBackupsMoveIntoTheirAppFolder) {
    // The folder name holds shell metacharacters. It must be moved under exactly this name with
    // nothing else touched.
    const std::string odd = "unit B; rm -rf $(x) `y` \"z\"";
    root->write(dss("unitA"), "A");
    root->write(dss(odd), "B");
    // A backup already in this folder's @app must be replaced by the moved one.
    root->write(app_dss(odd), "old");
    // unitC has no configuration backup, so no @app is made for it. notes.txt is a plain file at
    // the top and must be left alone.
    root->write(std::string(kNetBackupDir) + "/unitC/data", "C");
    root->write(std::string(kNetBackupDir) + "/notes.txt", "N");
    // Links planted where the step looks: a folder, an "@app", the file itself.
    root->write("/outside/configbackup.dss", "O");
    fs::create_directories(root->path("/outside2"));
    // "linked" is a symlink to an outside folder holding a backup. The step must pass over it and
    // log that it did.
    fs::create_symlink(root->path("/outside"), root->path(std::string(kNetBackupDir) + "/linked"));
    root->write(dss("planted"), "P");
    // planted's @app is a symlink to an outside folder, so its backup must stay where it is and
    // outside2 must stay empty.
    fs::create_symlink(root->path("/outside2"), root->path(std::string(kNetBackupDir) + "/planted/@app"));
    root->write("/etc/victim", "V");
    fs::create_directories(root->path(std::string(kNetBackupDir) + "/dsslink"));
    // dsslink's backup is a symlink to /etc/victim. The link stays a link, the target keeps its
    // content, and no @app is made.
    fs::create_symlink(root->path("/etc/victim"), root->path(dss("dsslink")));
    root->write(dss("blocked"), "Q");
    // blocked's @app is a regular file, so its backup stays in place.
    root->write(std::string(kNetBackupDir) + "/blocked/@app", "not a folder");

    // The step returns false when some folder could not be handled, yet every other folder is
    // still moved.
    EXPECT_FALSE(preflash::MoveConfigBackupToApp());

    EXPECT_EQ(root->read(app_dss("unitA")), "A");
    EXPECT_FALSE(root->exists(dss("unitA")));
    // A newly made @app must carry exactly mode 0777 in its permission bits.
    struct stat app {};
    ASSERT_EQ(stat(root->path(std::string(kNetBackupDir) + "/unitA/@app").c_str(), &app), 0);
    EXPECT_EQ(app.st_mode & 07777, 0777u);
    EXPECT_EQ(root->read(app_dss(odd)), "B");
    EXPECT_FALSE(root->exists(dss(odd)));
    EXPECT_FALSE(root->exists(std::string(kNetBackupDir) + "/unitC/@app"));
    EXPECT_EQ(root->read(std::string(kNetBackupDir) + "/notes.txt"), "N");

    EXPECT_EQ(root->read("/outside/configbackup.dss"), "O");
    EXPECT_FALSE(root->exists("/outside/@app"));
    EXPECT_TRUE(fs::is_empty(root->path("/outside2")));
    EXPECT_EQ(root->read(dss("planted")), "P");
    EXPECT_TRUE(fs::is_symlink(root->path(dss("dsslink"))));
    EXPECT_FALSE(root->exists(std::string(kNetBackupDir) + "/dsslink/@app"));
    EXPECT_EQ(root->read("/etc/victim"), "V");
    EXPECT_EQ(root->read(dss("blocked")), "Q");

    // Logged paths are the system paths, not the paths under the temporary root.
    EXPECT_TRUE(logged("Link passed over!! szPath=[/var/services/NetBackup/linked]")) << root->syslog();
    EXPECT_TRUE(logged("Not a folder, nothing moved into it!! szPath=[/var/services/NetBackup/planted/@app]"));
    EXPECT_TRUE(logged("Not a folder, nothing moved into it!! szPath=[/var/services/NetBackup/blocked/@app]"));
}

// Old builds up to 681 convert the USB job, up to 770 the network sets; a
// failure of either is logged and the run goes on.
TEST_F(BackupSetTest, BackupStepsRunUpToTheirBuilds) {
    // broken removes the share count from the defaults, so the USB step logs "Bad share count!!".
    // It also makes the sets file a directory, so the net step's read fails.
    struct Case {
        int build;
        bool broken;  // both steps fail
        bool usb, net;
    };
    // The rows test each boundary: 681 is the last build for the USB step and 682 the first
    // without it. 770 is the last build for the net step and 771 takes neither step.
    const Case cases[] = {
        {681, false, true, true},  {682, false, false, true}, {770, false, false, true},
        {771, false, false, false}, {681, true, true, true},  {770, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.build << (c.broken ? " broken" : ""));
        fresh_backup_root();
        root->write(kVexaInfo, std::string(kOldVexaInfo) + usb_keys("public", "", ""));
        root->write(dss("unitA"), "A");
        if (c.broken) {
            root->write(kDefaults, "unique=\"standard\"\n");
            fs::create_directories(root->path("/etc/vexanetbkp.conf"));
        } else {
            root->write("/etc/vexanetbkp.conf", kOffice, 0600);
        }
        old_build(c.build);
        // The run still returns 0 when both steps fail.
        EXPECT_EQ(UPDTRunPreFlashSteps(ctx), 0);

        EXPECT_EQ(logged("Bad share count!!"), c.broken && c.usb);
        EXPECT_EQ(root->exists(SZF_LOCALBKP_CONF), c.usb && !c.broken);
        EXPECT_EQ(root->read(kVexaInfo).find("usbbkpshares") == std::string::npos, c.usb && !c.broken);
        EXPECT_EQ(logged("VEXABackupConfGetAll() failed!!"), c.broken && c.net);
        if (!c.broken) {
            // When the net step does not run, Office keeps its old share list.
            EXPECT_EQ(nets(), std::vector<Net>{office(c.net ? "Office" : "public,Photo")});
        }
        // The backup is moved whenever the net step runs, even in the broken rows.
        EXPECT_EQ(root->exists(app_dss("unitA")), c.net);
        EXPECT_FALSE(logged("not available in this build"));
    }
}

}  // namespace
