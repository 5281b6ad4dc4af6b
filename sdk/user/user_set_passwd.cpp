/*
 * Replaces the password hashes of a batch of accounts. Under an exclusive password lock, each
 * account's shadow line gets the new hash, and its SMB line gets the new LM and NT values. The
 * other fields of each line are rebuilt from the stored record. An account that is missing,
 * malformed or given bad text is skipped, while a failed upper-casing or write ends the batch. The
 * database is dumped once when at least one account changed.
 */
#include <sys/file.h>

#include <string>

#include "group/group_internal.hpp"
#include "user_internal.hpp"
#include "vexa/lock.h"
#include "vexa/user.h"
#include "vexa_private.h"

using namespace vexa::user;

namespace {

// A hash or hex string that would split or forge a line is refused.
bool safe_field(const char* text) {
    // ':' separates the fields of both stored lines.
    return !has_control(text) && std::string_view(text).find(':') == std::string_view::npos;
}

// -1 ends the call, 0 skips the account, 1 changed it.
int set_one(PUSER_DB set, const VEXAUSER& user, const char* hash, const char* lm, const char* nt) {
    const auto key = upper_key(user.szName);
    if (!key) {
        VLIBSyslog(LOG_ERR, "%s:%d VLIBUnicodeUTF8StrUpper failed [%s]", VEXA_SOURCE, __LINE__, user.szName);
        return -1;
    }
    if (!safe_field(hash) || !safe_field(lm) || !safe_field(nt)) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return 0;
    }
    const auto shadow = get_text(set->pPWDShadow, *key);
    if (!shadow) {
        VLIBSyslog(LOG_NOTICE, "%s:%d VEXABDbGet pPWDShadow [%s] failed. vexaerr=0x%04X", VEXA_SOURCE, __LINE__,
                   user.szName, VLIBErrGet());
        return 0;
    }
    const auto shadow_fields = split(*shadow, ':');
    // The shadow line must split into exactly 9 fields. Fields 0 and 2 and field 7 are kept, the
    // hash replaces field 1, fields 3 to 6 become 0, 99999, 7 and empty, and field 8 is empty. For
    // example, fields bob, old, 19000, 0, 99999, 7, "", "", "" give "bob:NEW:19000:0:99999:7:::".
    if (shadow_fields.size() != 9) return 0;
    const std::string new_shadow =
        shadow_fields[0] + ":" + hash + ":" + shadow_fields[2] + ":0:99999:7::" + shadow_fields[7] + ":";
    if (!put_text(set->pPWDShadow, *key, new_shadow)) {
        VLIBSyslog(LOG_ERR, "%s:%d VEXABDbSet pPWDShadow failed. vexaerr=0x%04X", VEXA_SOURCE, __LINE__,
                   VLIBErrGet());
        return -1;
    }
    const auto smb = get_text(set->pPWDSMB, *key);
    if (!smb) {
        VLIBSyslog(LOG_NOTICE, "%s:%d VEXABDbGet pPWDSMB [%s] failed. vexaerr=0x%04X", VEXA_SOURCE, __LINE__,
                   user.szName, VLIBErrGet());
        return 0;
    }
    const auto smb_fields = split(*smb, ':');
    // The SMB line must split into exactly 7 fields. Fields 0, 1, 4 and 5 are kept, LM and NT
    // replace fields 2 and 3, and the line ends with an empty field 6.
    if (smb_fields.size() != 7) return 0;
    const std::string new_smb = smb_fields[0] + ":" + smb_fields[1] + ":" + lm + ":" + nt + ":" + smb_fields[4] +
                                ":" + smb_fields[5] + ":";
    if (!put_text(set->pPWDSMB, *key, new_smb)) {
        VLIBSyslog(LOG_ERR, "%s:%d VEXABDbSet pPWDSMB failed. vexaerr=0x%04X", VEXA_SOURCE, __LINE__, VLIBErrGet());
        return -1;
    }
    return 1;
}

}  // namespace

extern "C" int VEXAUserSetPasswd(const PVEXAUSER* rgpUser, const char* const* rgszHash, const char* const* rgszLM,
                                 const char* const* rgszNT, int count) {
    if (rgpUser == nullptr || rgszHash == nullptr || rgszLM == nullptr || rgszNT == nullptr || count < 0) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    if (count == 0) return 0;
    return vexa::guarded(-1, [&] {
        vexa::group::OpLock lock(LK_PW, LOCK_EX);
        if (!lock.held()) return -1;
        PUSER_DB set = VEXAUserDBOpen();
        if (set == nullptr) {
            VLIB_ERR(ERR_OPEN_FAILED);
            return -1;
        }
        bool changed = false;
        bool ended = false;
        // An entry with any null pointer is skipped without setting an error.
        for (int i = 0; i < count && !ended; ++i) {
            const VEXAUSER* user = rgpUser[i];
            if (user == nullptr || user->szName == nullptr || rgszHash[i] == nullptr || rgszLM[i] == nullptr ||
                rgszNT[i] == nullptr)
                continue;
            // Only a result below 0 stops the loop; a skipped account lets the batch go on.
            const int rc = set_one(set, *user, rgszHash[i], rgszLM[i], rgszNT[i]);
            if (rc < 0) ended = true;
            if (rc > 0) changed = true;
        }
        int result = -1;
        if (!ended && changed) {
            // A change that did not reach the account files is no success.
            if (VEXAUserDBDump(set) != 0)
                VLIBSyslog(LOG_ERR, "%s:%d VEXAUserDBDump failed. vexaerr=0x%04X", VEXA_SOURCE, __LINE__,
                           VLIBErrGet());
            else
                result = 0;
        } else if (!ended) {
            // ERR_USER_NOT_FOUND is set when the batch ran to its end without changing any
            // account.
            VLIB_ERR(ERR_USER_NOT_FOUND);
        }
        VEXAUserDBClose(set);
        // A failed unlock fails the call even after a successful dump.
        if (!lock.release()) return -1;
        return result;
    });
}
