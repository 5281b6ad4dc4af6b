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

extern "C" int VEXALocalUserInfoEnum(PVEXALOCALUSERINFO* ppHead) {
    if (ppHead == nullptr) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    *ppHead = nullptr;
    PVEXALOCALUSERINFO head = nullptr;
    PVEXALOCALUSERINFO* tail = &head;
    const int count = vexa::guarded(-1, [&] {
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
        int n = 0;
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
            if (vexa::user::is_domain_name(key_text)) continue;
            vexa::useropr::NameUid account;
            if (!vexa::useropr::parse_name_uid(
                    std::string(static_cast<const char*>(value),
                                strnlen(static_cast<const char*>(value), static_cast<size_t>(value_size))),
                    &account))
                continue;
            if (account.uid != -1 && static_cast<unsigned>(account.uid) < USER_UID_FIRST) continue;
            if (account.uid == USER_GUEST_UID && !guest) continue;
            auto* node = static_cast<PVEXALOCALUSERINFO>(std::calloc(1, sizeof(VEXALOCALUSERINFO)));
            char* name = strdup(account.name.c_str());
            if (node == nullptr || name == nullptr) {
                std::free(node);
                std::free(name);
                VLIB_ERR(ERR_OUT_OF_MEMORY);
                ok = false;
                break;
            }
            node->uid = account.uid;
            node->gid = account.gid;
            node->szName = name;
            *tail = node;
            tail = &node->pNext;
            ++n;
        }
        std::free(key);
        std::free(value);
        VEXAUserDBClose(set);
        if (!lock.release()) return -1;
        return ok ? n : -1;
    });
    if (count < 0) {
        VEXALocalUserInfoFree(head);
        return -1;
    }
    *ppHead = head;
    return count;
}
