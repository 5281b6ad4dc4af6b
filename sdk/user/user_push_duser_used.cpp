/*
 * Appends to *ppList each domain account that some share's write list grants. Write-list entries
 * are expanded: a plain name stands for itself, an '@' entry for its group's members, and an '@'
 * entry containing "\domain users" for all domain users. The expanded names are filtered to domain
 * names, and each is added once across all shares. Returns the number of names counted, or -1 on a
 * bad argument, a cursor error or a failed push.
 */
#include <cstdlib>
#include <set>
#include <string>

#include "user_internal.hpp"
#include "vexa/group.h"
#include "vexa/share.h"
#include "vexa/strlist.h"
#include "vexa/user.h"
#include "vexa_private.h"

namespace {

// The domain accounts a write-list entry stands for.
bool expand(const std::string& entry, PVLIBSzList* names) {
    // An empty entry or a name without a leading '@' is pushed as it is.
    if (entry.empty() || entry[0] != '@') return VLIBSzListPush(names, entry.c_str()) >= 0;
    // The search is case-sensitive, and a match enumerates every domain user instead of listing a
    // group.
    if (entry.find("\\domain users") != std::string::npos) return VEXAUserEnum(names, USER_ENUM_DOMAIN) >= 0;
    // Otherwise the text after the '@' is passed to VEXAGroupListMember as the group name.
    return VEXAGroupListMember(entry.c_str() + 1, names) == 0;
}

}  // namespace

extern "C" int VEXAUserPushDUserUsed(PVLIBSzList* ppList) {
    // *ppList must already be allocated, because names are pushed onto it.
    if (ppList == nullptr || *ppList == nullptr) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] {
        PVEXASHAREDB shares = VEXAShareDBOpenDefault();
        if (shares == nullptr) return -1;
        PVEXASHARE share = nullptr;
        PVLIBSzList names = PslVLIBSzListAlloc(SZLIST_MIN_SIZE);
        // Names added so far across all shares; a name granted by several shares is pushed only
        // once.
        std::set<std::string> added;
        int count = 0;
        bool ok = names != nullptr;
        while (ok) {
            if (VEXAShareDBCursorGet(shares, &share) != 0) {
                if (VLIBErrGet() != ERR_DB_NO_MORE_RECORDS) {
                    VLIBSyslog(LOG_ERR, "%s:%d VEXAShareDBCursorGet() error. vexaerr=0x%04X", VEXA_SOURCE, __LINE__,
                               VLIBErrGet());
                    ok = false;
                }
                break;
            }
            if (share->szWriteList == nullptr) continue;
            (void)VLIBSzListClear(names);
            for (const std::string& entry : vexa::user::split(share->szWriteList, ',')) {
                // A group that cannot be listed grants nobody anything here.
                if (!expand(entry, &names)) continue;
            }
            // The loop stops as soon as a push onto the caller's list fails.
            for (uint32_t i = 0; i < names->nItem && ok; ++i) {
                const char* name = SzVLIBSzListGet(names, static_cast<int>(i));
                if (name == nullptr || !vexa::user::is_domain_name(name) || !added.insert(name).second) continue;
                if (VLIBSzListPush(ppList, name) < 0) {
                    VLIBSyslog(LOG_ERR, "%s:%d ListPush %s fail", VEXA_SOURCE, __LINE__, name);
                    ok = false;
                }
                ++count;
            }
        }
        std::free(share);
        VLIBSzListFree(names);
        VEXAShareDBClose(shares);
        return ok ? count : -1;
    });
}
