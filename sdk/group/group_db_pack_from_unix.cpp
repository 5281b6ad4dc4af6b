/*
 * Turns a system group record into the stored group line and returns the number of bytes used,
 * terminator included. The line is written NUL-terminated into a caller buffer that is grown as
 * needed. The name is checked first, then the member list is passed through
 * VEXAUserGetValidUserList and split on commas, and format_line builds the line.
 */
#include <cstring>
#include <string>
#include <vector>

#include "group_internal.hpp"
#include "vexa/group.h"
#include "vexa/str.h"
#include "vexa/user.h"
#include "vexa_private.h"

using namespace vexa::group;

extern "C" int VEXAGroupDBPackFromUnix(const struct group* pGroup, char** ppBuf, int* pcbBuf) {
    if (pGroup == nullptr || ppBuf == nullptr || pcbBuf == nullptr) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] {
        if (pGroup->gr_name == nullptr || *pGroup->gr_name == '\0') {
            VLIB_ERR(ERR_BAD_GROUP_RECORD);
            return -1;
        }
        // A line break or ":" in the name would forge or shift a line.
        if (has_control(pGroup->gr_name) || std::strchr(pGroup->gr_name, ':') != nullptr) {
            VLIB_ERR(ERR_BAD_GROUP_RECORD);
            return -1;
        }
        // A record with no member array is handled as one with an empty list.
        static const char* const kNone[] = {nullptr};
        const char* const* members = pGroup->gr_mem != nullptr ? pGroup->gr_mem : kNone;
        char* canonical = nullptr;
        int canonical_size = 0;
        if (VEXAUserGetValidUserList(members, &canonical, &canonical_size) != 0) {
            VLIBSyslog(LOG_ERR, "%s:%d VEXAUserGetValidUserList() failed! vexaerr=0x%04X", VEXA_SOURCE, __LINE__,
                       VLIBErrGet());
            std::free(canonical);
            return -1;
        }
        std::vector<std::string> list;
        // An empty canonical list gives no members at all rather than one empty name.
        if (*canonical != '\0') list = split(canonical, ',');
        std::free(canonical);
        const std::string line = format_line(pGroup->gr_name, static_cast<int>(pGroup->gr_gid), list);
        const int needed = static_cast<int>(line.size()) + 1;
        void* buffer = *ppBuf;
        // For example, "staff:x:50:" has 11 characters, so 12 bytes are needed, copied and
        // returned.
        if (VEXACheckAndRealloc(&buffer, pcbBuf, needed) != 0) {
            *ppBuf = nullptr;
            return -1;
        }
        *ppBuf = static_cast<char*>(buffer);
        std::memcpy(*ppBuf, line.c_str(), static_cast<size_t>(needed));
        return needed;
    });
}
