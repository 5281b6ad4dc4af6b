/*
 * Rewrites the invalid-users, write and read lists of every share after users are renamed, using a
 * map from upper-cased old name to new name. Each share is read by cursor, and its three lists are
 * passed through modify_list. A share whose lists changed is stored again from a copy that points
 * at the new strings. smb.conf is dumped once at the end, only when something changed and nothing
 * failed. Returns 0, or -1.
 */
#include <cstdlib>
#include <optional>
#include <set>
#include <string>

#include "useropr_internal.hpp"
#include "vexa/share.h"
#include "vexa/user.h"
#include "vexa_private.h"

extern "C" int VEXAUserModifySmbConf(const VLIBSzHash* pRenameMap) {
    if (pRenameMap == nullptr) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] {
        PVEXASHAREDB shares = VEXAShareDBOpenDefault();
        // Returns -1 here without setting an error of its own when the default share database
        // cannot be opened.
        if (shares == nullptr) return -1;
        PVEXASHARE share = nullptr;
        std::set<std::string> seen;
        bool changed = false;
        bool ok = true;
        for (;;) {
            if (VEXAShareDBCursorGet(shares, &share) != 0) {
                if (VLIBErrGet() != ERR_DB_NO_MORE_RECORDS) {
                    VLIBSyslog(LOG_ERR, "%s:%d VEXAShareDBCursorGet() error. vexaerr=0x%04X", VEXA_SOURCE, __LINE__,
                               VLIBErrGet());
                    ok = false;
                }
                break;
            }
            // Shares are identified by name, so a name already handled is skipped.
            if (!seen.insert(share->szName).second) continue;
            bool failed = false;
            // Each call yields a value only when at least one entry was renamed, so an untouched
            // list keeps its original pointer in the copy.
            const auto invalid = vexa::useropr::modify_list(share->szInvalidUsers, pRenameMap, &failed);
            const auto write = vexa::useropr::modify_list(share->szWriteList, pRenameMap, &failed);
            const auto read = vexa::useropr::modify_list(share->szReadList, pRenameMap, &failed);
            if (!invalid && !write && !read) continue;
            // The shallow copy keeps every other field of the cursor record. The replaced pointers
            // refer into the optional strings, which stay alive until VEXAShareDBSet has returned.
            VEXASHARE copy = *share;
            if (invalid) copy.szInvalidUsers = const_cast<char*>(invalid->c_str());
            if (write) copy.szWriteList = const_cast<char*>(write->c_str());
            if (read) copy.szReadList = const_cast<char*>(read->c_str());
            // The name is copied into its own string, so the key passed to VEXAShareDBSet does not
            // point into the cursor record.
            const std::string name = share->szName;
            if (VEXAShareDBSet(shares, name.c_str(), &copy) != 0) {
                VLIBSyslog(LOG_ERR, "%s:%d VEXAShareDBSet %s failed. vexaerr=0x%04X", VEXA_SOURCE, __LINE__,
                           name.c_str(), VLIBErrGet());
                ok = false;
                break;
            }
            changed = true;
        }
        std::free(share);
        // smb.conf is written once for all shares.
        if (ok && changed && VEXAShareDBDump(shares) != 0) {
            VLIBSyslog(LOG_ERR, "%s:%d VEXAShareDBDump failed. vexaerr=0x%04X", VEXA_SOURCE, __LINE__, VLIBErrGet());
            ok = false;
        }
        VEXAShareDBClose(shares);
        return ok ? 0 : -1;
    });
}
