// The configuration migration after the new images are written: a fixed list
// of steps, each chosen by the build number of the firmware being replaced,
// that brings the running system's files into the form the new firmware reads.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "migration.hpp"

#include "migration_steps.hpp"
#include "vexa/error.h"
#include "vexa/kvfile.h"
#include "vexa/platform/platform.hpp"
#include "vexa/platform/process.hpp"
#include "vexa/support/named_lock.hpp"
#include "vexa/syslog.h"

namespace migration {

namespace {

// Unlinks a file; one that does not exist counts as removed. On failure
// errno tells why.
bool remove_file(const char* system_path) {
    return unlink(vexa::platform::path(system_path).c_str()) == 0 || errno == ENOENT;
}

bool remove_or_log_update(const char* system_path) {
    if (remove_file(system_path)) return true;
    const int error = errno;
    VLIBSyslog(LOG_ERR, "%s:%d(%s) Failed to update [%s], errno=(%d)[%s]", kSource, __LINE__, kFunction, system_path,
               error, std::strerror(error));
    return false;
}

bool remove_or_log_removal(const char* system_path, const char* shown) {
    if (remove_file(system_path)) return true;
    const int error = errno;
    VLIBSyslog(LOG_ERR, "%s:%d(%s) Failed to remove %s, errno=(%d)[%s]", kSource, __LINE__, kFunction, shown, error,
               std::strerror(error));
    return false;
}

bool remove_atalk_startup() { return remove_or_log_update("/usr/vexa/etc/rc.atalk"); }
bool remove_papd_config() { return remove_or_log_update("/usr/vexa/etc/papd.conf"); }
bool remove_profile() { return remove_or_log_removal("/etc/profile", "/etc/profile"); }
bool remove_jumbo_frame_script() {
    return remove_or_log_removal("/usr/vexa/etc/rc.d/S78JumboFrame.sh", "/usr/vexa/etc/rc.d");
}
bool remove_manutil_config() { return remove_or_log_update("/usr/vexa/etc/manutil.conf"); }
bool remove_php_config() { return remove_or_log_removal("/usr/vexa/etc/php.ini", "/usr/vexa/etc/php.ini"); }

// Why a command failed, for its log line: the exit status it gave, the
// signal that ended it, or the reason it could not be started.
std::string failure_text(int wait_status, int spawn_errno) {
    if (wait_status == -1) return std::strerror(spawn_errno);
    if (WIFSIGNALED(wait_status)) return "killed by signal " + std::to_string(WTERMSIG(wait_status));
    return "exit status " + std::to_string(WEXITSTATUS(wait_status));
}

// Runs a command of the configuration copy; a failure is logged with its text
// and, in the errno field, the command's exit status (-1 when it did not exit).
bool run_logged(const std::vector<std::string>& argv) {
    const int status = vexa::platform::run(argv);
    if (status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    const int spawn_errno = errno;
    VLIBSyslog(LOG_ERR, "%s:%d(%s) Failed to execute szCmd=[%s], errno=(%d)[%s]", kSource, __LINE__, kFunction,
               vexa::platform::joined(argv).c_str(), vexa::platform::exit_code(status),
               failure_text(status, spawn_errno).c_str());
    return false;
}

// The entries of a folder whose names do not begin with a dot, as paths, in
// name order. A missing folder has none. False when it cannot be read.
bool visible_entries(const std::string& dir, std::vector<std::string>* entries) {
    DIR* stream = opendir(dir.c_str());
    if (!stream) return errno == ENOENT;
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = readdir(stream)) {
        if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    }
    const bool read = errno == 0;
    closedir(stream);
    std::sort(names.begin(), names.end());
    for (const auto& name : names) entries->push_back(dir + "/" + name);
    return read;
}

// Early single-disk boards kept their configuration under "/writeable": the
// files the new firmware no longer wants go, and a copy of the old
// configuration and logs is kept on the volume.
bool move_writeable_config_aside(const UPDTCONTEXT& ctx) {
    bool ok = remove_or_log_removal("/etc/rc", "/etc/rc");
    ok = remove_or_log_removal("/etc/fstab", "/etc/fstab") && ok;

    const std::string saved = vexa::platform::path(std::string(ctx.szVolume) + "/s@vedconfig");
    ok = run_logged({vexa::platform::path("/bin/mkdir"), "-p", saved}) && ok;

    std::vector<std::string> copy = {vexa::platform::path("/bin/cp"), "-pR"};
    for (const char* dir : {"/writeable/configs", "/writeable/logs"}) {
        const std::string source = vexa::platform::path(dir);
        if (!visible_entries(source, &copy)) {
            const int error = errno;
            VLIBSyslog(LOG_ERR, "%s:%d(%s) Failed to execute szCmd=[%s], errno=(%d)[%s]", kSource, __LINE__,
                       kFunction, ("/bin/cp -pR " + source + "/* " + saved).c_str(), error, std::strerror(error));
            ok = false;
        }
    }
    if (copy.size() == 2) return ok;  // nothing to keep
    copy.push_back(saved);
    return run_logged(copy) && ok;
}

constexpr const char* kCrontab = "/etc/crontab";

// Drops every crontab line holding pattern. The file is rewritten whole
// through a temporary copy for each line, so a failure leaves it as it was
// before that line. 0 when no line is left, -1 on failure.
int drop_crontab_lines(const char* pattern) {
    for (;;) {
        const int result = VLIBFileSetLine(kCrontab, pattern, nullptr, 0);
        if (result == 0) return 0;
        if (result < 0) return -1;
    }
}

// Two jobs of old firmware that the new one no longer has.
bool drop_obsolete_cron_jobs() {
    struct stat info {};
    if (stat(vexa::platform::path(kCrontab).c_str(), &info) != 0) return true;  // no crontab, no job
    bool ok = true;
    if (drop_crontab_lines("vacuumdb") != 0) {
        VLIBSyslog(LOG_ERR, "%s(%d) Failed to remove vacuumdb from crontab.", kFunction, __LINE__);
        ok = false;
    }
    if (drop_crontab_lines("/bin/rm -f /var/log/*.html") != 0) {
        if (VLIBErrGet() == ERR_RENAME_FAILED) {
            VLIBSyslog(LOG_ERR, "%s(%d) Failed to remove \"rm -f /var/log/*.html\" from crontab.", kFunction,
                       __LINE__);
        } else {
            VLIBSyslog(LOG_ERR, "%s(%d) Failed to remove \"rm -f /var/log/\\*.html\" from crontab.", kFunction,
                       __LINE__);
        }
        ok = false;
    }
    return ok;
}

constexpr const char* kMtuKey = "MTUValue";

void log_mtu_failure(int line) {
    VLIBSyslog(LOG_ERR, "%s(%d) Failed to update MTUValue in /etc/vexainfo.conf.", kFunction, line);
}

// Jumbo frame sizes older firmware offered that the network driver no longer takes.
bool lower_jumbo_frame_size() {
    const vexa::NamedLock lock(LK_VEXAINFO);
    if (!lock.held()) {
        log_mtu_failure(__LINE__);
        return false;
    }
    char value[32] = {};
    if (VLIBFileGetKeyValue(kVexaInfo, kMtuKey, value, sizeof value, 0) <= 0) return true;
    const char* lowered = std::strcmp(value, "4074") == 0 ? "4000" : std::strcmp(value, "9000") == 0 ? "8000" : nullptr;
    if (!lowered) return true;
    if (VLIBFileSetKeyValue(kVexaInfo, kMtuKey, lowered, SZ_KV_LINE_FORMAT) != 1) {
        log_mtu_failure(__LINE__);
        return false;
    }
    return true;
}

// The MTU setting moved from "MTUValue" to the interface's own key.
bool move_mtu_to_eth0() {
    const vexa::NamedLock lock(LK_VEXAINFO);
    if (!lock.held()) {
        log_mtu_failure(__LINE__);
        return false;
    }
    bool ok = true;
    char value[32] = {};
    if (VLIBFileGetKeyValue(kVexaInfo, kMtuKey, value, sizeof value, 0) > 0 &&
        VLIBFileSetKeyValue(kVexaInfo, "eth0_mtu", value, SZ_KV_LINE_FORMAT) != 1) {
        log_mtu_failure(__LINE__);
        ok = false;
    }
    if (VLIBFileRemoveKey(kVexaInfo, kMtuKey) < 0) {
        log_mtu_failure(__LINE__);
        ok = false;
    }
    return ok;
}

bool rewrite_user_homes() {
    if (RewriteUserHomes()) return true;
    VLIBSyslog(LOG_ERR, "%s(%d) Rewrite /etc/passwd user home failed.", kFunction, __LINE__);
    return false;
}

// One step: run when its migration flag is set (always without one). A hard
// step that fails makes the whole migration fail and the flash roll back.
struct Step {
    int MigrationFlags::*gate;
    bool hard;
    bool (*run)(const UPDTCONTEXT& ctx);
};

// Most steps need nothing of the run's state.
template <bool (*Run)()>
bool plain(const UPDTCONTEXT&) {
    return Run();
}

constexpr Step kSteps[] = {
    {&MigrationFlags::upTo107, true, plain<remove_atalk_startup>},
    {&MigrationFlags::upTo210, true, plain<remove_papd_config>},
    {&MigrationFlags::upTo229, true, plain<CreateFtpAccounts>},
    {&MigrationFlags::upTo250, true, plain<remove_profile>},
    {&MigrationFlags::upTo251, true, plain<remove_jumbo_frame_script>},
    {nullptr, true, plain<remove_manutil_config>},
    {&MigrationFlags::earlyBoard, true, move_writeable_config_aside},
    {nullptr, false, plain<remove_php_config>},
    {nullptr, false, plain<drop_obsolete_cron_jobs>},
    {&MigrationFlags::upTo308, false, plain<lower_jumbo_frame_size>},
    {&MigrationFlags::below548, false, plain<move_mtu_to_eth0>},
    {&MigrationFlags::upTo770, false, plain<rewrite_user_homes>},
    {&MigrationFlags::upTo770Second, false, plain<CreateUserAttributes>},
    {&MigrationFlags::below776, false, plain<CreateMailAccounts>},
    {&MigrationFlags::upTo826, false, plain<ResetLanguageKeys>},
    // Every build that ran an account step above is below 776.
    {&MigrationFlags::below776, false, plain<RefreshAccountStores>},
};

}  // namespace

}  // namespace migration

int UPDTUpdateConfig(const UPDTCONTEXT& ctx) {
    int result = 0;
    for (const migration::Step& step : migration::kSteps) {
        if (step.gate && !(ctx.migration.*step.gate)) continue;
        if (!step.run(ctx) && step.hard) result = -1;
    }
    return result;
}
