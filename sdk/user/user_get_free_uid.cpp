#include <cstdlib>
#include <cstring>

#include "user_internal.hpp"
#include "vexa/user.h"
#include "vexa_private.h"

extern "C" int VEXAUserGetFreeUid(PUSER_DB pUserDb) {
    if (pUserDb == nullptr || pUserDb->pPWDUID == nullptr) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] {
        PVEXABDB store = pUserDb->pPWDUID;
        void* buffer = nullptr;
        int size = 0;
        int start = 0;
        if (VEXABDbGet(store, SZK_USER_CURRENT_UID, CB_USER_CURRENT_UID, &buffer, &size) == 0 &&
            size == static_cast<int>(sizeof(int32_t))) {
            int32_t current = 0;
            std::memcpy(&current, buffer, sizeof current);
            start = current + 1;
        } else if (VLIBErrGet() == ERR_NOT_FOUND) {
            std::free(buffer);
            buffer = nullptr;
            void* key = nullptr;
            int key_size = 0;
            start = USER_UID_FIRST;
            if (VEXABDbCursorSetType(store, BDB_CURSOR_LAST) == 0 &&
                VEXABDbCursorGet(store, 1, &key, &key_size, &buffer, &size) == 0)
                start = std::atoi(static_cast<const char*>(key)) + 1;
            std::free(key);
            (void)VEXABDbCursorSetType(store, BDB_CURSOR_NEXT);
        } else {
            std::free(buffer);
            VLIB_ERR(ERR_DB_GET_FAILED);
            return -1;
        }
        std::free(buffer);
        if (start < USER_UID_FIRST || start > USER_UID_LAST - 1) start = USER_UID_FIRST;
        int candidate = start;
        do {
            if (!vexa::user::get_text(store, vexa::user::uid_key(candidate))) return candidate;
            candidate = candidate == USER_UID_LAST ? USER_UID_FIRST : candidate + 1;
        } while (candidate != start);
        VLIB_ERR(ERR_NO_FREE_UID);
        return -1;
    });
}
