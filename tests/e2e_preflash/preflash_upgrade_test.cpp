// Whole upgrades of appliances that vexa-sim lays out on either side of each
// build that changed the form of a setting: every setting an older build
// keeps in its old form is converted before the flash is written, exactly,
// a newer build's form is left alone, and nothing else of those files moves.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "run_program.hpp"
#include "temp_root.hpp"

namespace {

namespace fs = std::filesystem;
using vexa::test::run_program;
using vexa::test::TempRoot;

constexpr const char* kVexaInfo = "/etc/vexainfo.conf";
constexpr const char* kRsyncdConf = "/etc/rsyncd.conf";
constexpr const char* kSecrets = "/etc/rsyncd.secrets";
constexpr const char* kGroup = "/etc/group";
constexpr const char* kCrontab = "/etc/crontab";
constexpr const char* kLocalSets = "/etc/vexalocalbkp.conf";
constexpr const char* kNetSets = "/etc/vexanetbkp.conf";
// Stands for the listing of the folders remote units back up into.
constexpr const char* kNetBackup = "/volume1/NetBackup";
constexpr const char* kSettingFiles[] = {kVexaInfo, kRsyncdConf, kSecrets, kGroup,
                                         kCrontab,  kLocalSets,  kNetSets, kNetBackup};

constexpr const char* kNoFile = "(no file)";

// The mail service groups that every upgrade from below build 776 adds on
// top of the group file, after the flash write.
constexpr const char* kMailGroups = "dovecot:x:143:dovecot\nmaildrop:x:126:\npostfix:x:125:postfix\n";

// The conversions before the flash write.
enum Conversion : unsigned {
    kNoChroot = 1u << 0,       // the backup server runs without chroot
    kBase64Secrets = 1u << 1,  // its secrets in base64
    kSmmspAdmin = 1u << 2,     // "admin" in the mail submission group
    kFtpPorts = 1u << 3,       // at most 128 passive FTP ports
    kUsbJob = 1u << 4,         // the USB backup job becomes a local backup set
    kNetBackupSets = 1u << 5,  // network sets back up their own share, configuration backups in "@app"
    kCodePages = 1u << 6,      // code pages become language codes
};

// One change a conversion makes to a file: old_text becomes new_text. An
// appliance of a build that needs no conversion has no old_text, and, where
// the conversion gives the form that build writes itself, has new_text.
struct Edit {
    Conversion conversion;
    const char* file;
    std::string old_text;
    std::string new_text;
    bool newer_builds_have_it = true;
};

const std::string kUsbJobLine = "30\t2-22/4\t*\t*\t1,3,5\troot\t/usr/vexa/bin/vexausbbkp\n";
const std::string kWeeklyJobLine = "0\t2\t*\t*\t0\troot\t/usr/vexa/bin/vexanetbkp -a \"Weekly Homes\"\n";
const std::string kLocalJobLine = "30\t2-22/4\t*\t*\t1,3,5\troot\t/usr/vexa/bin/vexalocalbkp -a \"MyBackupSet\"\n";
const std::string kConfigBackupEntry = " 644 configuration backup of DiskDock Branch\n";

const std::vector<Edit> kEdits = {
    {kNoChroot, kRsyncdConf, "lock file = /var/run/rsyncd.lock\nauth users",
     "lock file = /var/run/rsyncd.lock\nuse chroot = no\nauth users"},
    // Encoded with the zero byte that ends the secret, as the system always has.
    {kBase64Secrets, kSecrets, "|Sesame1\n", "|U2VzYW1lMQA=\n", false},
    // An empty member list keeps its place before the comma.
    {kSmmspAdmin, kGroup, "\nsmmsp:x:25:\n", "\nsmmsp:x:25:,admin\n", false},
    {kFtpPorts, kVexaInfo, "ftphighport=\"56559\"\n", "ftphighport=\"55663\"\n"},
    {kUsbJob, kVexaInfo,
     "usbbkpshares=\"office,public\"\nusbbkpid=\"20080315223045-0011321A0B0C\"\nusbbkpresult=\"1\"\n", ""},
    // The new job's line goes at the end.
    {kUsbJob, kCrontab, kUsbJobLine + kWeeklyJobLine, kWeeklyJobLine + kLocalJobLine},
    {kUsbJob, kLocalSets, kNoFile,
     "\n[MyBackupSet]\n\tincrbkp=\"0\"\n\tlast_bkp_time=\"2008/03/15 22:30\"\n"
     "\tdest_id=\"20080315223045-0011321A0B0C\"\n\tlast_bkp_result=\"1\"\n\tdest_type=\"usbbkp\"\n"
     "\tbkp_shares=\"office,public\"\n\tbkp_apps=\"\"\n\tdest_share=\"usbbackup\"\n"},
    {kNetBackupSets, kNetSets, "\tbkp_shares=\"office,public\"\n", "\tbkp_shares=\"Daily Office\"\n"},
    {kNetBackupSets, kNetSets, "\tbkp_shares=\"homes\"\n", "\tbkp_shares=\"Weekly Homes\"\n"},
    {kNetBackupSets, kNetBackup, "DiskDock Branch/configbackup.dss" + kConfigBackupEntry,
     "DiskDock Branch/@app 777\nDiskDock Branch/@app/configbackup.dss" + kConfigBackupEntry},
    // The language step after the flash write sets "codepage" to its default
    // on devices of this region: "enu", what 850 becomes here as well.
    {kCodePages, kVexaInfo, "codepage=\"850\"\n", "codepage=\"enu\"\n"},
    {kCodePages, kVexaInfo, "codepage_mediaservice=\"850\"\n", "codepage_mediaservice=\"enu\"\n"},
    {kCodePages, kVexaInfo, "codepage_apple=\"10000\"\n", ""},
};

// Every path below folder, in order, with its mode ("link" for a link) and
// a file's content.
std::string listing(const std::string& folder) {
    std::map<std::string, std::string> entries;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::end(it); it.increment(error)) {
        struct stat status {};
        if (lstat(it->path().c_str(), &status) != 0) continue;
        char mode[8];
        std::snprintf(mode, sizeof mode, "%o", status.st_mode & 07777);
        std::string& text = entries[fs::relative(it->path(), folder).string()];
        text = S_ISLNK(status.st_mode) ? "link" : mode;
        if (S_ISREG(status.st_mode)) text += " " + TempRoot::slurp(it->path().string());
    }
    std::string text;
    for (const auto& [path, entry] : entries) text += path + " " + entry + (entry.ends_with('\n') ? "" : "\n");
    return text;
}

// A setting file as the comparison sees it: its content, and its mode and
// owner apart.
struct Setting {
    std::string content;
    std::string meta;
    bool operator==(const Setting&) const = default;
};

void PrintTo(const Setting& setting, std::ostream* out) { *out << "[" << setting.meta << "]\n" << setting.content; }

std::string owner(uid_t uid, gid_t gid) { return std::to_string(uid) + ":" + std::to_string(gid); }

class PreFlashUpgrade : public testing::Test {
protected:
    // An appliance of build with a backup server password, and a patch for
    // build 950.
    void lay_out(int build) {
        root.reset();  // its end clears the variables that name the new one
        root = std::make_unique<TempRoot>();
        ASSERT_EQ(run_program(VEXA_SIM_PATH, {"vexa-sim", "create", root->dir(), "--board", "standard", "--build",
                                              std::to_string(build), "--password", "admin=Sesame1"})
                      .exit_code,
                  0);
        ASSERT_EQ(run_program(VEXA_SIM_PATH, {"vexa-sim", "patch", root->dir(), "--build", "950"}).exit_code, 0);
    }

    void upgrade() const {
        const std::string program = root->path("/volume1/upd@te/updater");
        ASSERT_EQ(run_program(program, {program}).exit_code, 0) << root->syslog();
        EXPECT_EQ(root->read("/tmp/update.progress"), "R:0:        ");
        const std::string image = root->read("/volume1/upd@te/zImage");
        EXPECT_EQ(root->read("/dev/mtd1").substr(0, image.size()), image);
    }

    std::map<std::string, Setting> settings() const {
        std::map<std::string, Setting> files;
        for (const char* file : kSettingFiles) {
            const std::string path = root->path(file);
            struct stat status {};
            if (file == std::string(kNetBackup)) {
                files[file] = {listing(path), ""};
            } else if (lstat(path.c_str(), &status) != 0) {
                files[file] = {kNoFile, ""};
            } else {
                char mode[8];
                std::snprintf(mode, sizeof mode, "%o", status.st_mode & 07777);
                files[file] = {root->read(file), std::string(mode) + " " + owner(status.st_uid, status.st_gid)};
            }
        }
        return files;
    }

    // Lines of the system log that report a failure.
    std::vector<std::string> failures() const {
        std::vector<std::string> lines;
        const std::string log = root->syslog();
        for (size_t start = 0; start < log.size();) {
            const size_t end = std::min(log.find('\n', start), log.size());
            std::string line = log.substr(start, end - start);
            std::transform(line.begin(), line.end(), line.begin(), [](unsigned char c) { return std::tolower(c); });
            if (line.find("fail") != std::string::npos) lines.push_back(log.substr(start, end - start));
            start = end + 1;
        }
        return lines;
    }

    std::unique_ptr<TempRoot> root;
};

// The settings files after the run: the edits of the conversions, the mail
// groups, and the modes the conversions give the files they write.
std::map<std::string, Setting> expected_after(std::map<std::string, Setting> files, unsigned conversions,
                                              int build) {
    const std::string runner = owner(geteuid(), getegid());
    for (const Edit& edit : kEdits) {
        if (!(conversions & edit.conversion)) continue;
        std::string& content = files[edit.file].content;
        const size_t at = content.find(edit.old_text);
        if (at == std::string::npos) {
            ADD_FAILURE() << edit.file << " has no [" << edit.old_text << "] to convert:\n" << content;
            continue;
        }
        content.replace(at, edit.old_text.size(), edit.new_text);
    }
    if (conversions & kNoChroot) files[kRsyncdConf].meta = "644 " + runner;
    // Only the daemon's group may read the secrets; a run that cannot give
    // them that group leaves them readable by their owner alone.
    if (conversions & kBase64Secrets) files[kSecrets].meta = geteuid() == 0 ? "640 0:25" : "600 " + runner;
    if (conversions & kUsbJob) files[kLocalSets].meta = "644 " + runner;
    if (build < 776) files[kGroup].content = kMailGroups + files[kGroup].content;
    return files;
}

TEST_F(PreFlashUpgrade, OlderBuildsConvertTheirSettingsAndNewerOnesKeepThem) {
    constexpr unsigned kAll =
        kNoChroot | kBase64Secrets | kSmmspAdmin | kFtpPorts | kUsbJob | kNetBackupSets | kCodePages;
    struct Row {
        int build;
        unsigned conversions;
    };
    const Row rows[] = {
        {483, kAll},
        {484, kAll & ~kNoChroot},
        {552, kBase64Secrets | kSmmspAdmin | kFtpPorts | kUsbJob | kNetBackupSets | kCodePages},
        {553, kSmmspAdmin | kFtpPorts | kUsbJob | kNetBackupSets | kCodePages},
        {555, kSmmspAdmin | kFtpPorts | kUsbJob | kNetBackupSets | kCodePages},
        {556, kFtpPorts | kUsbJob | kNetBackupSets | kCodePages},
        {659, kFtpPorts | kUsbJob | kNetBackupSets | kCodePages},
        {660, kUsbJob | kNetBackupSets | kCodePages},
        {681, kUsbJob | kNetBackupSets | kCodePages},
        {682, kNetBackupSets | kCodePages},
        {770, kNetBackupSets | kCodePages},
        {771, kCodePages},
        {807, kCodePages},
        {808, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "build " << row.build);
        ASSERT_NO_FATAL_FAILURE(lay_out(row.build));
        const std::map<std::string, Setting> before = settings();
        // The appliance keeps every setting in the form of its build.
        for (const Edit& edit : kEdits) {
            if (row.conversions & edit.conversion) continue;
            const std::string& content = before.at(edit.file).content;
            EXPECT_EQ(content.find(edit.old_text), std::string::npos) << edit.file << " is in the old form";
            if (edit.newer_builds_have_it) {
                EXPECT_NE(content.find(edit.new_text), std::string::npos) << edit.file << " is not in the new form";
            }
        }
        ASSERT_NO_FATAL_FAILURE(upgrade());
        const std::map<std::string, Setting> after = settings();
        const std::map<std::string, Setting> expected = expected_after(before, row.conversions, row.build);
        for (const char* file : kSettingFiles) EXPECT_EQ(after.at(file), expected.at(file)) << file;
        EXPECT_EQ(failures(), std::vector<std::string>{});
        EXPECT_EQ(root->syslog().find("Sesame1"), std::string::npos) << "a password reached the log";
    }
}

// Remote units name their folders as they like: whatever the name, the
// configuration backup moves into the folder's "@app", and no shell ever
// sees the name.
TEST_F(PreFlashUpgrade, ConfigurationBackupsMoveWhateverTheFolderIsCalled) {
    ASSERT_NO_FATAL_FAILURE(lay_out(770));
    // A shell would make the file "pwned" in the run's folder.
    const std::vector<std::string> folders = {"$(touch pwned)", "a;touch pwned 'b\"c", "tab\tand\\"};
    for (const std::string& folder : folders)
        root->write(std::string(kNetBackup) + "/" + folder + "/configbackup.dss", "backup of " + folder);
    ASSERT_NO_FATAL_FAILURE(upgrade());
    for (const std::string& folder : folders) {
        SCOPED_TRACE(folder);
        const std::string moved = std::string(kNetBackup) + "/" + folder + "/@app/configbackup.dss";
        EXPECT_EQ(root->read(moved), "backup of " + folder);
        EXPECT_FALSE(root->exists(std::string(kNetBackup) + "/" + folder + "/configbackup.dss"));
    }
    for (const auto& entry : fs::recursive_directory_iterator(root->dir()))
        EXPECT_NE(entry.path().filename(), "pwned") << entry.path();
    EXPECT_EQ(failures(), std::vector<std::string>{});
}

}  // namespace
