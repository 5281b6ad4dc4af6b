/*
 * Copies an account's stored LM and NT hash text into two caller buffers. The name is upper-cased
 * into a key, and its smb line is read and split at ':'; fields 2 and 3 hold the hashes.
 */
#include <cstdio>

#include "user_internal.hpp"
#include "useropr_internal.hpp"
#include "vexa/user.h"
#include "vexa_private.h"

extern "C" int VEXAUserGetSmbPasswd(const char* szName, char* szLM, int cbLM, char* szNT, int cbNT) {
    // Both buffers must be exactly CB_USER_SMB_HASH bytes. snprintf cuts longer text to fit and
    // always writes a zero.
    if (szName == nullptr || szLM == nullptr || szNT == nullptr || cbLM != CB_USER_SMB_HASH ||
        cbNT != CB_USER_SMB_HASH) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] {
        const auto key = vexa::user::upper_key(szName);
        if (!key) {
            VLIBSyslog(LOG_ERR, "%s:%d VLIBUnicodeUTF8StrUpper failed, str=%s", VEXA_SOURCE, __LINE__, szName);
            return -1;
        }
        return vexa::useropr::read_users([&](PUSER_DB set) {
            const auto line = vexa::user::get_text(set->pPWDSMB, *key);
            if (!line) {
                VLIB_ERR(ERR_USER_NOT_FOUND);
                return -1;
            }
            const auto fields = vexa::user::split(*line, ':');
            // A line with any other field count is refused rather than read at the wrong
            // positions.
            if (fields.size() != 7) {
                VLIB_ERR(ERR_BAD_FORMAT);
                return -1;
            }
            std::snprintf(szLM, static_cast<size_t>(cbLM), "%s", fields[2].c_str());
            std::snprintf(szNT, static_cast<size_t>(cbNT), "%s", fields[3].c_str());
            return 0;
        });
    });
}
