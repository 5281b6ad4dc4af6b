/*
 * Removes a local account from its user set: the uid store's pairing and the records in the name,
 * SMB, conf and shadow stores. Domain accounts and system uids are refused.
 */
#include <string>

#include "user_internal.hpp"
#include "vexa/user.h"
#include "vexa_private.h"

using namespace vexa::user;

namespace {

int remove_account(PUSER_DB set, const std::string& key) {
    if (is_domain_name(key)) {
        VLIB_ERR(ERR_BAD_USER_RECORD);
        return -1;
    }
    PasswdLine passwd;
    // The passwd line is read first because the uid pairing can only be deleted by its uid.
    if (!read_passwd(set->pPWDName, key, &passwd)) return -1;
    if (is_system_uid(passwd.uid)) {
        VLIB_ERR(ERR_SYSTEM_USER);
        return -1;
    }
    // The deletes are not undone: a failure partway leaves the stores already cleared without the
    // account.
    if (!delete_uid_pair(set->pPWDUID, passwd.uid, key)) return -1;
    for (PVEXABDB store : {set->pPWDName, set->pPWDSMB, set->pPWDVexaser, set->pPWDShadow})
        if (!delete_text(store, key)) return -1;
    return 0;
}

}  // namespace

extern "C" int VEXAUserDBDelete(PUSER_DB pUserDb, const char* szKey) {
    if (pUserDb == nullptr || szKey == nullptr || *szKey == '\0') {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] { return remove_account(pUserDb, szKey); });
}
