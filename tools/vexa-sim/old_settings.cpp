// vexa-sim create: the settings whose form changed with the firmware's build.
// An appliance keeps each in the form of the build it runs, so that an
// upgrade from it meets what the conversions before the flash write expect,
// and an appliance of a newer build has them in the form they convert to.
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "sim.hpp"
#include "vexa/vexa.h"

namespace fs = std::filesystem;

namespace sim {

namespace {

// The first build that keeps each setting in its present form.
constexpr int kNoChrootBuild = 484;       // the backup server runs without chroot, its files protected
constexpr int kBase64SecretsBuild = 553;  // backup server secrets in base64
constexpr int kSmmspAdminBuild = 556;     // "admin" in the mail submission group
constexpr int kNarrowFtpBuild = 660;      // at most 128 passive FTP ports
constexpr int kLocalSetsBuild = 682;      // local backup sets in place of the single USB job
constexpr int kNetSharesBuild = 771;      // network sets back up the share of their name
constexpr int kLanguageCodesBuild = 808;  // code pages kept as language codes

constexpr const char* kUsbJobId = "20080315223045-0011321A0B0C";
constexpr const char* kUsbJobShares = "office,public";
constexpr const char* kUsbJobResult = "1";
constexpr const char* kUsbJobSchedule = "30\t2-22/4\t*\t*\t1,3,5\troot\t";

constexpr const char* kNetBackupFolder = "/volume1/NetBackup";
constexpr const char* kRemoteUnit = "/DiskDock Branch";
constexpr const char* kConfigBackup = "/configbackup.dss";

// The crontab in the schedule line form, the jobs of the two network sets
// and the USB job, which builds from 682 keep as the local set's job. The
// conversion appends that job's new line at the end.
std::string crontab(int build) {
    std::string text =
        "#minute\thour\tmday\tmonth\twday\twho\tcommand\n"
        "0\t1\t*\t*\t*\troot\t/usr/vexa/bin/vexanetbkp -a \"Daily Office\"\n";
    const std::string weekly = "0\t2\t*\t*\t0\troot\t/usr/vexa/bin/vexanetbkp -a \"Weekly Homes\"\n";
    if (build < kLocalSetsBuild) return text + kUsbJobSchedule + "/usr/vexa/bin/vexausbbkp\n" + weekly;
    return text + weekly + kUsbJobSchedule + "/usr/vexa/bin/vexalocalbkp -a \"MyBackupSet\"\n";
}

// The USB job of the older builds as the local set "MyBackupSet".
bool write_local_set() {
    std::string name = "MyBackupSet", id = kUsbJobId, share = "usbbackup", shares = kUsbJobShares, apps,
                time = "2008/03/15 22:30", result = kUsbJobResult;
    const LOCALBKP_CONF set{.destType = LOCALBKP_DEST_USBBKP,
                            .incrBkp = 0,
                            .szName = name.data(),
                            .szDestId = id.data(),
                            .szDestShare = share.data(),
                            .szBkpShares = shares.data(),
                            .szBkpApps = apps.data(),
                            .szLastBkpTime = time.data(),
                            .szLastBkpResult = result.data()};
    return VEXALocalBkpConfSetOne(nullptr, &set) == 0;
}

struct NetSet {
    const char* name;
    const char* server;
    const char* ip;
    const char* last_time;
    const char* old_shares;  // what builds up to 770 back up
    int status, ssh, incremental;
};

constexpr NetSet kNetSets[] = {
    {"Daily Office", "branch-dock", "192.168.1.20", "2008/03/14 01:00", "office,public", 0, 0, 1},
    {"Weekly Homes", "backup.example.org", "203.0.113.7", "2008/03/09 02:00", "homes", 1, 1, 0},
};

// Builds up to 770 name the shares a network set backs up; later ones back
// up the share named after the set.
bool write_net_sets(int build) {
    for (const NetSet& entry : kNetSets) {
        std::string name = entry.name, server = entry.server, ip = entry.ip, user = "root", pass = "U2VjcmV0MQA=",
                    time = entry.last_time, module = "NetBackup", pass2, apps;
        std::string shares = build < kNetSharesBuild ? entry.old_shares : entry.name;
        const NETBKP_CONF set{.lastBkpStatus = entry.status,
                              .ssh = entry.ssh,
                              .blockBkp = 0,
                              .incrBkp = entry.incremental,
                              .serverType = 1,
                              .szName = name.data(),
                              .szServer = server.data(),
                              .szServerIP = ip.data(),
                              .szAuthUser = user.data(),
                              .szServerPass = pass.data(),
                              .szLastBkpTime = time.data(),
                              .szModule = module.data(),
                              .szServerPass2 = pass2.data(),
                              .szBkpShares = shares.data(),
                              .szBkpApps = apps.data()};
        if (VEXANetBkpConfSetOne(nullptr, &set) != 0) return false;
    }
    return true;
}

// The folder a remote unit backs up into on this appliance, with its
// configuration backup: builds from 771 keep that in the folder's "@app".
// A second unit left no configuration backup.
void lay_out_netbackup(const std::string& dir, int build) {
    const std::string folder = dir + kNetBackupFolder;
    std::error_code ignored;
    fs::remove_all(folder + kRemoteUnit, ignored);
    std::string config = std::string(kNetBackupFolder) + kRemoteUnit;
    if (build >= kNetSharesBuild) {
        fs::create_directories(dir + config + "/@app");
        fs::permissions(dir + config + "/@app", fs::perms::all, ignored);
        config += "/@app";
    }
    write_file(dir, config + kConfigBackup, "configuration backup of DiskDock Branch\n");
    write_file(dir, std::string(kNetBackupFolder) + "/Laptop/documents/notes.txt", "notes\n");
    // The appliance reaches the folder through the services tree.
    fs::create_directories(dir + "/var/services");
    fs::remove(dir + "/var/services/NetBackup", ignored);
    fs::create_symlink("../../volume1/NetBackup", dir + "/var/services/NetBackup");
}

}  // namespace

bool set_build_settings(int build) {
    const bool old_codes = build < kLanguageCodesBuild;
    std::vector<std::pair<const char*, std::string>> keys = {
        {"ftplowport", "55536"},
        {"ftphighport", build < kNarrowFtpBuild ? "56559" : "55663"},
        {"codepage", old_codes ? "850" : "enu"},
        {"codepage_mediaservice", old_codes ? "850" : "enu"},
    };
    if (old_codes) keys.emplace_back("codepage_apple", "10000");
    if (build < kLocalSetsBuild) {
        keys.emplace_back("usbbkpshares", kUsbJobShares);
        keys.emplace_back("usbbkpid", kUsbJobId);
        keys.emplace_back("usbbkpresult", kUsbJobResult);
    }
    for (const auto& [key, value] : keys) {
        if (VLIBFileSetKeyValue(SZF_VEXA_INFO, key, value.c_str(), SZ_KV_LINE_FORMAT) != 1) return false;
    }
    return true;
}

std::vector<std::string> smmsp_members(int build) {
    if (build < kSmmspAdminBuild) return {};
    return {"admin"};
}

RsyncdForm rsyncd_form(int build) {
    RsyncdForm form{"uid = root\ngid = root\npid file = /var/run/rsyncd.pid\nlock file = /var/run/rsyncd.lock\n",
                    0644, RSYNCD_SECRETS_MODE, true};
    if (build < kNoChrootBuild) {
        form.conf_mode = 0600;
        form.secrets_mode = 0644;
        form.secrets_daemon_group = false;
    } else {
        form.conf += "use chroot = no\n";
    }
    form.conf += "auth users = root\nsecrets file = /etc/rsyncd.secrets\n[NetBackup]\n\tpath = /volume1/NetBackup\n";
    return form;
}

std::optional<std::string> rsync_secret(int build, const std::string& password) {
    if (build < kBase64SecretsBuild) return password;
    std::string scrambled(password.size() + 1, '\0');
    if (VEXAStrCrypt(password.c_str(), scrambled.data(), static_cast<int>(scrambled.size())) != 0)
        return std::nullopt;
    const char* base64 =
        SzBase64EncodeOneLine(reinterpret_cast<const unsigned char*>(scrambled.data()), password.size());
    if (base64 == nullptr) return std::nullopt;
    return std::string(base64);
}

bool lay_out_backup_jobs(const std::string& dir, int build) {
    std::error_code ignored;
    fs::remove(dir + SZF_LOCALBKP_CONF, ignored);
    fs::remove(dir + SZF_NETBKP_CONF, ignored);
    write_file(dir, SZF_CRONTAB, crontab(build));
    lay_out_netbackup(dir, build);
    if (build >= kLocalSetsBuild && !write_local_set()) return false;
    return write_net_sets(build);
}

}  // namespace sim
