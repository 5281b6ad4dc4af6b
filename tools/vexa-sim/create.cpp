// vexa-sim create: a simulated appliance that an upgrade can run on.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim.hpp"
#include "vexa/platform/flash_layout.hpp"

namespace fs = std::filesystem;

namespace sim {

namespace {

// Machine programs the run uses for real on a simulated appliance.
constexpr const char* kRealPrograms[] = {"dd", "rm", "mkdir", "mv", "cp", "touch", "grep", "find", "chmod"};

// Programs that must not really run: each records its arguments.
struct StandIn {
    const char* path;
    const char* output;  // what it prints
};
constexpr StandIn kStandIns[] = {
    {"/bin/mount", ""},
    {"/bin/su", ""},
    {"/sbin/sfdisk", "/dev/hda1 63 8000063 8000000 83 Linux\n"},
    {"/usr/vexa/pgsql/bin/psql", ""},
    {"/usr/vexa/pgsql/bin/pg_dump", ""},
    {"/usr/vexa/pgsql/bin/dropdb", ""},
    {"/usr/vexa/bin/vexaindex", ""},
    {"/usr/vexa/bin/vexalogset1", ""},
    {"/usr/vexa/etc/rc.d/S20pgsql.sh", ""},
    {"/usr/vexa/etc/rc.d/S84rsyncd.sh", ""},
};

std::string machine_program(const char* name) {
    for (const char* dir : {"/bin/", "/usr/bin/", "/sbin/", "/usr/sbin/"}) {
        const std::string candidate = std::string(dir) + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

// The stand-in finds the root from its own path: as many ".." as the path has folders.
std::string stand_in_script(const StandIn& stand_in) {
    const std::string path = stand_in.path;
    std::string up;
    for (std::size_t i = 1; i < path.rfind('/'); ++i)
        if (path[i] == '/') up += "/..";
    std::ostringstream script;
    script << "#!/bin/sh\n"
           << "# Stand-in of a simulated appliance: records how it was called.\n"
           << "root=$(cd \"$(dirname \"$0\")/.." << up << "\" && pwd)\n"
           << "echo \"" << path << " $*\" >> \"$root/sys/vexa/commands.log\"\n";
    if (*stand_in.output) script << "printf '%s' '" << stand_in.output << "'\n";
    script << "exit 0\n";
    return script.str();
}

struct Board {
    vexa::platform::FlashLayout layout;
    const char* unique;
    const char* hw_version;
    const char* board_flags;
};

bool board_for(const std::string& name, Board* board) {
    if (name == "standard") {
        *board = {vexa::platform::standard_flash_layout(), "tessarin_ixp420_1hd", "DD-101\n", "0\n"};
    } else if (name == "bantam") {
        *board = {vexa::platform::bantam_flash_layout(), "tessarin_powerpc_q20r+_1hd", "DD-102-b\n", "0\n"};
    } else if (name == "msys") {
        *board = {vexa::platform::msys_flash_layout(), "pelmora_ixp420_1hd", "DD-103\n", "1\n"};
    } else {
        return false;
    }
    return true;
}

void lay_out_settings(const Options& options, const Board& board) {
    const std::string& dir = options.dir;
    write_file(dir, "/etc.defaults/VERSION",
               "majorversion=\"3\"\nminorversion=\"1\"\nbuildphase=\"s\"\nbuildnumber=\"" +
                   std::to_string(options.build) + "\"\n");
    write_file(dir, "/etc.defaults/vexainfo.conf",
               std::string("unique=\"") + board.unique +
                   "\"\nsupportraid=\"no\"\nsupportMTU=\"yes\"\ndefaultfs=\"ext3\"\nguestsupport=\"yes\"\nsupport_download=\"yes\"\n");
    write_file(dir, "/etc/vexainfo.conf",
               "hostname=\"DiskDock\"\neth0_mtu=\"9000\"\ncodepage=\"enu\"\ndefaultfs=\"ext3\"\n"
               "download_enabled=\"yes\"\ndownload_when=\"always\"\ndownload_order=\"0\"\n"
               "download_ul_rate=\"0\"\ndownload_dl_rate=\"0\"\ndownload_start_port=\"6881\"\n"
               "download_end_port=\"6890\"\n");
    write_file(dir, "/proc/sys/kernel/vexa_hw_version", board.hw_version);
    write_file(dir, "/proc/sys/kernel/vexa_serial", "0123M45678\n");
    write_file(dir, "/proc/uptime", "120.00 110.00\n");
    write_file(dir, "/sys/vexa/board_flags", board.board_flags);
    write_file(dir, "/sys/vexa/flash_buffer", "0\n");
    write_file(dir, "/sys/class/net/eth0/speed", "100\n");
    write_file(dir, "/sys/class/net/eth0/mtu", "9000\n");
    fs::create_directories(dir + "/initrd");
    fs::create_directories(dir + "/volume1");
    fs::create_directories(dir + "/tmp");
    fs::create_directories(dir + "/var/log");
}

// The SMB hashes of an account without a password.
constexpr const char* kNoSmbPassword = "NO PASSWORDXXXXXXXXXXXXXXXXXXXXX";

struct Account {
    std::string name;
    int uid;
    std::string description;
    std::string home;
    std::string shell;
};

// The accounts, groups and shares of an appliance in use, consistent with
// each other: every list names existing accounts and groups, the files are in
// the form the system writes them. Ordinary users (--user) get uids from 1026
// on and join the group "staff".
void lay_out_accounts(const std::string& dir, const std::vector<std::string>& user_names) {
    std::vector<Account> accounts = {
        {"root", 0, "root", "/root", "/bin/sh"},
        {"admin", 1024, "System default user", "/var/services/homes/admin", "/bin/sh"},
        {"guest", 1025, "Guest", "/nonexist", "/bin/sh"},
    };
    int last_uid = 1025;
    for (const std::string& name : user_names)
        accounts.push_back({name, ++last_uid, name, "/var/services/homes/" + name, "/bin/sh"});

    std::string passwd, shadow, smbpasswd;
    std::string user_conf = "#$_@UID__INDEX@_$" + std::to_string(last_uid) +
                            "$\n# record user misc, format \"user_name:user_privilege:user_mail\"\n";
    std::string staff = "nobody,admin";
    std::string share_users = "admin";
    for (const Account& account : accounts) {
        const std::string uid = std::to_string(account.uid);
        passwd += account.name + ":x:" + uid + ":" + (account.uid == 0 ? "0" : "100") + ":" + account.description +
                  ":" + account.home + ":" + account.shell + "\n";
        shadow += account.name + (account.uid == 0 ? ":*" : ":") + ":10933:0:99999:7:::\n";
        if (account.uid < 1024) continue;
        smbpasswd += account.name + ":" + uid + ":" + kNoSmbPassword + ":" + kNoSmbPassword +
                     ":[U          ]:LCT-00000000:\n";
        user_conf += account.name + ":" + (account.uid == 1024 ? "31" : "3") + ":\n";
        if (account.uid > 1025) {
            staff += "," + account.name;
            share_users += "," + account.name;
            std::filesystem::create_directories(dir + "/volume1/homes/" + account.name);
        }
    }
    staff += ",nobody";
    write_file(dir, "/etc/passwd", passwd);
    write_file(dir, "/etc/shadow", shadow, 0600);
    write_file(dir, "/etc/vexauser.conf", user_conf);
    write_file(dir, "/usr/vexa/etc/private/smbpasswd", smbpasswd, 0600);
    fs::create_directories(dir + "/volume1/homes/admin");

    // Groups: the gid-index line names the last gid handed out to a group
    // the user made; such groups carry "nobody" around their members.
    write_file(dir, "/etc/group",
               "#$_@GID__INDEX@_$65536$\nroot:x:0:\nsmmsp:x:25:admin\nusers:x:100:\nadministrators:x:101:admin\n"
               "staff:x:65536:" + staff + "\n");
    write_file(dir, "/etc/group_desc", "staff:Staff of the office\n");

    // The reserved sections, then the shares in the form the system writes.
    const auto share = [](const std::string& name, const std::string& comment, const std::string& path,
                          const std::string& read, const std::string& write, const char* guest,
                          const char* writeable) {
        const auto part = [](const std::string& list) { return list.empty() ? list : list + ","; };
        std::string valid = read.empty() ? write : write.empty() ? read : read + "," + write;
        return "[" + name + "]\n\tinvalid users=nobody,nobody\n\tvalid users=nobody," + part(valid) +
               "nobody\n\tcomment=\"" + comment + "\"\n\tpath=" + path + "\n\tguest ok=" + guest +
               "\n\tbrowseable=yes\n\tftp write only=no\n\tread list=nobody," + part(read) +
               "nobody\n\twrite list=nobody," + part(write) + "nobody\n\twriteable=" + writeable + "\n";
    };
    write_file(dir, "/usr/vexa/etc/smb.conf",
               "[global]\n\tworkgroup=WORKGROUP\n\tsecurity=user\n\tserver string=DiskDock\n"
               "[home]\n\tcomment=\"user home\"\n\tbrowseable=no\n"
               "[printers]\n\tpath=/var/spool/samba\n\tprintable=yes\n" +
                   share("homes", "user home", "/volume1/homes", "", share_users, "no", "no") +
                   share("office", "office files", "/volume1/office", "guest", "@staff", "no", "no") +
                   share("public", "", "/volume1/public", "", "", "yes", "yes"));
    for (const char* folder : {"/volume1/public", "/volume1/office", "/var/spool/samba"})
        fs::create_directories(dir + folder);

    // The backup server: "admin" authenticates as "root".
    write_file(dir, "/etc/rsyncd.conf",
               "uid = root\ngid = root\nuse chroot = no\nauth users = root\n"
               "secrets file = /etc/rsyncd.secrets\n[NetBackup]\n\tpath = /volume1/NetBackup\n");
    write_file(dir, "/etc/rsyncd.secrets", "root:tbweVxSimSecret|c2ltdWxhdGVk\n", 0640);
    fs::create_directories(dir + "/volume1/NetBackup");
}

void lay_out_programs(const std::string& dir) {
    fs::create_directories(dir + "/bin");
    for (const char* name : kRealPrograms) {
        const std::string real = machine_program(name);
        const std::string link = dir + "/bin/" + name;
        std::error_code ignored;
        fs::remove(link, ignored);
        if (!real.empty()) fs::create_symlink(real, link);
    }
    for (const auto& stand_in : kStandIns) write_file(dir, stand_in.path, stand_in_script(stand_in), 0755);
}

}  // namespace

int create(const Options& options) {
    Board board;
    if (!board_for(options.board, &board) || options.build <= 0) {
        std::fprintf(stderr, "vexa-sim create: give --board standard|bantam|msys and --build N\n");
        return 2;
    }
    fs::create_directories(options.dir);
    const std::string root = fs::canonical(options.dir).string();
    setenv("VEXA_ROOT", root.c_str(), 1);
    Options rooted = options;
    rooted.dir = root;
    lay_out_settings(rooted, board);
    lay_out_accounts(root, options.users);
    lay_out_programs(root);
    if (vexa::platform::create_simulated_flash(board.layout) != 0) {
        std::perror("vexa-sim create: cannot lay out the flash");
        return 1;
    }
    std::printf("created a simulated %s board, build %d, in %s\n", options.board.c_str(), options.build,
                root.c_str());
    return 0;
}

void write_file(const std::string& dir, const std::string& system_path, const std::string& content, int mode) {
    const fs::path file = dir + system_path;
    fs::create_directories(file.parent_path());
    // A link into the machine (the root's bin/dd) is replaced, never written through.
    if (fs::is_symlink(file)) fs::remove(file);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
    chmod(file.c_str(), static_cast<mode_t>(mode));
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string image_file_for(const std::string& partition) {
    if (partition == "RedBoot") return "RedBoot.msys";
    if (partition == "rd.gz") return "rd.bin";
    return partition;
}

}  // namespace sim
