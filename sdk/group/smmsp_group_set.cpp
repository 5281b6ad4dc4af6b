/*
 * Adds, renames or removes a member of the SZ_GROUP_SMMSP group, creating the group when it is not
 * found. The current members are copied into strings, edited there, turned into a null-terminated
 * pointer array and written back with VEXAGroupSet as a group built by VEXAGroupAlloc2.
 */
#include <cstdlib>
#include <string>
#include <vector>

#include "group_internal.hpp"
#include "vexa/group.h"
#include "vexa/strlist.h"
#include "vexa/unicode.h"
#include "vexa_private.h"

using namespace vexa::group;

extern "C" int VEXASmmspGroupSet(const char* szOld, const char* szNew, int mode) {
    // Each mode is checked only for the names it reads: ADD needs szNew, REMOVE szOld, RENAME
    // both; any other mode value fails.
    const bool ok_args = (mode == SMMSP_GROUP_ADD && szNew != nullptr) ||
                         (mode == SMMSP_GROUP_RENAME && szOld != nullptr && szNew != nullptr) ||
                         (mode == SMMSP_GROUP_REMOVE && szOld != nullptr);
    if (!ok_args) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] {
        PVLIBSzList list = PslVLIBSzListAlloc(SZLIST_MIN_SIZE);
        if (list == nullptr) return -1;
        // Holds the address of list, so it frees whatever list holds on each return, even after
        // VLIBSzListPush has changed it through &list.
        struct ListFree {
            PVLIBSzList* list;
            ~ListFree() { VLIBSzListFree(*list); }
        } list_free{&list};
        bool exists = true;
        if (VEXAGroupListMember(SZ_GROUP_SMMSP, &list) != 0) {
            if (VLIBErrGet() != ERR_GROUP_NOT_FOUND) {
                VLIBSyslog(LOG_ERR, "%s:%d VEXAGroupListMember [%s] failed. vexaerr=0x%04X", VEXA_SOURCE, __LINE__,
                           SZ_GROUP_SMMSP, VLIBErrGet());
                return -1;
            }
            // A missing group is created, its own account its first member.
            exists = false;
            (void)VLIBSzListClear(list);
            if (VLIBSzListPush(&list, SZ_GROUP_SMMSP) < 0) return -1;
        }
        std::vector<std::string> members;
        for (uint32_t i = 0; i < list->nItem; ++i) members.emplace_back(SzVLIBSzListGet(list, static_cast<int>(i)));
        if (mode != SMMSP_GROUP_ADD) {
            // Walks backwards so an erase does not shift members still to be visited; every
            // case-insensitive match of szOld is renamed or removed, not only the first.
            for (size_t i = members.size(); i-- > 0;) {
                if (VLIBUnicodeUTF8StrCaseCmp(members[i].c_str(), szOld) != 0) continue;
                if (mode == SMMSP_GROUP_RENAME)
                    members[i] = szNew;
                else
                    members.erase(members.begin() + static_cast<std::ptrdiff_t>(i));
            }
        } else {
            // ADD appends without looking for a member of the same name.
            members.emplace_back(szNew);
        }
        std::vector<const char*> pointers;
        for (const std::string& member : members) pointers.push_back(member.c_str());
        pointers.push_back(nullptr);
        PVEXAGROUP group = nullptr;
        if (VEXAGroupAlloc2(&group, SZ_GROUP_SMMSP, GROUP_SMMSP_GID, pointers.data()) != 0) return -1;
        // A group created here is passed with a null old name.
        const int rc = VEXAGroupSet(exists ? SZ_GROUP_SMMSP : nullptr, group);
        // The group block is freed whatever VEXAGroupSet returned.
        std::free(group);
        if (rc != 0) {
            VLIBSyslog(LOG_ERR, "%s:%d VEXAGroupSet [%s] failed. vexaerr=0x%04X", VEXA_SOURCE, __LINE__,
                       SZ_GROUP_SMMSP, VLIBErrGet());
            return -1;
        }
        return 0;
    });
}
