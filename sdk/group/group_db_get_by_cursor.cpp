/*
 * Returns the next group at the name store's cursor that matches the type flags, stepping past
 * every record it reads, including the ones it skips. When includeSystem is zero and local groups
 * are requested, local groups below GROUP_GID_FIRST are skipped, except gid -1 and the default
 * users group. At the end of the store the call returns -1 and keeps ERR_DB_NO_MORE_RECORDS.
 */
#include <cstdlib>
#include <cstring>
#include <string>

#include "group_internal.hpp"
#include "vexa/group.h"
#include "vexa_private.h"

using namespace vexa::group;

extern "C" int VEXAGroupDBGetByCursor(PGROUP_DB pGroupDb, PVEXAGROUP* ppGroup, int flags, int includeSystem) {
    if (pGroupDb == nullptr || pGroupDb->pGRPName == nullptr || ppGroup == nullptr) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] {
        void* key = nullptr;
        int key_size = 0;
        void* value = nullptr;
        int value_size = 0;
        // Frees the key and value buffers on every return, including returns from inside the loop.
        struct Buffers {
            void** a;
            void** b;
            ~Buffers() {
                std::free(*a);
                std::free(*b);
            }
        } buffers{&key, &value};
        for (;;) {
            // The cursor moves on right after each read and before the record is used, so a record
            // that fails to unpack has still been stepped past.
            if (VEXABDbCursorGet(pGroupDb->pGRPName, 1, &key, &key_size, &value, &value_size) != 0) {
                if (VLIBErrGet() != ERR_DB_NO_MORE_RECORDS) VLIB_ERR(ERR_GROUP_NOT_FOUND);
                return -1;
            }
            (void)VEXABDbCursorSetType(pGroupDb->pGRPName, BDB_CURSOR_NEXT);
            const std::string name(static_cast<const char*>(key), strnlen(static_cast<const char*>(key),
                                                                          static_cast<size_t>(key_size)));
            const std::string line(static_cast<const char*>(value),
                                   strnlen(static_cast<const char*>(value), static_cast<size_t>(value_size)));
            if (VEXAGroupDBUnpack(line.c_str(), ppGroup) != 0) {
                VLIBSyslog(LOG_ERR, "%s:%d VEXAGroupDBUnpack failed. vexaerr=0x%04X", VEXA_SOURCE, __LINE__,
                           VLIBErrGet());
                return -1;
            }
            const int type = is_domain_name(name) ? GROUP_TYPE_DOMAIN : GROUP_TYPE_LOCAL;
            if ((type & flags) == 0) continue;
            // For example, a local group with gid 10 and a name other than the users group is
            // skipped, while a local group with gid -1 is returned.
            if (!includeSystem && (flags & GROUP_TYPE_LOCAL) && type == GROUP_TYPE_LOCAL) {
                const int gid = (*ppGroup)->gid;
                if (static_cast<unsigned>(gid) < GROUP_GID_FIRST && gid != -1 &&
                    std::strcmp((*ppGroup)->szName, SZ_GROUP_USERS) != 0)
                    continue;
            }
            return 0;
        }
    });
}
