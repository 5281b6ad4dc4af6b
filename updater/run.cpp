/*
 * Drives one firmware update from the command line to its exit code. run builds a Run, whose main
 * parses the options, probes the board, enters the patch directory and recovers any interrupted
 * upgrade. It then analyses the system, checks the patch's trust, and either hands a multi-device
 * board to its own update or runs the pre-flash steps and flash_and_migrate. After the options are
 * parsed, every exit goes through finish. finish returns to the starting directory, frees the
 * flash buffer, logs a failure, restores a held MTU and reports the last stage together with the
 * negated code.
 */
#include "run.hpp"

#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "analysis.hpp"
#include "context.hpp"
#include "flash.hpp"
#include "migration.hpp"
#include "msys.hpp"
#include "mtu_hold.hpp"
#include "patch_dir.hpp"
#include "plan.hpp"
#include "preflash.hpp"
#include "recovery.hpp"
#include "status.hpp"
#include "trust_check.hpp"
#include "vexa/support/raii.hpp"
#include "vexa/board.h"
#include "vexa/error.h"
#include "vexa/kvfile.h"
#include "vexa/mtd.h"
#include "vexa/platform/platform.hpp"
#include "vexa/platform/process.hpp"
#include "vexa/proc.h"
#include "vexa/syslog.h"

namespace updater {

namespace {

// The banner is kept out of the binary's plain strings: each character is
// stored shifted by a constant and shifted back when printed.
constexpr int kBannerShift = 0x2B;

template <std::size_t N>
struct Scrambled {
    // Holds each banner character as an int raised by kBannerShift, without the terminating zero
    // byte, hence N - 1 entries.
    std::array<int, N - 1> codes{};
};

template <std::size_t N>
consteval Scrambled<N> scramble(const char (&text)[N]) {
    Scrambled<N> out;
    for (std::size_t i = 0; i + 1 < N; ++i) out.codes[i] = text[i] + kBannerShift;
    return out;
}

constexpr auto kBannerHead = scramble("Disk Dock firmware updater, copyright (c) ");
constexpr auto kBannerTail = scramble(" the Disk Dock makers.");

template <std::size_t N>
void print_unscrambled(const Scrambled<N>& text) {
    // Undoes the shift one character at a time; for example, a stored 'D' + 0x2B prints as 'D'.
    for (int code : text.codes) std::putchar(code - kBannerShift);
}

void print_usage() {
    print_unscrambled(kBannerHead);
    std::printf("%d", 2008);
    print_unscrambled(kBannerTail);
    std::printf("\n");
    std::printf("updater [-h][-g][-v vol]\n");
    std::printf(" -g: for group update\n");
    std::printf(" -v: specify an avaible volume for upgrade task.\n");
}

// -h ends the run with 0 and a bad option with -1; kParsed is 1, so it cannot be mistaken for
// either.
constexpr int kExitUsage = 0;
constexpr int kExitBadOption = -1;
constexpr int kParsed = 1;

// Returns kParsed to go on, or the run's result for -h and option errors.
int parse_options(UPDTCONTEXT& ctx_, int argc, char** argv) {
    // Silences getopt's own messages; an unknown option, or -v without its argument, comes back as
    // '?' with optopt set and is logged below.
    opterr = 0;
    int option;
    while ((option = getopt(argc, argv, "hgv:")) != -1) {
        switch (option) {
        case 'h':
            print_usage();
            return kExitUsage;
        case 'g':
            ctx_.blGroupUpdate = 1;
            break;
        case 'v':
            // A cut volume would be another directory: the run would work on,
            // and remove the backup inside, a patch directory nobody named.
            if (std::strlen(optarg) >= sizeof ctx_.szVolume) {
                VLIBSyslog(LOG_ERR, "updater: the volume for -v [%s] is longer than %zu bytes", optarg,
                           sizeof ctx_.szVolume - 1);
                return kExitBadOption;
            }
            // Cannot cut: the length was checked above.
            std::snprintf(ctx_.szVolume, sizeof ctx_.szVolume, "%s", optarg);
            break;
        default:
            // optopt is 'v' when -v came without its argument.
            if (optopt == 'v') {
                VLIBSyslog(LOG_ERR, "updater: invalid option for -v [mount_point]\n");
            } else {
                VLIBSyslog(LOG_ERR, "updater: invalid option [%c]\n", optopt);
            }
            return kExitBadOption;
        }
    }
    return kParsed;
}

void probe_board(UPDTCONTEXT& ctx_) {
    // The two board kinds differ in the MTD device that holds the partition table and in the board
    // tables; read_partition_table reads the device chosen here.
    ctx_.blBantam = VEXAModelIsBantam();
    if (ctx_.blBantam) {
        std::snprintf(ctx_.szDevMtdPartition, sizeof ctx_.szDevMtdPartition, "%s", "/dev/mtd5");
        UPDTSelectBoardTables(ctx_, 1);
        VLIBSyslog(LOG_ERR, "This is bantam, gszDevMtdPartition=[%s]", ctx_.szDevMtdPartition);
    } else {
        std::snprintf(ctx_.szDevMtdPartition, sizeof ctx_.szDevMtdPartition, "%s", "/dev/mtd7");
        UPDTSelectBoardTables(ctx_, 0);
        VLIBSyslog(LOG_ERR, "This is not bantam, gszDevMtdPartition=[%s]", ctx_.szDevMtdPartition);
    }
    // Without /initrd, finish_success mounts the root volume to leave its shutdown mark there.
    if (!UPDTExists("/initrd")) ctx_.blNoInitrd = 1;
}

// The directory the program lies in, as the kernel names it, or the
// appliance's "<volume>/upd@te" for a bare name.
std::string patch_directory(const UPDTCONTEXT& ctx, const char* program) {
    // program is argv[0], and a null one counts as a bare name. Example: "/mnt/x/upd@te/updater"
    // gives "/mnt/x/upd@te", and "/updater" gives "/".
    const std::string path = program ? program : "";
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return vexa::platform::path(std::string(ctx.szVolume) + "/upd@te");
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Runs a command from its argument vector, never through a shell: the paths
// hold the root, which a simulated appliance may have anywhere.
void run_logged(const std::vector<std::string>& argv) {
    static_cast<void>(UPDTExecuteArgv(argv, vexa::platform::joined(argv)));
}

class Run {
public:
    int main(int argc, char** argv);

private:
    // Remembers the stage so that finish can report the last stage reached together with the
    // failure code.
    void progress(char stage, int value) {
        stage_ = stage;
        UPDTSetProgress(stage, value);
    }
    int enter_patch_directory(const char* program);
    int prepare_flash_buffer();
    int check_uptime();
    int read_partition_table();
    int flash_and_migrate();
    void finish_success();
    void roll_back();
    void remove_backup_directory();
    int finish(int code);

    UPDTCONTEXT ctx_;
    char stage_ = 'A';
    // The directory the run started in, reopened by finish. -1 means it was never opened or is
    // already closed, and finish then skips the buffer release and the return.
    int start_dir_ = -1;
    // Filled through UPDTHoldEth0Mtu when the flash buffer is used; while it is empty, finish has
    // no MTU to restore.
    std::string mtu_to_restore_;
    // The partition table read from the MTD device, fis_count_ entries long and released in
    // finish.
    vexa::HeapPtr<VEXAFISENTRY> fis_;
    int fis_count_ = 0;
};

int Run::main(int argc, char** argv) {
    VLIBSyslog(LOG_ERR, "%s(%d): Start of the updater...", "main", __LINE__);
    progress('A', 0);
    UPDTLogTrim();
    UPDTLog("Start of the update...");
    // Returns without finish, since nothing has been opened or held yet.
    if (const int parsed = parse_options(ctx_, argc, argv); parsed != kParsed) return parsed;
    if (vexa::platform::simulated()) {
        VLIBSyslog(LOG_ERR, "%s(%d): the system lies under [%s]", "main", __LINE__, vexa::platform::root().c_str());
    }
    probe_board(ctx_);

    // Opened before the chdir, so that finish can return here by descriptor whatever the chdir
    // below does.
    start_dir_ = open(".", O_RDONLY | O_CLOEXEC);
    if (start_dir_ < 0) {
        VLIBSyslog(LOG_ERR, "%s(%d): fail to open current directory. errno=%d", "main", __LINE__, errno);
        return finish(1);
    }
    if (const int code = enter_patch_directory(argv[0])) return finish(code);
    // A flash left half-written by an interrupted run is put back first: no
    // check of this run may leave the appliance with it.
    const bool msys_board = VEXAMTDIsMSysBoard() == 1;
    if (const int code = UPDTRecoverInterruptedUpgrade(ctx_, msys_board)) return finish(code);

    // A group update skips the whole-system analysis and its progress step.
    if (!ctx_.blGroupUpdate) {
        if (const int code = ErrUPDTIAnalyze_WholeSystem(ctx_)) {
            VLIBSyslog(LOG_ERR, "%s(%d): fail to analyze, error = %d", "main", __LINE__, code);
            return finish(code);
        }
        progress('A', 100);
    }

    // With the flash buffer, the eth0 MTU is held first and restored in finish. Otherwise a board
    // that is not bantam and has an initrd must have booted within the last 300 seconds.
    if (ctx_.blUseFlashBuffer) {
        UPDTHoldEth0Mtu(&mtu_to_restore_);
        if (const int code = prepare_flash_buffer()) return finish(code);
    } else if (!ctx_.blBantam && !ctx_.blNoInitrd) {
        if (const int code = check_uptime()) return finish(code);
    }

    // The patch is checked before the first setting is converted or partition
    // backed up; a group update writes the flash too and is checked the same way.
    if (const int code = UPDTCheckPatchTrust(ctx_, msys_board)) return finish(code);
    // Multi-device boards take their own update path and skip the pre-flash steps; that path gets
    // stage_ by address, and its result becomes the run's code.
    if (msys_board) return finish(UPDTMSysUpdate(ctx_, &stage_));

    if (const int code = UPDTRunPreFlashSteps(ctx_)) return finish(code);
    return finish(flash_and_migrate());
}

// The patch directory is kept as the appliance names it: the kernel's name
// for the working directory with the root taken off.
int Run::enter_patch_directory(const char* program) {
    const std::string dir = patch_directory(ctx_, program);
    if (chdir(dir.c_str()) != 0) {
        VLIBSyslog(LOG_ERR, "%s(%d): fail to chdir, errno = %d", "main", __LINE__, errno);
        return 3;
    }
    char real[PATH_MAX];
    // A getcwd failure, including a name longer than PATH_MAX, and a name that system_view rejects
    // both end with code 3.
    const std::optional<std::string> seen =
        getcwd(real, sizeof real) ? vexa::platform::system_view(real) : std::nullopt;
    if (!seen) {
        VLIBSyslog(LOG_ERR, "%s(%d): the patch directory [%s] has no usable name on this system", "main", __LINE__,
                   dir.c_str());
        return 3;
    }
    // Rejected rather than cut, as with -v: a cut name would be another directory.
    if (seen->size() >= sizeof ctx_.szPatchDir) {
        VLIBSyslog(LOG_ERR, "%s(%d): the patch directory [%s] is longer than %zu bytes", "main", __LINE__,
                   seen->c_str(), sizeof ctx_.szPatchDir - 1);
        return 3;
    }
    std::snprintf(ctx_.szPatchDir, sizeof ctx_.szPatchDir, "%s", seen->c_str());
    progress('A', 10);
    return 0;
}

int Run::prepare_flash_buffer() {
    // ENOSYS lets the run go on without the buffer; any other failure asks for a reboot and ends
    // with 23.
    if (vexa::platform::flash_buffer(1) == 0) return 0;
    const int error = errno;
    VLIBSyslog(LOG_ERR, "%s(%d): fail to malloc mtd driver buffer, error = %d", "main", __LINE__, error);
    if (error == ENOSYS) return 0;
    UPDTSetExtraMessage("Please reboot the system and upgrade immediately.");
    return 23;
}

int Run::check_uptime() {
    long seconds = 0;
    // A failed uptime read and more than 300 seconds since boot both give 24. Example: 299 seconds
    // passes and 301 fails.
    if (vexa::platform::uptime(&seconds) == 0 && seconds <= 300) return 0;
    UPDTSetExtraMessage("To perform upgrade task, you have to REBOOT your Disk Dock first.");
    return 24;
}

int Run::read_partition_table() {
    int bytes = 0;
    // The first call passes no buffer and only learns the byte count of the table.
    if (VEXAMTDGetPartitionInfo(ctx_.szDevMtdPartition, nullptr, 0, &bytes) < 0) {
        VLIBSyslog(LOG_ERR, "%s(%d): fail to get partition info", "main", __LINE__);
        return 18;
    }
    // At least one byte is allocated, so a zero count still yields a non-null block.
    fis_.reset(static_cast<VEXAFISENTRY*>(std::malloc(bytes > 0 ? bytes : 1)));
    if (!fis_) {
        VLIBSyslog(LOG_ERR, "%s(%d): malloc fail, errno = %d", "main", __LINE__, errno);
        return 16;
    }
    // The second call fills the block and returns the entry count; the count is negative on
    // failure.
    fis_count_ = VEXAMTDGetPartitionInfo(ctx_.szDevMtdPartition, fis_.get(), bytes, &bytes);
    if (fis_count_ < 0) {
        VLIBSyslog(LOG_ERR, "%s(%d): fail to get partition info", "main", __LINE__);
        return 18;
    }
    VLIBSyslog(LOG_ERR, "number of partitions = [%d]", fis_count_);
    for (int i = 0; i < fis_count_; ++i) {
        const VEXAFISENTRY& entry = fis_.get()[i];
        // %.*s prints at most VEXA_FIS_NAME_LEN bytes of each name.
        VLIBSyslog(LOG_ERR, "[%.*s]  0x%08lX  0x%08lX  0x%08lX\n", VEXA_FIS_NAME_LEN, entry.name,
                   static_cast<unsigned long>(entry.flash_base), static_cast<unsigned long>(entry.size),
                   static_cast<unsigned long>(entry.data_length));
    }
    return 0;
}

int Run::flash_and_migrate() {
    progress('P', 0);
    if (const int code = read_partition_table()) return code;
    progress('P', 10);
    if (UPDTInitPatchInfo(ctx_, fis_.get(), fis_count_) != 0) {
        VLIBSyslog(LOG_ERR, "%s(%d): fail to initialize patch info ", "main", __LINE__);
        return 19;
    }
    progress('P', 20);
    // A group update makes no backup, so for it roll_back below only removes the backup directory.
    if (!ctx_.blGroupUpdate && UPDTBackupOldPartition(ctx_, fis_.get(), fis_count_) != 0) {
        VLIBSyslog(LOG_ERR, "%s(%d): fail to backup old patch info ", "main", __LINE__);
        return 15;
    }
    progress('P', 60);
    if (UPDTDoPatch(ctx_, fis_.get(), fis_count_) != 0) {
        VLIBSyslog(LOG_ERR, "%s(%d): fail to patch new binaries!!", "main", __LINE__);
        roll_back();
        return 20;
    }
    VLIBSyslog(LOG_ERR, "%s(%d): Turn on the reinstall library flag...!!", "main", __LINE__);
    progress('P', 100);
    progress('C', 0);
    if (!ctx_.blGroupUpdate) {
        // Migrations run only for a normal update. The database is started before the apps'
        // databases are migrated, and a failed start is only logged.
        if (ctx_.migration.upTo702) UPDTFixPhotoFolderPermissions();
        if (ctx_.migration.pgsqlMask || ctx_.migration.upTo620 || ctx_.migration.upTo537) {
            if (VLIBProcExec("/usr/vexa/etc/rc.d/S20pgsql.sh", "start", nullptr) != 0) {
                VLIBSyslog(LOG_ERR, "%s: %d: failed to start postgre database.", "main", __LINE__);
            }
            static_cast<void>(UPDTMigrateAppDatabases(ctx_));  // its commands log their own failures
        }
        // Only -1 counts as failure; the partitions just written are then rolled back.
        if (UPDTUpdateConfig(ctx_) == -1) {
            roll_back();
            return 17;
        }
    }
    finish_success();
    return 0;
}

void Run::finish_success() {
    progress('C', 100);
    UPDTMoveSystemArchive(ctx_, "main");
    const std::string tmp_root = vexa::platform::path("/tmpRoot");
    if (ctx_.blNoInitrd) {
        // Without an initrd, the root volume is mounted on /tmpRoot so that the mark lands there;
        // RAID support selects the md device.
        const char* device = VLIBIsRaidSupported() == 1 ? "/dev/md0" : "/dev/hda1";
        // The marks are best effort: a failure is logged, and the upgrade stands.
        run_logged({"mount", vexa::platform::path(device), tmp_root});
        run_logged({"touch", tmp_root + "/.NormalShutdown"});
    } else {
        run_logged({"touch", vexa::platform::path("/.NormalShutdown")});
    }
    progress('R', 0);
    VLIBSyslog(LOG_ERR, "Congratulation!! The update has been completed!!");
    UPDTLog("Congratulation!! The update has been completed!!");
    // Runs only after every step above succeeded.
    remove_backup_directory();
}

void Run::roll_back() {
    if (!ctx_.blGroupUpdate) {
        const bool restored = UPDTRollBack(ctx_, fis_.get(), fis_count_) == 0;
        if (!restored) VLIBSyslog(LOG_ERR, "%s: UPDTRollBack() fail", "main");
        VLIBSyslog(LOG_ERR, "%s(%d): Turn on the reinstall library flag...!!", "main", __LINE__);
        // What could not be put back is still in the backup: it stays for the
        // next run, which restores it before anything else.
        if (!restored) return;
    }
    remove_backup_directory();
}

void Run::remove_backup_directory() { UPDTRemoveBackupDir(ctx_); }

int Run::finish(int code) {
    if (start_dir_ >= 0) {
        // The buffer is released only when the analysis asked for it, and main reaches that point
        // only after start_dir_ is open.
        if (ctx_.blUseFlashBuffer && vexa::platform::flash_buffer(0) != 0) {
            VLIBSyslog(LOG_ERR, "%s(%d): fail to free mtd driver buffer, error = %d", "main", __LINE__, errno);
        }
        fis_.reset();
        // A failure to return to the starting directory replaces the run's code with 2, even on
        // success.
        if (fchdir(start_dir_) != 0) code = 2;
        close(start_dir_);
        start_dir_ = -1;
    }
    if (code != 0) {
        char message[64];
        std::snprintf(message, sizeof message, "Failed to accomplish the update! (errno = %d)", code);
        VLIBSyslog(LOG_ERR, "%s", message);
        UPDTLog(message);
    }
    if (!mtu_to_restore_.empty()) UPDTRestoreEth0Mtu(mtu_to_restore_);
    // The negated code goes with the stage reached, for example -20 for a failed patch at stage
    // 'P'; a success reports 0.
    progress(stage_, -code);
    return code;
}

}  // namespace

// A fresh Run per call, so all state lives in its members.
int run(int argc, char** argv) { return Run().main(argc, argv); }

}  // namespace updater
