#include <sys/file.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "group/group_internal.hpp"
#include "user_internal.hpp"
#include "useropr_internal.hpp"
#include "vexa/guest.h"
#include "vexa/lock.h"
#include "vexa/user.h"
#include "vexa_private.h"

extern "C" int VEXAUserEnum(PVLIBSzList* ppList, int flags) {
    constexpr int kAll = USER_ENUM_LOCAL | USER_ENUM_DOMAIN | USER_ENUM_DOMAIN_USED;
    if (ppList == nullptr || *ppList == nullptr || (flags & kAll) == 0) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] {
        int count = 0;
        if (flags & USER_ENUM_DOMAIN_USED) {
            count = VEXAUserPushDUserUsed(ppList);
            if (count < 0) return -1;
        }
        vexa::group::OpLock lock(LK_PW, LOCK_SH);
        if (!lock.held()) return -1;
        PUSER_DB set = VEXAUserDBOpen();
        if (set == nullptr) {
            VLIB_ERR(ERR_OPEN_FAILED);
            return -1;
        }
        const bool guest = VLIBIsGuestSupported() == 1;
        void* key = nullptr;
        int key_size = 0;
        void* value = nullptr;
        int value_size = 0;
        bool ok = true;
        (void)VEXABDbCursorSetType(set->pPWDName, BDB_CURSOR_FIRST);
        for (;;) {
            if (VEXABDbCursorGet(set->pPWDName, 1, &key, &key_size, &value, &value_size) != 0) {
                if (VLIBErrGet() != ERR_DB_NO_MORE_RECORDS) {
                    VLIB_ERR(ERR_ENUM_FAILED);
                    ok = false;
                }
                break;
            }
            (void)VEXABDbCursorSetType(set->pPWDName, BDB_CURSOR_NEXT);
            const std::string key_text(static_cast<const char*>(key),
                                       strnlen(static_cast<const char*>(key), static_cast<size_t>(key_size)));
            const int type = vexa::user::is_domain_name(key_text) ? USER_ENUM_DOMAIN : USER_ENUM_LOCAL;
            if ((type & flags) == 0) continue;
            vexa::useropr::NameUid account;
            if (!vexa::useropr::parse_name_uid(
                    std::string(static_cast<const char*>(value),
                                strnlen(static_cast<const char*>(value), static_cast<size_t>(value_size))),
                    &account))
                continue;
            if (type == USER_ENUM_LOCAL && account.uid != -1) {
                if (static_cast<unsigned>(account.uid) < USER_UID_FIRST) continue;
                if (account.uid == USER_GUEST_UID && !guest) continue;
            }
            if (VLIBSzListInsert(ppList, static_cast<int>((*ppList)->nItem), account.name.c_str()) < 0) {
                VLIB_ERR(ERR_ENUM_FAILED);
                ok = false;
                break;
            }
            ++count;
        }
        std::free(key);
        std::free(value);
        VEXAUserDBClose(set);
        if (!lock.release()) return -1;
        return ok ? count : -1;
    });
}
