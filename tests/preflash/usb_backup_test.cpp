// The USB backup job of old firmware becomes the local backup set
// "MyBackupSet": once, with its shares, last backup and schedule, and without
// touching a file when the job cannot be converted whole.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "backup_set_fixture.hpp"
#include "preflash_steps.hpp"

namespace {

namespace fs = std::filesystem;
using vexa::test::BackupSetTest;
using vexa::test::converted_job;
using vexa::test::FileSizeLimit;
using vexa::test::kCrontabHead;
using vexa::test::kCrontabTail;
using vexa::test::kDefaults;
using vexa::test::kLocalShares;
using vexa::test::kMovedJobLine;
using vexa::test::kOldVexaInfo;
using vexa::test::kUsbJobLine;
using vexa::test::kVexaInfo;
using vexa::test::Local;
using vexa::test::TempRoot;
using vexa::test::usb_keys;

// The USB job's line sits between head and tail before the run; after it, the job's line is gone
// and the moved line follows the tail.
const std::string kOldCrontab = std::string(kCrontabHead) + kUsbJobLine + kCrontabTail;
const std::string kMovedCrontab = std::string(kCrontabHead) + kCrontabTail + kMovedJobLine;

TEST_F(BackupSetTest, UsbJobBecomesLocalBackupSet) {
    struct Case {
        const char* what;
        std::string keys;      // added to vexainfo
        std::string crontab;   // "" keeps the one with the job
        std::string smb_conf;  // "" keeps the shares of the fixture
        Local set;
        std::string crontab_after;
    };
    // With no shares named, the set takes every ordinary share; with only a USB share in smb.conf
    // it gets none. The last backup comes from the leading digits of the id: "20090315142530"
    // gives "2009/03/15 14:25", seconds dropped. In "2009ab15142530" the scan stops at "ab", so
    // month, day, hour and minute all stay 0 although digits follow.
    const Case cases[] = {
        {"shares of the job", usb_keys("public,Photo", "20090315142530-0011AABB", "1"), "", "",
         converted_job("public,Photo", "20090315142530-0011AABB", "2009/03/15 14:25", "1"), kMovedCrontab},
        {"no share named: every ordinary share", usb_keys("", "", ""), "", "",
         converted_job(kLocalShares, "", "", ""), kMovedCrontab},
        {"no keys and no schedule", "", kCrontabHead, "", converted_job(kLocalShares, "", "", ""), kCrontabHead},
        {"no ordinary share", usb_keys("", "", "0"), "",
         "[global]\n\tworkgroup=WG\n\tsecurity=user\n"
         "[usbshare1]\n\tpath=/volumeUSB1/usbshare\n\tguest ok=yes\n\twriteable=yes\n",
         converted_job("", "", "", "0"), kMovedCrontab},
        {"time digits that do not scan count as 0", usb_keys("music", "2009ab15142530-9", "1"), "", "",
         converted_job("music", "2009ab15142530-9", "2009/00/00 00:00", "1"), kMovedCrontab},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_backup_root();
        // The job's keys are appended to the old settings, so comparing with the old settings
        // afterwards proves that exactly those keys were removed.
        root->write(kVexaInfo, std::string(kOldVexaInfo) + c.keys);
        if (!c.crontab.empty()) root->write(SZF_CRONTAB, c.crontab);
        if (!c.smb_conf.empty()) root->write(SZF_SMB_CONF, c.smb_conf);

        EXPECT_TRUE(preflash::ConvertUsbBackupSet()) << root->syslog();
        EXPECT_EQ(locals(), std::vector<Local>{c.set});
        EXPECT_EQ(root->read(kVexaInfo), kOldVexaInfo) << "the job's keys are gone, the others stay";
        EXPECT_EQ(root->read(SZF_CRONTAB), c.crontab_after);
        // A conversion that succeeds records nothing in the set's error list.
        EXPECT_EQ(errors(), std::vector<std::string>{});
    }
}

// Local sets made before mean the job was converted: nothing is touched,
// even with the old keys and schedule still there.
TEST_F(BackupSetTest, UsbStepDoesNothingOnceLocalSetsExist) {
    // A set already listed, an empty file and a dangling symbolic link each count as sets made
    // before.
    const std::function<void(const TempRoot&)> local_sets[] = {
        [](const TempRoot& r) { r.write(SZF_LOCALBKP_CONF, "[Daily]\n\tdest_type=\"usb\"\n"); },
        [](const TempRoot& r) { r.write(SZF_LOCALBKP_CONF, ""); },
        [](const TempRoot& r) { fs::create_symlink(r.path("/etc/nowhere"), r.path(SZF_LOCALBKP_CONF)); },
    };
    int row = 0;
    for (const auto& arrange : local_sets) {
        SCOPED_TRACE(row++);
        fresh_backup_root();
        root->write(kVexaInfo, std::string(kOldVexaInfo) + usb_keys("public", "20090315142530-1", "1"));
        arrange(*root);
        const auto before = backup_files();
        EXPECT_TRUE(preflash::ConvertUsbBackupSet());
        EXPECT_EQ(backup_files(), before);
        // The dangling link is not followed: its target must not be created.
        EXPECT_FALSE(root->exists("/etc/nowhere"));
        // Skipping the conversion is silent; not even a notice reaches the log.
        EXPECT_EQ(root->syslog(), "");
    }
}

// A job that cannot be converted whole stays as it was: its keys, its
// schedule, and no local set file, so that another attempt of the upgrade
// converts it.
TEST_F(BackupSetTest, UsbJobThatCannotBeConvertedStaysAsItWas) {
    struct Case {
        const char* what;
        std::string defaults;  // "-": no defaults file
        std::string keys;
        rlim_t size_limit;  // 0: none
        const char* message;
    };
    // With maxshares 1 the share key has room for one share, and 493 bytes overflow it by one, so
    // reading the key fails.
    const std::string room_of_one(493, 's');  // one byte more than one share's room
    // The fixture's defaults are kept unless a row replaces them. Share counts of -1, 4097 and
    // 4294967297, which is 2^32 + 1 and would wrap to 1 in 32 bits, are all refused, as are a
    // 28-byte id, a 64-byte result, control bytes anywhere in the set, and a 1500-byte share list
    // written under a 1024-byte limit.
    const Case cases[] = {
        {"no defaults file", "-", usb_keys("public", "", ""), 0,
         "VLIBFileGetKeyValue() failed!! szFile=[/etc.defaults/vexainfo.conf], szKey=[maxshares], vexaerr=[0x"},
        {"no share count", "unique=\"standard\"\n", usb_keys("public", "", ""), 0,
         "Bad share count!! szFile=[/etc.defaults/vexainfo.conf], szKey=[maxshares], value=[]"},
        {"negative share count", "maxshares=\"-1\"\n", usb_keys("public", "", ""), 0, "value=[-1]"},
        {"share count beyond any appliance", "maxshares=\"4097\"\n", usb_keys("public", "", ""), 0, "value=[4097]"},
        {"share count that would wrap", "maxshares=\"4294967297\"\n", usb_keys("public", "", ""), 0,
         "value=[4294967297]"},
        {"share list beyond its room", "maxshares=\"1\"\n", usb_keys(room_of_one, "", ""), 0,
         "VLIBFileGetKeyValue() failed!! szFile=[/etc/vexainfo.conf], szKey=[usbbkpshares], vexaerr=[0x"},
        {"job id too long", "", usb_keys("public", std::string(28, '1'), ""), 0,
         "VLIBFileGetKeyValue() failed!! szFile=[/etc/vexainfo.conf], szKey=[usbbkpid], vexaerr=[0x"},
        {"result too long", "", usb_keys("public", "", std::string(64, 'r')), 0,
         "VLIBFileGetKeyValue() failed!! szFile=[/etc/vexainfo.conf], szKey=[usbbkpresult], vexaerr=[0x"},
        {"control byte in the result", "", usb_keys("public", "", "ok\x1b[2J"), 0,
         "VEXALocalBkpConfSetOne() failed!! vexaerr=[0x0D00]"},
        {"control byte in the shares", "", usb_keys("public\x01photo", "", ""), 0,
         "VEXALocalBkpConfSetOne() failed!! vexaerr=[0x0D00]"},
        {"set file cannot be written", "", usb_keys(std::string(1500, 'p'), "", ""), 1024,
         "VEXALocalBkpConfSetOne() failed!! vexaerr=[0x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_backup_root();
        if (c.defaults == "-") {
            fs::remove(root->path(kDefaults));
        } else if (!c.defaults.empty()) {
            root->write(kDefaults, c.defaults);
        }
        root->write(kVexaInfo, std::string(kOldVexaInfo) + c.keys);
        const auto before = backup_files();
        bool converted = true;
        if (c.size_limit != 0) {
            // The limit lives only for the call, so it is lifted before the checks and before the
            // next row lays out its files.
            const FileSizeLimit limit(c.size_limit);
            converted = preflash::ConvertUsbBackupSet();
        } else {
            converted = preflash::ConvertUsbBackupSet();
        }
        EXPECT_FALSE(converted);
        EXPECT_EQ(backup_files(), before);
        // Not even an empty set file may be left, since any set file makes a later attempt skip
        // the conversion.
        EXPECT_FALSE(root->exists(SZF_LOCALBKP_CONF));
        EXPECT_TRUE(logged(c.message)) << root->syslog();
    }
}

// Once the set is written the step goes on past a failure: what it could
// not change stays as it was, and an old schedule is never dropped before
// its new line is stored.
TEST_F(BackupSetTest, UsbStepGoesOnPastLaterFailures) {
    const std::string keys = usb_keys("public", "20090315142530-1", "1");
    // Crontab padding, so that only the crontab grows past the size limit.
    std::string padding;
    // Twelve 81-byte comment lines, 972 bytes, make the crontab the largest file, so a limit just
    // above its size still lets the smaller settings file be rewritten.
    for (int i = 0; i < 12; ++i) padding += "# " + std::string(78, '-') + "\n";
    struct Case {
        const char* what;
        bool locks_blocked;
        std::string keys;
        bool limited;  // files may not grow past the crontab's size
        std::string crontab;
        std::vector<std::string> messages;
        Local set;
        bool keys_removed;
        std::string crontab_after;
    };
    // With the locks blocked, each key's removal fails and all the keys stay, yet the schedule
    // still moves, and the listing of shares fails with 0x0400, which leaves the set with no
    // shares. When the new schedule cannot be stored, or the old line is an @reboot entry with no
    // schedule to read, the keys are removed but the crontab stays whole, old line included.
    const Case cases[] = {
        {"settings lock out of reach", true, keys, false, "",
         {"File to remove the line [usbbkpshares]!! szFile=[/etc/vexainfo.conf],  vexaerr=[0x",
          "File to remove the line [usbbkpid]!! szFile=[/etc/vexainfo.conf],  vexaerr=[0x",
          "File to remove the line [usbbkpresult]!! szFile=[/etc/vexainfo.conf],  vexaerr=[0x"},
         converted_job("public", "20090315142530-1", "2009/03/15 14:25", "1"), false, kMovedCrontab},
        {"shares cannot be listed", true, usb_keys("", "", ""), false, "",
         {"Fail to enum local shares!! vexaerr=[0x0400]"}, converted_job("", "", "", ""), false, kMovedCrontab},
        {"new schedule cannot be stored", false, keys, true, padding + kOldCrontab,
         {"VEXAScheduleSet() failed!! szCmd=[/usr/vexa/bin/vexalocalbkp -a \"MyBackupSet\"], errno=[0x"},
         converted_job("public", "20090315142530-1", "2009/03/15 14:25", "1"), true, padding + kOldCrontab},
        {"old line is no schedule", false, keys, false,
         std::string(kCrontabHead) + "@reboot\troot\t/usr/vexa/bin/vexausbbkp\n",
         {"Failed to get backup schedule. szCmd=[/usr/vexa/bin/vexausbbkp] errno=[0x"},
         converted_job("public", "20090315142530-1", "2009/03/15 14:25", "1"), true,
         std::string(kCrontabHead) + "@reboot\troot\t/usr/vexa/bin/vexausbbkp\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_backup_root();
        root->write(kVexaInfo, std::string(kOldVexaInfo) + c.keys);
        if (!c.crontab.empty()) root->write(SZF_CRONTAB, c.crontab);
        if (c.locks_blocked) block_locks();
        bool converted = true;
        if (c.limited) {
            // Eight bytes of growth are too few for the crontab with its new line, so only that
            // write fails.
            const FileSizeLimit limit(root->read(SZF_CRONTAB).size() + 8);
            converted = preflash::ConvertUsbBackupSet();
        } else {
            converted = preflash::ConvertUsbBackupSet();
        }
        // Each row reports failure even though the set was written.
        EXPECT_FALSE(converted);
        for (const std::string& message : c.messages) EXPECT_TRUE(logged(message)) << message << "\n" << root->syslog();
        EXPECT_EQ(locals(), std::vector<Local>{c.set});
        EXPECT_EQ(root->read(kVexaInfo), c.keys_removed ? kOldVexaInfo : std::string(kOldVexaInfo) + c.keys);
        EXPECT_EQ(root->read(SZF_CRONTAB), c.crontab_after);
    }
}

}  // namespace
