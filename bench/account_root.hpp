// What the account benchmarks share: a simulated appliance in use with many
// accounts, groups and shares (laid out by vexa-sim, its account files then
// written at the size asked), a count of the rewrites of smb.conf seen from
// outside, and timing helpers.
#ifndef VEXA_BENCH_ACCOUNT_ROOT_HPP
#define VEXA_BENCH_ACCOUNT_ROOT_HPP

#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The fastest of the rounds: on a shared machine whatever else runs only
// ever adds to a time.
inline double fastest(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

// Runs a program from an argument vector, its output discarded; its exit code.
inline int run(const std::vector<std::string>& args) {
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(126);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Size {
    int users;
    int shares;
};

inline std::string user_name(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "user%04d", i);
    return name;
}

inline std::string share_name(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "share%03d", i);
    return name;
}

// Ordinary accounts take uids from here on; below are admin (1024) and guest.
constexpr int kFirstUid = 1027;
// Each team group holds this many users; there is one team per ten shares.
constexpr int kTeamSize = 10;

// The accounts of an appliance of the given size:
// - users user0000 ... with a password, an SMB hash and a mail address each;
//   every one of them a member of "staff", one team group of ten users per
//   ten shares;
// - a user-made account and group "ftp", which the FTP accounts step of the
//   migration copies aside;
// - shares share000 ... each reading to four users, writing to four users
//   and a team, refusing one user: lists of a constant length, so that the
//   work grows with the number of accounts and shares, not their product;
// - extra_users (uid from kFirstUid + users on) listed in the read and write
//   lists of the shares whose numbers the caller's predicate accepts.
struct ExtraUser {
    std::string name;
    bool in_every_share;
};

inline void write_file(const std::string& root, const std::string& system_path, const std::string& text,
                       std::filesystem::perms perms = std::filesystem::perms::unknown) {
    const std::string file = root + system_path;
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    std::ofstream(file, std::ios::trunc) << text;
    if (perms != std::filesystem::perms::unknown) std::filesystem::permissions(file, perms);
}

inline void write_accounts(const std::string& root, const Size& size, const std::vector<ExtraUser>& extra = {}) {
    const auto owner_only = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
    constexpr const char* kHash = "E52CAC67419A9A224A3B108F3FA6CB6D:8846F7EAEE8FB117AD06BDD830B7586C";
    std::string passwd = "root:x:0:0:root:/root:/bin/sh\n"
                         "admin:x:1024:100:System default user:/var/services/homes/admin:/bin/sh\n"
                         "guest:x:1025:100:Guest:/nonexist:/bin/sh\n"
                         "ftp:x:1026:100:made by the user:/var/services/homes/ftp:/bin/sh\n";
    std::string shadow = "root:*:10933:0:99999:7:::\nadmin:$1$ab$adminhash:10933:0:99999:7:::\n"
                         "guest::10933:0:99999:7:::\nftp:$1$ab$ftphash:10933:0:99999:7:::\n";
    std::string smbpasswd = std::string("admin:1024:") + kHash + ":[U          ]:LCT-00000000:\nftp:1026:" + kHash +
                            ":[U          ]:LCT-00000000:\n";
    std::string mail;
    std::string staff = "nobody";
    std::vector<std::string> names;
    for (int i = 0; i < size.users; ++i) names.push_back(user_name(i));
    for (const ExtraUser& user : extra) names.push_back(user.name);
    int uid = kFirstUid;
    for (const std::string& name : names) {
        staff += "," + name;
        const std::string id = std::to_string(uid++);
        passwd += name + ":x:" + id + ":100:" + name + ":/var/services/homes/" + name + ":/bin/sh\n";
        shadow += name + ":$1$ab$hash" + id + ":15000:0:99999:7:::\n";
        smbpasswd += name + ":" + id + ":" + kHash + ":[U          ]:LCT-00000000:\n";
        mail += name + "=\"" + name + "@example.com\"\n";
    }
    write_file(root, "/etc/passwd", passwd);
    write_file(root, "/etc/shadow", shadow, owner_only);
    write_file(root, "/usr/vexa/etc/private/smbpasswd", smbpasswd, owner_only);
    write_file(root, "/etc/vexauser.conf",
               "#$_@UID__INDEX@_$" + std::to_string(uid - 1) +
                   "$\n# record user misc, format \"user_name:user_privilege:user_mail\"\n");
    write_file(root, "/etc/mail", mail);

    const int teams = std::max(1, size.shares / 10);
    std::string group = "#$_@GID__INDEX@_$" + std::to_string(65537 + teams) +
                        "$\nroot:x:0:\nsmmsp:x:25:admin\nusers:x:100:\nadministrators:x:101:admin\n"
                        "ftp:x:65537:nobody,ftp,nobody\nstaff:x:65536:" + staff + ",nobody\n";
    std::string group_desc = "staff:Staff of the office\n";
    for (int t = 0; t < teams; ++t) {
        std::string members = "nobody";
        for (int k = 0; k < kTeamSize; ++k) members += "," + user_name((t * kTeamSize + k) % size.users);
        group += "team" + std::to_string(t) + ":x:" + std::to_string(65538 + t) + ":" + members + ",nobody\n";
    }
    write_file(root, "/etc/group", group);
    write_file(root, "/etc/group_desc", group_desc);

    std::string conf = "[global]\n\tworkgroup=WORKGROUP\n\tsecurity=user\n\tserver string=DiskDock\n"
                       "[home]\n\tcomment=\"user home\"\n\tbrowseable=no\n"
                       "[printers]\n\tpath=/var/spool/samba\n\tprintable=yes\n";
    for (int s = 0; s < size.shares; ++s) {
        std::string read;
        std::string write = "@team" + std::to_string(s % teams);
        for (int k = 0; k < 4; ++k) {
            read += (k ? "," : "") + user_name((s * 8 + k) % size.users);
            write += "," + user_name((s * 8 + 4 + k) % size.users);
        }
        for (const ExtraUser& user : extra) {
            if (!user.in_every_share) continue;
            read += "," + user.name;
            write += "," + user.name;
        }
        conf += "[" + share_name(s) + "]\n\tinvalid users=nobody," + user_name((s * 8 + 3) % size.users) +
                ",nobody\n\tcomment=\"share " + std::to_string(s) + "\"\n\tpath=/volume1/" + share_name(s) +
                "\n\tguest ok=no\n\tbrowseable=yes\n\tftp write only=no\n\tread list=nobody," + read +
                ",nobody\n\twrite list=nobody," + write + ",nobody\n\twriteable=no\n";
    }
    write_file(root, "/usr/vexa/etc/smb.conf", conf);
}

// A fresh appliance under a new temporary folder, VEXA_ROOT and VEXA_SYSLOG
// pointing at it; removed with the object.
class Root {
public:
    explicit Root(const Size& size, const std::vector<ExtraUser>& extra = {}) {
        char pattern[] = "/tmp/vexa-bench-accounts-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return;
        dir_ = pattern;
        if (run({VEXA_SIM_BUILT, "create", dir_ + "/root", "--board", "standard", "--build", "900"}) != 0) return;
        dir_ += "/root";
        setenv("VEXA_ROOT", dir_.c_str(), 1);
        setenv("VEXA_SYSLOG", (dir_ + "/syslog.txt").c_str(), 1);
        write_accounts(dir_, size, extra);
        ready_ = true;
    }
    ~Root() {
        if (dir_.empty()) return;
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(dir_).parent_path(), ignored);
    }
    Root(const Root&) = delete;
    Root& operator=(const Root&) = delete;

    bool ready() const { return ready_; }
    const std::string& dir() const { return dir_; }

    // Why a step failed: the end of the appliance's system log, on stderr.
    void show_log() const {
        std::ifstream in(dir_ + "/syslog.txt");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        const size_t from = lines.size() > 20 ? lines.size() - 20 : 0;
        for (size_t i = from; i < lines.size(); ++i) std::fprintf(stderr, "  %s\n", lines[i].c_str());
    }

private:
    std::string dir_;
    bool ready_ = false;
};

// Counts the times smb.conf is put in place or written in its folder.
class SmbConfWrites {
public:
    explicit SmbConfWrites(const std::string& root) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0) inotify_add_watch(fd_, (root + "/usr/vexa/etc").c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
    }
    ~SmbConfWrites() {
        if (fd_ >= 0) close(fd_);
    }
    SmbConfWrites(const SmbConfWrites&) = delete;
    SmbConfWrites& operator=(const SmbConfWrites&) = delete;

    // The writes since the last call; -1 when nothing could be watched.
    int count() {
        if (fd_ < 0) return -1;
        int writes = 0;
        alignas(inotify_event) char buffer[64 * (sizeof(inotify_event) + NAME_MAX + 1)];
        for (ssize_t got; (got = read(fd_, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && std::string_view(event->name) == "smb.conf") ++writes;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return writes;
    }

private:
    int fd_;
};

}  // namespace bench

#endif
