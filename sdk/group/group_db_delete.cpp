/*
 * Removes a local group from all three stores of a set by key. Domain names are refused, as are
 * groups whose gid, read by unpacking the group's line from the name store, lies below
 * GROUP_GID_FIRST.
 */
#include <cstring>
#include <string>

#include "group_internal.hpp"
#include "vexa/group.h"
#include "vexa_private.h"

using namespace vexa::group;

extern "C" int VEXAGroupDBDelete(PGROUP_DB pGroupDb, const char* szKey, int cbKey) {
    if (pGroupDb == nullptr || szKey == nullptr || cbKey <= 0) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] {
        // The key stops at the first NUL within cbKey bytes, so cbKey may include a terminator.
        const std::string key(szKey, strnlen(szKey, static_cast<size_t>(cbKey)));
        if (is_domain_name(key)) {
            VLIB_ERR(ERR_BAD_PARAMETERS);
            return -1;
        }
        const auto line = get_text(pGroupDb->pGRPName, key);
        if (!line) {
            // A lookup miss becomes ERR_GROUP_NOT_FOUND, while other lookup errors keep their own
            // code.
            if (VLIBErrGet() == ERR_NOT_FOUND) VLIB_ERR(ERR_GROUP_NOT_FOUND);
            return -1;
        }
        PVEXAGROUP group = nullptr;
        if (VEXAGroupDBUnpack(line->c_str(), &group) != 0) {
            VLIBSyslog(LOG_ERR, "%s:%d VEXAGroupDBUnpack failed. vexaerr=0x%04X", VEXA_SOURCE, __LINE__, VLIBErrGet());
            std::free(group);
            return -1;
        }
        const int gid = group->gid;
        std::free(group);
        // Cast to unsigned, a gid of -1 becomes a very large value and so passes this check.
        if (static_cast<unsigned>(gid) < GROUP_GID_FIRST) {
            VLIB_ERR(ERR_SYSTEM_GROUP);
            return -1;
        }
        // Another group may share the gid (a copy made aside under a free
        // name): only this group's pair goes.
        if (!vexa::user::delete_uid_pair(pGroupDb->pGRPGID, gid, key) || !delete_text(pGroupDb->pGRPName, key) ||
            !delete_text(pGroupDb->pGRPDesc, key))
            return -1;
        return 0;
    });
}
