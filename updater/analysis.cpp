// Whether the unpacked patch may be applied to this appliance, and which
// migration steps the old firmware's build number calls for.
#include "analysis.hpp"

#include <strings.h>
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "context.hpp"
#include "patch_dir.hpp"
#include "status.hpp"
#include "vexa/error.h"
#include "vexa/kvfile.h"
#include "vexa/lock.h"
#include "vexa/platform/platform.hpp"
#include "vexa/raid.h"
#include "vexa/support/named_lock.hpp"
#include "vexa/syslog.h"

namespace {

// Function name put into the analysis log lines, including those written by repair_default_fs.
constexpr const char* kFunction = "ErrUPDTIAnalyze_WholeSystem";
constexpr const char* kSource = "updater";
// The installed firmware's version file; the patch's own VERSION file is read with the same four
// keys.
constexpr const char* kSystemVersion = "/etc.defaults/VERSION";
// Board IDs are compared over at most this many characters, and their buffers hold this many plus
// the terminating zero.
constexpr std::size_t kBoardIdLength = 32;

// Version fields are kept as text so the upgrade log line shows them as read; zero-initialised, so
// a field never read stays an empty string.
struct Version {
    char major[5] = {};
    char minor[5] = {};
    char phase[17] = {};
    char build[9] = {};
};

// A key counts as found only when the library call returns a positive value; zero or a negative
// value means missing.
bool read_key(const std::string& file, const char* key, char* buffer, int size) {
    return VLIBFileGetKeyValue(file.c_str(), key, buffer, size, 0) > 0;
}

// Reads the four version keys; returns the message of the first that fails, or nullptr.
const char* read_version(const std::string& file, Version* version, const char* const messages[4]) {
    // The first missing key stops the reads, so its message is the one reported and the later
    // fields stay empty.
    if (!read_key(file, "majorversion", version->major, sizeof version->major)) return messages[0];
    if (!read_key(file, "minorversion", version->minor, sizeof version->minor)) return messages[1];
    if (!read_key(file, "buildphase", version->phase, sizeof version->phase)) return messages[2];
    if (!read_key(file, "buildnumber", version->build, sizeof version->build)) return messages[3];
    return nullptr;
}

// Base-10 conversion without an error check: an empty field or text without leading digits gives
// 0, which the callers reject like a literal zero. Example: "2.3" gives 2.
int to_int(const char* text) { return static_cast<int>(std::strtol(text, nullptr, 10)); }

// Case-insensitive, so IDs that differ only in letter case count as the same board.
bool same_board(const char* a, const char* b) { return strncasecmp(a, b, kBoardIdLength) == 0; }

// True when the ID matches one of the four listed boards; only these can get the early-board
// migration step.
bool is_early_board(const char* unique) {
    for (const char* board : {"pelmora_ixp420_1hd", "tessarin_ixp420_1hd", "tessarin_powerpc_q20r+_1hd",
                              "pelmora_powerpc_1hd"}) {
        if (same_board(unique, board)) return true;
    }
    return false;
}

// The patch's VERSION file must exist as a regular, non-empty file with the owner read bit set; a
// failing stat makes it unusable too.
bool patch_version_usable(const std::string& file) {
    struct stat info {};
    return stat(vexa::platform::path(file).c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 && (info.st_mode & S_IRUSR);
}

// A failing stat reads as "not a directory", so a missing path needs no separate check.
bool is_directory(const char* system_path) {
    struct stat info {};
    return stat(vexa::platform::path(system_path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Old firmware may lack "defaultfs"; the new one needs it in the settings file.
int repair_default_fs() {
    // Filled from the settings file, then from the defaults file, then with a fixed name;
    // whichever source supplies it is written back to the settings file.
    char value[80] = {};
    if (!read_key(SZF_VEXA_INFO, "defaultfs", value, sizeof value)) {
        VLIBSyslog(LOG_ERR, "%s:%d(%s): can not get [%s] in [%s]", kSource, __LINE__, kFunction, "defaultfs",
                   SZF_VEXA_INFO);
        if (!read_key(SZF_VEXA_INFO_DEFAULT, "defaultfs", value, sizeof value)) {
            VLIBSyslog(LOG_ERR, "%s:%d(%s): can not get [%s] in [%s]", kSource, __LINE__, kFunction, "defaultfs",
                       SZF_VEXA_INFO_DEFAULT);
            // Last resort when neither file names a filesystem, so the value written is never
            // empty.
            std::snprintf(value, sizeof value, "%s", "reiserfs");
        }
    }
    int written = -1;
    // The write happens only while the named lock is held; if the lock cannot be taken, written
    // stays -1 and the result is 22, the same as a failed write.
    if (const vexa::NamedLock lock(LK_VEXAINFO); lock.held()) {
        written = VLIBFileSetKeyValue(SZF_VEXA_INFO, "defaultfs", value, SZ_KV_LINE_FORMAT);
    }
    if (written <= 0) {
        VLIBSyslog(LOG_ERR, "%s:%d(%s): can not set [%s=%s] to %s", kSource, __LINE__, kFunction, "defaultfs", value,
                   SZF_VEXA_INFO);
        // 22 becomes the analysis result and so the run's exit code.
        return 22;
    }
    return 0;
}

// True only when the free-space query succeeds and reports under 2 MiB: shifting by 20 yields
// whole MiB, so 2,097,151 bytes gives 1 and counts as short. A failed query never counts as short.
bool writeable_area_short() {
    std::uint64_t bytes = 0;
    return vexa::platform::available_bytes("/writeable", &bytes) == 0 && (bytes >> 20) < 2;
}

}  // namespace

// Checks run in a fixed order and the first failure returns its own code: 7 for an unusable or
// incomplete patch, 8 or 6 for an unreadable installed identity, 9 for a patch without board ID,
// 13 for a major of 1 or below, 10 for a build not newer, 12 for another board, 16 for too little
// room, 22 from the default-filesystem write. ctx is changed only after the board check passes.
int ErrUPDTIAnalyze_WholeSystem(UPDTCONTEXT& ctx) {
    const std::string patch_version = UPDTPatchFilePath(ctx, "VERSION");
    if (!patch_version_usable(patch_version)) {
        VLIBSyslog(LOG_ERR, "%s(%d): the file [%s]", kFunction, __LINE__, vexa::platform::path(patch_version).c_str());
        return 7;
    }

    char old_unique[kBoardIdLength + 1] = {};
    // A missing board ID in the defaults file ends the run with 8 and no log line.
    if (!read_key(SZF_VEXA_INFO_DEFAULT, "unique", old_unique, sizeof old_unique)) return 8;
    Version old_version;
    static const char* const kOldMessages[4] = {"%s(%d): fail to read major version", "%s(%d): fail to read minor version",
                                                "%s(%d): fail to read buildphase", "%s(%d): fail to read buildnumber"};
    // Each message holds a %s and a %d, filled here with the function name and the line.
    if (const char* failed = read_version(kSystemVersion, &old_version, kOldMessages)) {
        VLIBSyslog(LOG_ERR, failed, kFunction, __LINE__);
        return 6;
    }
    const int old_major = to_int(old_version.major);
    const int old_build = to_int(old_version.build);
    // A field that does not parse also gives 0, so unreadable text is refused here as well as a
    // literal zero.
    if (old_major == 0 || old_build == 0) {
        VLIBSyslog(LOG_ERR, "%s(%d): buildnumber or major version == 0", kFunction, __LINE__);
        return 6;
    }

    char new_unique[kBoardIdLength + 1] = {};
    if (!read_key(patch_version, "unique", new_unique, sizeof new_unique)) return 9;
    Version new_version;
    static const char* const kNewMessages[4] = {
        "%s(%d): fail to read new major version", "%s(%d): fail to read new minor version",
        "%s(%d): fail to read new build phase", "%s(%d): fail to read new build number"};
    // Kept as text until the space check converts it with strtoll.
    char extract_size[128] = {};
    const char* failed = read_version(patch_version, &new_version, kNewMessages);
    // extractsize is read only when all four version keys were found, so its message never
    // replaces an earlier one.
    if (!failed && !read_key(patch_version, "extractsize", extract_size, sizeof extract_size)) {
        failed = "%s(%d): fail to get patch size";
    }
    if (failed) {
        VLIBSyslog(LOG_ERR, failed, kFunction, __LINE__);
        return 7;
    }
    const int new_major = to_int(new_version.major);
    const int new_build = to_int(new_version.build);
    if (new_major == 0 || new_build == 0) {
        VLIBSyslog(LOG_ERR, "%s(%d): buildnumber or major version == 0", kFunction, __LINE__);
        return 7;
    }

    // Both sides must be above major 1; the logged number is the installed major even when the
    // patch's major is the one refused.
    if (new_major <= 1 || old_major <= 1) {
        VLIBSyslog(LOG_ERR, "%s:%d orgMajorVersion=%d", kSource, __LINE__, old_major);
        return 13;
    }
    // Equal builds are refused too: old 500 with new 500 returns 10, so the patch must be strictly
    // newer.
    if (new_build <= old_build) {
        VLIBSyslog(LOG_ERR, "%s(%d): orgBuildNumber = %d, newBuildNumber=%d", kFunction, __LINE__, old_build,
                   new_build);
        return 10;
    }
    // An empty ID on either side is refused before comparing, since two empty strings would
    // compare as the same board.
    if (!old_unique[0] || !new_unique[0] || !same_board(old_unique, new_unique)) {
        VLIBSyslog(LOG_ERR, "%s(%d): szOrgCompany = [%s], szNewCompany=[%s]", kFunction, __LINE__, old_unique,
                   new_unique);
        return 12;
    }

    // Only installed builds up to 261 on a listed board with a /writeable directory take this
    // step; earlyBoard is set first, so it stays set even when the repair or the space check then
    // ends the run.
    if (old_build <= 261 && is_early_board(old_unique) && is_directory("/writeable")) {
        ctx.migration.earlyBoard = 1;
        if (const int code = repair_default_fs()) return code;
        // Under 2 MiB free in /writeable ends the run with 16, the same code as an undersized
        // system partition.
        if (writeable_area_short()) return 16;
    }
    // fisRecovery needs all three: installed build exactly 284, blBantam set, and that one board
    // ID.
    if (old_build == 284 && ctx.blBantam && same_board(old_unique, "tessarin_powerpc_q20r+_1hd")) {
        ctx.migration.fisRecovery = 1;
    }
    // The context starts with flash buffering on; installed builds up to 350 turn it off.
    if (old_build <= 350) ctx.blUseFlashBuffer = 0;

    // Kilobytes per the partition check; text that does not parse gives 0, which then only has to
    // fit the 10240 KB margin.
    if (!UPDTIsSystemPartitionSufficient(std::strtoll(extract_size, nullptr, 10))) {
        UPDTSetExtraMessage(
            "System volume is insufficient to extract upgrade patch, please backup all files and restore to "
            "factory default.");
        return 16;
    }
    // Flags from the installed build are set only on a system booted normally, with /initrd
    // present.
    if (UPDTExists("/initrd")) UPDTSetMigrationFlags(ctx.migration, old_build);

    char line[256];
    // Joins each version's four fields with dots, in major, minor, phase, build order; snprintf
    // cuts a line longer than 255 characters.
    std::snprintf(line, sizeof line, "Upgrade from version %s.%s.%s.%s to version %s.%s.%s.%s", old_version.major,
                  old_version.minor, old_version.phase, old_version.build, new_version.major, new_version.minor,
                  new_version.phase, new_version.build);
    UPDTLog(line);
    return 0;
}

// Capacity comes from the RAID array /dev/md0 when RAID is supported, else from the first
// partition of /dev/hda; either way it ends in kilobytes and must hold extract_size plus 10240 KB.
// Any failed query gives 0.
int UPDTIsSystemPartitionSufficient(long long extract_size) {
    unsigned long capacity_kb = 0;
    if (VLIBIsRaidSupported()) {
        VEXARAIDINFO* info = nullptr;
        const int result = VEXARaidInfoGet("/dev/md0", &info);
        // Only a result of 1 counts as success; anything else is logged with the library's error
        // code and reported as too little room.
        if (result != 1) {
            VLIBSyslog(LOG_ERR, "%s:%d Failed to get RAID info, err=%d, errno=0x%X", kSource, __LINE__, result,
                       VLIBErrGet());
            return 0;
        }
        // Shifted right by 10, dividing by 1024, into capacity_kb.
        capacity_kb = static_cast<unsigned long>(info->array_size >> 10);
        VEXARaidInfoFree(info);
    } else {
        unsigned long start = 0;
        int id = 0;
        long long sectors = RCPartitionConfigs(1, "/dev/hda", &start, &id);
        if (sectors < 0) {
            VLIBSyslog(LOG_ERR, "%s:%d RCPartitionConfigs(/dev/hda1) failed", kSource, __LINE__);
            return 0;
        }
        // A first partition of exactly 273042 sectors counts as 530082 when partition 3 starts far
        // enough out: 265041 KB instead of 136521 KB.
        if (sectors == 273042 && UPDTIsSystemPartitionResizable() == 1) sectors = 530082;
        // Halving turns 512-byte sectors into kilobytes.
        capacity_kb = static_cast<unsigned long>(sectors / 2);
    }
    // A size too large to add the margin to can never fit.
    constexpr long long kMargin = 10240;
    if (extract_size > LLONG_MAX - kMargin) {
        VLIBSyslog(LOG_ERR, "%s:%d System Partition is not sufficient. (%lu < %lld)", kSource, __LINE__, capacity_kb,
                   extract_size);
        return 0;
    }
    const long long need = extract_size + kMargin;
    // Example: with 265041 KB, an extract size of 254801 needs exactly 265041 and fits, while
    // 254802 needs 265042 and does not.
    if (need > static_cast<long long>(capacity_kb)) {
        VLIBSyslog(LOG_ERR, "%s:%d System Partition is not sufficient. (%lu < %lld)", kSource, __LINE__, capacity_kb,
                   need);
        return 0;
    }
    return 1;
}

// Looks only at where partition 3 starts; a failed query counts as not resizable.
int UPDTIsSystemPartitionResizable() {
    unsigned long start = 0;
    int id = 0;
    if (RCPartitionConfigs(3, "/dev/hda", &start, &id) < 0) {
        VLIBSyslog(LOG_ERR, "%s:%d RCPartitionConfigs(/dev/hda3) failed", kSource, __LINE__);
        return 0;
    }
    if (start > 1333331) return 1;
    VLIBSyslog(LOG_ERR, "%s:%d System Partition is not resizeable. (%lu)", kSource, __LINE__, start);
    return 0;
}

// Flags are only ever raised, never cleared. Bounds with <= include the named build and those with
// < exclude it, so b = 484 sets upTo537 but not below484; earlyBoard and fisRecovery are left as
// they are.
void UPDTSetMigrationFlags(MigrationFlags& flags, int b) {
    auto set_if = [](int& flag, bool condition) {
        if (condition) flag = 1;
    };
    set_if(flags.upTo107, b <= 107);
    set_if(flags.upTo210, b <= 210);
    set_if(flags.upTo229, b <= 229);
    set_if(flags.upTo250, b <= 250);
    set_if(flags.upTo251, b <= 251);
    set_if(flags.upTo308, b <= 308);
    set_if(flags.below660, b < 660);
    // Build 410 sets both bits (3), 450 only bit 1 (2), 500 neither.
    if (b >= 401 && b <= 424) flags.pgsqlMask |= 1;
    if (b >= 401 && b <= 481) flags.pgsqlMask |= 2;
    set_if(flags.upTo620, b <= 620);
    set_if(flags.below484, b < 484);
    set_if(flags.upTo537, b <= 537);
    set_if(flags.below548, b < 548);
    set_if(flags.upTo552, b <= 552);
    set_if(flags.below556, b < 556);
    set_if(flags.upTo681, b <= 681);
    set_if(flags.upTo702, b <= 702);
    set_if(flags.upTo770, b <= 770);
    // Three flags share the 770 bound, so any build of 770 or below sets all three.
    set_if(flags.upTo770Second, b <= 770);
    set_if(flags.below776, b < 776);
    set_if(flags.upTo770NetBackup, b <= 770);
    set_if(flags.below808, b < 808);
    set_if(flags.upTo826, b <= 826);
}
