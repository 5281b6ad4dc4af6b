/*
 * Parses a stored group line of exactly four colon-separated fields into a newly allocated group
 * in *ppGroup. The fields are the name, a second field that is not read, the gid and a
 * comma-separated member list.
 */
#include <cstdlib>
#include <string>
#include <vector>

#include "group_internal.hpp"
#include "vexa/group.h"
#include "vexa_private.h"

using namespace vexa::group;

extern "C" int VEXAGroupDBUnpack(const char* szLine, PVEXAGROUP* ppGroup) {
    if (szLine == nullptr || ppGroup == nullptr) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] {
        const auto fields = split(szLine, ':');
        if (fields.size() != 4) {
            VLIB_ERR(ERR_BAD_FORMAT);
            return -1;
        }
        if (fields[0].empty()) {
            VLIB_ERR(ERR_BAD_GROUP_RECORD);
            return -1;
        }
        const auto members = split(fields[3], ',');
        std::vector<const char*> pointers;
        // The pointers borrow the strings in members and stay valid only while members exists.
        for (const std::string& member : members) pointers.push_back(member.c_str());
        pointers.push_back(nullptr);
        // A gid field that is not a number gives 0 through atoi.
        if (VEXAGroupAlloc2(ppGroup, fields[0].c_str(), std::atoi(fields[2].c_str()), pointers.data()) != 0) {
            VLIBSyslog(LOG_ERR, "%s:%d VEXAGroupAlloc2 failed. vexaerr=0x%04X", VEXA_SOURCE, __LINE__, VLIBErrGet());
            return -1;
        }
        return 0;
    });
}
