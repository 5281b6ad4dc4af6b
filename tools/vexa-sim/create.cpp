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
#include "vexa/error.h"
#include "vexa/platform/flash_layout.hpp"

namespace fs = std::filesystem;

namespace sim {

namespace {

// Machine programs the run uses for real on a simulated appliance. dd runs
// through the simulation's script, which keeps the partitions' sizes.
constexpr const char* kRealPrograms[] = {"rm", "mkdir", "mv", "cp", "touch", "grep", "find", "chmod"};

// Programs that must not really run: each records its arguments.
struct StandIn {
    // Path of the program inside the simulated root; lay_out_programs writes the script there with
    // mode 0755, replacing the program.
    const char* path;
    const char* output;  // what it prints
};
// Each entry gives the path and the text it prints; an empty output adds no printf line to its
// script.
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

// Looks in the four folders in this order and returns the first executable match. An empty string
// means none was found: lay_out_programs then leaves no link for that name and writes no dd
// script.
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
    // Worked number: for "/usr/vexa/bin/vexaindex" the slashes at 4 and 9 lie before the last one,
    // so up is "/../.."; with the ".." below, the script climbs three levels from /usr/vexa/bin.
    // For "/bin/mount" up stays empty and the one ".." climbs out of bin.
    for (std::size_t i = 1; i < path.rfind('/'); ++i)
        if (path[i] == '/') up += "/..";
    std::ostringstream script;
    script << "#!/bin/sh\n"
           << "# Stand-in of a simulated appliance: records how it was called.\n"
           << "root=$(cd \"$(dirname \"$0\")/.." << up << "\" && pwd)\n"
           << "echo \"" << path << " $*\" >> \"$root/sys/vexa/commands.log\"\n";
    // The output goes between single quotes as it stands, and printf '%s' prints it without
    // reading escapes in it.
    if (*stand_in.output) script << "printf '%s' '" << stand_in.output << "'\n";
    script << "exit 0\n";
    return script.str();
}

// What a board name fixes: the flash layout that create passes to create_simulated_flash, and the
// texts written into vexainfo.conf, vexa_hw_version and board_flags. The last two keep their
// newline because they are written as whole files.
struct Board {
    vexa::platform::FlashLayout layout;
    const char* unique;
    const char* hw_version;
    const char* board_flags;
};

// Fills *board only for the three known names; any other name returns false with *board untouched,
// and create reports it as a usage error.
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
    // Only buildnumber comes from the options; the version and build phase are the same for every
    // simulated appliance.
    write_file(dir, "/etc.defaults/VERSION",
               "majorversion=\"3\"\nminorversion=\"1\"\nbuildphase=\"s\"\nbuildnumber=\"" +
                   std::to_string(options.build) + "\"\n");
    write_file(dir, "/etc.defaults/vexainfo.conf",
               std::string("unique=\"") + board.unique +
                   "\"\nsupportraid=\"no\"\nsupportMTU=\"yes\"\ndefaultfs=\"ext3\"\nguestsupport=\"yes\"\n"
                   "support_download=\"yes\"\nmaxshares=\"256\"\n");
    write_file(dir, "/etc/vexainfo.conf",
               "hostname=\"DiskDock\"\neth0_mtu=\"9000\"\nlanguage=\"def\"\nmaillang=\"enu\"\ncodepage=\"enu\"\n"
               "codepage_mediaservice=\"enu\"\ndefaultfs=\"ext3\"\n"
               "download_enabled=\"yes\"\ndownload_when=\"always\"\ndownload_order=\"0\"\n"
               "download_ul_rate=\"0\"\ndownload_dl_rate=\"0\"\ndownload_start_port=\"6881\"\n"
               "download_end_port=\"6890\"\n");
    // The /proc and /sys entries are plain files under the root.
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

void lay_out_programs(const std::string& dir) {
    fs::create_directories(dir + "/bin");
    for (const char* name : kRealPrograms) {
        const std::string real = machine_program(name);
        const std::string link = dir + "/bin/" + name;
        std::error_code ignored;
        // An existing entry is removed first because create_symlink fails on an existing path; a
        // program not found on the machine leaves no entry at all.
        fs::remove(link, ignored);
        if (!real.empty()) fs::create_symlink(real, link);
    }
    const std::string dd = machine_program("dd");
    // dd gets no link: its script is built around the machine's dd path.
    if (!dd.empty()) write_file(dir, "/bin/dd", vexa::platform::simulated_dd_script(dd), 0755);
    for (const auto& stand_in : kStandIns) write_file(dir, stand_in.path, stand_in_script(stand_in), 0755);
}

}  // namespace

// Returns 2 for a usage error, found before anything is written, and 1 when a step of laying out
// fails partway.
int create(const Options& options) {
    Board board;
    if (!board_for(options.board, &board) || options.build <= 0) {
        std::fprintf(stderr, "vexa-sim create: give --board standard|bantam|msys and --build N\n");
        return 2;
    }
    std::vector<TrustedKey> trusted;
    if (!account_options_valid(options) || !read_trusted_keys(options, &trusted)) return 2;
    fs::create_directories(options.dir);
    // fs::canonical needs the folder to exist, hence create_directories first; every later step
    // gets this absolute path.
    const std::string root = fs::canonical(options.dir).string();
    // Set for this process and the programs it starts, before any library step below runs.
    setenv("VEXA_ROOT", root.c_str(), 1);
    Options rooted = options;
    rooted.dir = root;
    lay_out_settings(rooted, board);
    install_trusted_keys(root, trusted);
    lay_out_programs(root);
    if (!lay_out_accounts(rooted)) return 1;
    // The failure message shows VLIBErrGet's code as four hex digits.
    if (!set_build_settings(options.build) || !lay_out_backup_jobs(root, options.build)) {
        std::fprintf(stderr, "vexa-sim create: cannot lay out the settings of build %d (vexaerr=0x%04X)\n",
                     options.build, VLIBErrGet());
        return 1;
    }
    if (vexa::platform::create_simulated_flash(board.layout) != 0) {
        std::perror("vexa-sim create: cannot lay out the flash");
        return 1;
    }
    std::printf("created a simulated %s board, build %d, in %s\n", options.board.c_str(), options.build,
                root.c_str());
    return 0;
}

// Parent folders are made as needed and any earlier content is truncated; chmod runs after
// writing, so the mode holds even for a file that existed. Open or write failures are not
// reported.
void write_file(const std::string& dir, const std::string& system_path, const std::string& content, int mode) {
    const fs::path file = dir + system_path;
    fs::create_directories(file.parent_path());
    // A link into the machine (the root's bin/dd) is replaced, never written through.
    if (fs::is_symlink(file)) fs::remove(file);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
    chmod(file.c_str(), static_cast<mode_t>(mode));
}

// A missing or unreadable file yields an empty string, the same as an empty file.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// RedBoot and rd.gz have image files of their own names; every other partition's image file is
// named as the partition.
std::string image_file_for(const std::string& partition) {
    if (partition == "RedBoot") return "RedBoot.msys";
    if (partition == "rd.gz") return "rd.bin";
    return partition;
}

}  // namespace sim
