/*
 * Adds, renames or removes a backup server account of the rsync daemon.
 * VEXANetBackupSetServerPasswd checks that the operation has the names and secret it needs.
 * set_server_passwd then stops the daemon, rewrites the "auth users" line, makes sure the
 * configuration names the secrets file, rewrites the secrets file and starts the daemon again.
 * "admin" is stored as "root" in both files.
 */
#include <unistd.h>

#include <cstring>
#include <string>

#include "netbkp/netbkp_internal.hpp"
#include "svcconf/svcconf_internal.hpp"
#include "vexa/kvfile.h"
#include "vexa/netbkp.h"
#include "vexa/proc.h"
#include "vexa_private.h"

namespace {

// Null passes through as null, so a missing old or new name stays missing.
const char* stored_name(const char* name) { return name && std::strcmp(name, "admin") == 0 ? "root" : name; }

int set_server_passwd(const char* old_name, const char* new_name, const char* secret, int op) {
    old_name = stored_name(old_name);
    new_name = stored_name(new_name);

    // A failed stop is only logged; the change goes ahead.
    if (VLIBProcExec(SZF_RSYNCD_SCRIPT, "stop", nullptr) != 0) {
        VLIBSyslog(LOG_ERR, "%s %s(%d): failed to stop S84rsyncd.sh.", VEXA_SOURCE, "VEXANetBackupSetServerPasswd",
                   __LINE__);
    }

    // On a failure the daemon stays stopped rather than serve half-changed
    // accounts.
    if (vexa::netbkp::NetBackupSetAuthUser(old_name, new_name, op) != 0) return -1;

    char line[256] = {};
    // A negative result is a read failure; 0 means the configuration has no secrets-file line yet,
    // and one is added.
    const int named = VLIBFileGetLine(SZF_RSYNCD_CONF, SZ_RSYNCD_SECRETS_LINE, line, sizeof line, 0);
    if (named < 0) {
        VLIBSyslog(LOG_ERR, "%s %s(%d): VLIBFileGetLine(szFile=[%s], szKey=[%s]) failed", VEXA_SOURCE,
                   "VEXANetBackupSetServerPasswd", __LINE__, SZF_RSYNCD_CONF, SZ_RSYNCD_SECRETS_LINE);
        return -1;
    }
    if (named == 0 && VLIBFileAddLine(SZF_RSYNCD_CONF, nullptr, SZ_RSYNCD_SECRETS_LINE, OP_ADD_AFTER) != 1) {
        VLIBSyslog(LOG_ERR, "%s %s(%d): VLIBFileAddLine(szFile=[%s], szLine=[%s]) failed", VEXA_SOURCE,
                   "VEXANetBackupSetServerPasswd", __LINE__, SZF_RSYNCD_CONF, SZ_RSYNCD_SECRETS_LINE);
        return -1;
    }

    if (vexa::netbkp::NetBackupSetRsyncdSecrets(old_name, new_name, secret, op) != 0) return -1;

    // A failed start is only logged, and 0 is still returned because both files were already
    // written.
    sleep(2);
    if (VLIBProcExec(SZF_RSYNCD_SCRIPT, "start", nullptr) != 0) {
        VLIBSyslog(LOG_ERR, "%s:%d(%s): failed to start S84rsyncd.sh.", VEXA_SOURCE, __LINE__,
                   "VEXANetBackupSetServerPasswd");
    }
    return 0;
}

// A missing name counts as usable here; whether a name may be missing is decided per operation by
// given.
bool usable(const char* name) { return !name || vexa::netbkp::usable_name(name); }

}  // namespace

extern "C" int VEXANetBackupSetServerPasswd(const char* szOldName, const char* szNewName, const char* szSecret, int op) {
    // Delete needs only the old name and never reads the secret; add needs the new name and
    // secret; modify needs all three.
    const bool given = (op == NETBKP_OP_ADD && szNewName && szSecret) ||
                       (op == NETBKP_OP_MODIFY && szOldName && szNewName && szSecret) ||
                       (op == NETBKP_OP_DELETE && szOldName);
    // A secret becomes part of a line: a line break in it would write a
    // second, forged account; an over-long one would be cut.
    const bool sound = given && usable(szOldName) && usable(szNewName) &&
                       (op == NETBKP_OP_DELETE ||
                        (!vexa::svcconf::has_control_byte(szSecret) &&
                         std::strlen(szNewName) + 1 + std::strlen(szSecret) < CB_RSYNCD_SECRET_LINE));
    if (!given || !sound) {
        VLIBSyslog(LOG_ERR, "%s %s(%d) : bad parameters", VEXA_SOURCE, "VEXANetBackupSetServerPasswd", __LINE__);
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] { return set_server_passwd(szOldName, szNewName, szSecret, op); });
}
