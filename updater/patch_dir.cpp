/*
 * Builds the paths of the patch directory's files from the context and acts on them. The path
 * helpers join the patch directory to a file name, and the backup helpers build on them. The
 * archive move and the backup removal run /bin/mv and /bin/rm through UPDTExecuteArgv. Each path
 * keeps the appliance's form until vexa::platform::path maps it for stat or for a command.
 */
#include "patch_dir.hpp"

#include <sys/stat.h>

#include "status.hpp"
#include "vexa/platform/platform.hpp"
#include "vexa/syslog.h"

std::string UPDTPatchFilePath(const UPDTCONTEXT& ctx, std::string_view file) {
    // An empty patch directory gives the bare file name, which is a relative path.
    if (ctx.szPatchDir[0] == '\0') return std::string(file);
    return std::string(ctx.szPatchDir) + "/" + std::string(file);
}

std::string UPDTBackupDir(const UPDTCONTEXT& ctx) { return UPDTPatchFilePath(ctx, kBackupDirName); }

std::string UPDTBackupFile(const UPDTCONTEXT& ctx, std::string_view partition) {
    return UPDTBackupDir(ctx) + "/mtd_" + std::string(partition);
}

// The patch directory and the volume come from outside: the commands run from
// argument vectors; their logged text keeps the system's format.
void UPDTMoveSystemArchive(const UPDTCONTEXT& ctx, const char* function) {
    const std::string archive = vexa::platform::path(UPDTPatchFilePath(ctx, "hda1.tgz"));
    // UPDTExists maps the path itself, so it is given the unmapped one. When there is no archive,
    // the move is skipped without a log line.
    if (!UPDTExists(UPDTPatchFilePath(ctx, "hda1.tgz"))) return;
    const std::string mv = vexa::platform::path("/bin/mv");
    const std::string volume = vexa::platform::path(ctx.szVolume);
    const std::string target = volume + "/VexaUpgrade.tar.gz";
    // The second argument is only the text for the log. The command runs from the vector, so a
    // blank in a path stays inside one argument.
    if (UPDTExecuteArgv({mv, "-f", archive, target}, mv + " -f " + archive + " " + target) != 0) {
        VLIBSyslog(LOG_ERR, "%s(%d): mv %s to %s/%s fail.", function, __LINE__, archive.c_str(), volume.c_str(),
                   "VexaUpgrade.tar.gz");
    }
}

void UPDTRemoveBackupDir(const UPDTCONTEXT& ctx) {
    const std::string rm = vexa::platform::path("/bin/rm");
    const std::string dir = vexa::platform::path(UPDTBackupDir(ctx));
    const std::string shown = rm + " -rf " + dir;
    VLIBSyslog(LOG_ERR, "szCmd=[%s]", shown.c_str());
    static_cast<void>(UPDTExecuteArgv({rm, "-rf", dir}, shown));  // a failure is logged; nothing waits on it
}

bool UPDTExists(std::string_view system_path) {
    struct stat info {};
    return stat(vexa::platform::path(system_path).c_str(), &info) == 0;
}

std::uint64_t UPDTFileSize(std::string_view system_path) {
    struct stat info {};
    // A failed stat gives 0, the same as an empty file.
    if (stat(vexa::platform::path(system_path).c_str(), &info) != 0) return 0;
    return static_cast<std::uint64_t>(info.st_size);
}
