/*
 * Writes one local group into a set, optionally replacing the record under an old key. The group
 * is packed into its line first. Then the old record is deleted, its description is carried over
 * under the new key with the new name, and the new line and gid entry are stored. A system group
 * that cannot be deleted can still be rewritten under the same key, and it keeps its existing gid
 * entry.
 */
#include <grp.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "group_internal.hpp"
#include "vexa/group.h"
#include "vexa_private.h"

using namespace vexa::group;

namespace {

// The group's line record, pointing into the group itself.
struct group to_unix_group(const VEXAGROUP& group) {
    // The password field is the fixed "x", and the name and member pointers borrow the group's own
    // strings, so the result must not outlive the group.
    struct group line {};
    line.gr_name = group.szName;
    line.gr_passwd = const_cast<char*>("x");
    line.gr_gid = static_cast<gid_t>(group.gid);
    line.gr_mem = group.ppszMember;
    return line;
}

}  // namespace

extern "C" int VEXAGroupDBSet(PGROUP_DB pGroupDb, const char* szOldKey, int cbOldKey, const VEXAGROUP* pGroup) {
    // An old key is optional, but when one is given its length must be positive.
    if (pGroupDb == nullptr || pGroup == nullptr || pGroup->szName == nullptr || (szOldKey != nullptr && cbOldKey <= 0)) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] {
        if (VEXAGroupNameIsValid(pGroup->szName) != 1) {
            VLIB_ERR(ERR_BAD_GROUP_RECORD);
            return -1;
        }
        if (is_domain_name(pGroup->szName)) {
            VLIBSyslog(LOG_ERR, "%s:%d Cannot set not-local group. group name=[%s]", VEXA_SOURCE, __LINE__,
                       pGroup->szName);
            VLIB_ERR(ERR_BAD_PARAMETERS);
            return -1;
        }
        // The stores are keyed by the upper-cased name, so names that differ only in case share
        // one record.
        const auto key = upper_key(pGroup->szName, kSetKeyBuffer);
        if (!key) {
            VLIBSyslog(LOG_ERR, "%s:%d VLIBUnicodeUTF8StrUpper failed, str=%s.", VEXA_SOURCE, __LINE__,
                       pGroup->szName);
            return -1;
        }
        // Packed before the old record goes, so that a group that cannot be
        // written is not lost.
        const struct group line = to_unix_group(*pGroup);
        char* packed = nullptr;
        int packed_size = 0;
        const int length = VEXAGroupDBPackFromUnix(&line, &packed, &packed_size);
        // The line is copied out before the packed buffer is freed.
        const std::string value = length > 0 ? std::string(packed) : std::string();
        std::free(packed);
        if (length <= 0) {
            VLIBSyslog(LOG_ERR, "%s:%d VEXAGroupDBPackFromUnix failed. vexaerr=0x%04X", VEXA_SOURCE, __LINE__,
                       VLIBErrGet());
            return -1;
        }
        bool keep_gid_store = false;
        if (szOldKey != nullptr) {
            const std::string old_key(szOldKey, strnlen(szOldKey, static_cast<size_t>(cbOldKey)));
            // The old description is read before the delete removes it; a description that is
            // missing is not an error.
            const std::optional<std::string> desc = get_text(pGroupDb->pGRPDesc, old_key);
            if (!desc && VLIBErrGet() != ERR_NOT_FOUND) return -1;
            if (VEXAGroupDBDelete(pGroupDb, old_key.c_str(), static_cast<int>(old_key.size()) + 1) != 0) {
                // A system group may change its members, never its name; the
                // default group of accounts not even that way.
                if (VLIBErrGet() != ERR_SYSTEM_GROUP || old_key != *key || is_users(*key)) return -1;
                // The old gid entry stays, so no new one is written below.
                keep_gid_store = true;
            }
            if (desc) {
                const size_t colon = desc->find(':');
                if (colon == std::string::npos) {
                    VLIB_ERR(ERR_BAD_FORMAT);
                    return -1;
                }
                // For example, a description "ADMINS:Staff admins" under the new name "Admins2"
                // becomes "Admins2:Staff admins".
                if (!put_text(pGroupDb->pGRPDesc, *key, pGroup->szName + desc->substr(colon))) return -1;
            }
        }
        if (!put_text(pGroupDb->pGRPName, *key, value)) {
            VLIBSyslog(LOG_ERR, "%s:%d VEXABDbSet pGRPName failed, str=%s. vexaerr=0x%04X", VEXA_SOURCE, __LINE__,
                       key->c_str(), VLIBErrGet());
            return -1;
        }
        // For example, gid 70000 is keyed "070000" and maps to the upper-cased name.
        if (!keep_gid_store && !put_text(pGroupDb->pGRPGID, gid_key(pGroup->gid), *key)) {
            VLIBSyslog(LOG_ERR, "%s:%d VEXABDbSet pGRPGID failed. vexaerr=0x%04X", VEXA_SOURCE, __LINE__,
                       VLIBErrGet());
            return -1;
        }
        return 0;
    });
}
