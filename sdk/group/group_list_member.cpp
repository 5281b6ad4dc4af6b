/*
 * Appends a group's members to the end of a caller list. Any case-insensitive spelling of the
 * default users group lists every local account instead. Other groups are read with VEXAGroupGet,
 * and their members are passed through VEXAUserGetValidUserList before each non-empty name is
 * appended.
 */
#include <cstdlib>
#include <string>
#include <vector>

#include "group_internal.hpp"
#include "vexa/group.h"
#include "vexa/unicode.h"
#include "vexa/user.h"
#include "vexa_private.h"

using namespace vexa::group;

extern "C" int VEXAGroupListMember(const char* szName, PVLIBSzList* ppList) {
    if (szName == nullptr || ppList == nullptr || *ppList == nullptr) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] {
        // Every local account is a member of the default group.
        if (VLIBUnicodeUTF8StrCaseCmp(szName, SZ_GROUP_USERS) == 0)
            return VEXAUserEnum(ppList, USER_ENUM_LOCAL) < 0 ? -1 : 0;
        PVEXAGROUP group = nullptr;
        if (VEXAGroupGet(szName, &group) != 0) {
            std::free(group);
            return -1;
        }
        char* canonical = nullptr;
        int canonical_size = 0;
        const int rc = VEXAUserGetValidUserList(group->ppszMember, &canonical, &canonical_size);
        std::free(group);
        const std::string members = rc == 0 ? canonical : "";
        std::free(canonical);
        if (rc != 0) return -1;
        for (const std::string& member : split(members, ',')) {
            // An empty string, such as an empty list may split into, is not added.
            if (member.empty()) continue;
            if (VLIBSzListInsert(ppList, static_cast<int>((*ppList)->nItem), member.c_str()) < 0) return -1;
        }
        return 0;
    });
}
