#include <cstdlib>
#include <cstring>

#include "group_internal.hpp"
#include "vexa/group.h"
#include "vexa_private.h"

using namespace vexa::group;

extern "C" int VEXAGroupGetFreeGid(PGROUP_DB pGroupDb) {
    if (pGroupDb == nullptr || pGroupDb->pGRPGID == nullptr) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] {
        PVEXABDB store = pGroupDb->pGRPGID;
        void* buffer = nullptr;
        int size = 0;
        int start = 0;
        if (VEXABDbGet(store, SZK_GROUP_CURRENT_GID, CB_GROUP_CURRENT_GID, &buffer, &size) == 0 &&
            size == static_cast<int>(sizeof(int32_t))) {
            int32_t current = 0;
            std::memcpy(&current, buffer, sizeof current);
            start = current + 1;
        } else if (VLIBErrGet() == ERR_NOT_FOUND) {
            std::free(buffer);
            buffer = nullptr;
            void* key = nullptr;
            int key_size = 0;
            // No record at all: the range starts at its first gid.
            start = GROUP_GID_FIRST;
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
        if (start <= GROUP_GID_FIRST || start > GROUP_GID_LAST) start = GROUP_GID_FIRST;
        int candidate = start;
        do {
            const auto found = get_text(store, gid_key(candidate));
            if (!found) return candidate;  // any failed read counts as free
            candidate = candidate == GROUP_GID_LAST ? GROUP_GID_FIRST : candidate + 1;
        } while (candidate != start);
        VLIB_ERR(ERR_NO_FREE_GID);
        return -1;
    });
}
