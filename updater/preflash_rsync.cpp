// The rsync daemon of the new firmware runs without chroot, and only it may
// read its secrets.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "preflash_steps.hpp"
#include "vexa/kvfile.h"
#include "vexa/netbkp.h"
#include "vexa/platform/platform.hpp"
#include "vexa/syslog.h"

namespace preflash {

namespace {

constexpr const char* kStep = "UpdateRsyncdConf";
constexpr const char* kNoChroot = "use chroot = no";
constexpr const char* kLockFileKey = "lock file =";

// "use chroot = no" after the "lock file" line, unless the file has it. A
// file without a "lock file" line stays as it is. False when the file could
// not be read or the line not added.
bool add_no_chroot() {
    char line[64] = {};
    const int found = VLIBFileGetLine(SZF_RSYNCD_CONF, kNoChroot, line, sizeof line, 0);
    if (found < 0) return false;
    if (found > 0) return true;
    if (VLIBFileAddLine(SZF_RSYNCD_CONF, kLockFileKey, kNoChroot, OP_ADD_AFTER) >= 0) return true;
    VLIBSyslog(LOG_ERR, "%s %s(%d) : VLIBFileAddLine(szFile=[%s] szKey=[%s] szLine=[%s] flag=OP_FIND_PREFIX) fail",
               kSource, kStep, __LINE__, SZF_RSYNCD_CONF, kLockFileKey, kNoChroot);
    return false;
}

// A mode or owner that cannot be set leaves the file as it was: the daemon
// still starts with it. The secrets get their mode only once they belong to
// the daemon's group, so that no other group gains a read.
void protect_secrets() {
    const std::string secrets = vexa::platform::path(SZF_RSYNCD_SECRETS);
    // Owner before mode: a change of owner clears the set-id bits.
    if (chown(secrets.c_str(), RSYNCD_SECRETS_UID, RSYNCD_SECRETS_GID) == 0)
        static_cast<void>(chmod(secrets.c_str(), RSYNCD_SECRETS_MODE));
}

}  // namespace

bool UpdateRsyncdConf() {
    const bool added = add_no_chroot();
    if (added) static_cast<void>(chmod(vexa::platform::path(SZF_RSYNCD_CONF).c_str(), 0644));
    protect_secrets();
    return added;
}

}  // namespace preflash
