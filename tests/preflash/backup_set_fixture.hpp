// Old firmware's backup settings beside the others of the pre-flash fixture:
// the factory share count, the shares, a crontab with the USB backup job, and
// the sets as the library reads them back.
#ifndef VEXA_TESTS_PREFLASH_BACKUP_SET_FIXTURE_HPP
#define VEXA_TESTS_PREFLASH_BACKUP_SET_FIXTURE_HPP

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../bkpset/bkpset_fixture.hpp"
#include "preflash_fixture.hpp"
#include "vexa/bkpset.h"
#include "vexa/schedule.h"
#include "vexa/share.h"

namespace vexa::test {

inline constexpr const char* kDefaults = "/etc.defaults/vexainfo.conf";
inline constexpr const char* kNetBackupDir = "/var/services/NetBackup";

inline constexpr const char* kOldDefaults = "unique=\"standard\"\nmaxshares=\"256\"\nsupportraid=\"no\"\n";
inline constexpr const char* kSmbConf =
    "[global]\n\tworkgroup=WG\n\tsecurity=user\n"
    "[public]\n\tpath=/volume1/public\n\tguest ok=yes\n\twriteable=yes\n"
    "[usbshare1]\n\tpath=/volumeUSB1/usbshare\n\tguest ok=yes\n\twriteable=yes\n"
    "[Photo]\n\tpath=/volume1/Photo\n\tguest ok=no\n\twriteable=no\n"
    "[usbbackup]\n\tpath=/volumeUSB1/usbbackup\n\tguest ok=yes\n\twriteable=yes\n"
    "[music]\n\tpath=/volume1/music\n\tguest ok=yes\n\twriteable=no\n"
    "[satabackup]\n\tpath=/volumeSATA/satabackup\n\tguest ok=yes\n\twriteable=yes\n";
// The ordinary shares above, joined in the order the share store keeps.
inline constexpr const char* kLocalShares = "music,Photo,public";

inline constexpr const char* kCrontabHead =
    "# system crontab\n"
    "0\t0\t*\t*\t*\troot\t/usr/vexa/bin/vexalogrotate\n";
inline constexpr const char* kUsbJobLine = "15\t8-20/4\t*\t*\t1,3\troot\t/usr/vexa/bin/vexausbbkp\n";
inline constexpr const char* kCrontabTail = "30\t3\t*\t*\t*\troot\t/usr/vexa/bin/vexacheck\n";
inline constexpr const char* kMovedJobLine =
    "15\t8-20/4\t*\t*\t1,3\troot\t/usr/vexa/bin/vexalocalbkp -a \"MyBackupSet\"\n";

// The USB job as old firmware keeps it in vexainfo.
inline std::string usb_keys(const std::string& shares, const std::string& id, const std::string& result) {
    return "usbbkpshares=\"" + shares + "\"\nusbbkpid=\"" + id + "\"\nusbbkpresult=\"" + result + "\"\n";
}

// The local set a converted USB job becomes.
inline Local converted_job(const std::string& shares, const std::string& id, const std::string& time,
                           const std::string& result) {
    return {"MyBackupSet", LOCALBKP_DEST_USBBKP, 0, id, "usbbackup", shares, "", time, result};
}

// Limits the size of the files this process writes, so that a write that
// would grow a file past it fails instead of killing the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, old_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*old_handler_)(int) = nullptr;
};

class BackupSetTest : public PreFlashTest {
protected:
    void SetUp() override {
        PreFlashTest::SetUp();
        lay_out_backup_settings();
    }

    // A new root with every old setting, for the next row of a table.
    void fresh_backup_root() {
        fresh_root();
        lay_out_old_settings();
        lay_out_backup_settings();
    }

    void lay_out_backup_settings() const {
        root->write(kDefaults, kOldDefaults);
        // The share store is built with the accounts the shares name.
        root->write("/etc/passwd", "root:x:0:0:root:/root:/bin/sh\n");
        root->write("/etc/shadow", "root:*:15000:0:99999:7:::\n", 0600);
        root->write("/etc/group_desc", "");
        root->write("/etc/vexauser.conf", "");
        root->write("/usr/vexa/etc/private/smbpasswd", "", 0600);
        root->write(SZF_SMB_CONF, kSmbConf);
        root->write(SZF_CRONTAB, std::string(kCrontabHead) + kUsbJobLine + kCrontabTail);
        std::filesystem::create_directories(root->path("/tmp/lock"));
    }

    // Every named lock out of reach: the lock folder is a file.
    void block_locks() const {
        std::filesystem::remove_all(root->path("/tmp/lock"));
        root->write("/tmp/lock", "");
    }

    // The content of every file the backup steps may change; "-" for none.
    std::map<std::string, std::string> backup_files() const {
        std::map<std::string, std::string> files;
        for (const char* file : {kVexaInfo, SZF_CRONTAB, SZF_LOCALBKP_CONF, SZF_NETBKP_CONF})
            files[file] = root->exists(file) ? root->read(file) : "-";
        return files;
    }

    template <class Value, class Record>
    std::vector<Value> read_sets(int type) const {
        Record** list = nullptr;
        const int count = VEXABackupConfGetAll(&list, type);
        EXPECT_GE(count, 0) << "vexaerr=" << std::hex << VLIBErrGet();
        std::vector<Value> out;
        for (int i = 0; i < count; ++i) out.push_back(value(*list[i]));
        VEXABackupConfFreeAll(list, count, type);
        return out;
    }
    std::vector<Local> locals() const { return read_sets<Local, LOCALBKP_CONF>(BACKUP_TYPE_LOCALBKP); }
    std::vector<Net> nets() const { return read_sets<Net, NETBKP_CONF>(BACKUP_TYPE_NETBKP); }

    // Lines logged at the error priority.
    std::vector<std::string> errors() const {
        std::vector<std::string> lines;
        const std::string log = root->syslog();
        for (size_t start = 0; start < log.size();) {
            const size_t end = log.find('\n', start);
            const std::string line = log.substr(start, end - start);
            if (line.starts_with("3 ")) lines.push_back(line);
            if (end == std::string::npos) break;
            start = end + 1;
        }
        return lines;
    }
};

}  // namespace vexa::test

#endif
