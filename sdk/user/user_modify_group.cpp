/*
 * Rewrites the member lists of local groups after users are renamed. pRenameMap maps an
 * upper-cased old user name to the new name. Every group record is read by cursor, and each member
 * is upper-cased and looked up in the map. A group with at least one replaced member is queued as
 * a whole new record. The queued records are stored only after the walk ends, and the group
 * database is then dumped once. Returns 0, or -1 after logging a failed read, upper-casing, store
 * or dump.
 */
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "user_internal.hpp"
#include "useropr_internal.hpp"
#include "vexa/group.h"
#include "vexa/user.h"
#include "vexa_private.h"

extern "C" int VEXAUserModifyGroup(const VLIBSzHash* pRenameMap) {
    if (pRenameMap == nullptr) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    // The lambda's result is returned through vexa::guarded, which is given -1 as the failure
    // value.
    return vexa::guarded(-1, [&] {
        PGROUP_DB groups = VEXAGroupDBOpen();
        if (groups == nullptr) {
            VLIB_ERR(ERR_OPEN_FAILED);
            return -1;
        }
        // Changes are collected first and stored after the walk: storing
        // moves records under the walk's cursor.
        struct Change {
            // Upper-cased group name, used as the database key when the record is stored again.
            std::string key;
            std::string name;
            int gid;
            // Member names in record order, with renamed members replaced by their new names.
            std::vector<std::string> members;
        };
        std::vector<Change> changes;
        // Upper-case keys already seen; a key that comes up again in the walk is handled only the
        // first time.
        std::set<std::string> seen;
        PVEXAGROUP group = nullptr;
        bool ok = true;
        (void)VEXABDbCursorSetType(groups->pGRPName, BDB_CURSOR_FIRST);
        for (;;) {
            // Both local and domain groups are read, and ERR_DB_NO_MORE_RECORDS is the normal end
            // of the walk, which leaves ok true.
            if (VEXAGroupDBGetByCursor(groups, &group, GROUP_TYPE_LOCAL | GROUP_TYPE_DOMAIN, 0) != 0) {
                if (VLIBErrGet() != ERR_DB_NO_MORE_RECORDS) {
                    VLIBSyslog(LOG_ERR, "%s:%d VEXAGroupDBGetByCursor() error. vexaerr=0x%04X", VEXA_SOURCE,
                               __LINE__, VLIBErrGet());
                    ok = false;
                }
                break;
            }
            const auto key = vexa::user::upper_key(group->szName, vexa::useropr::kEntryBuffer);
            if (!key) {
                VLIBSyslog(LOG_ERR, "%s:%d VLIBUnicodeUTF8StrUpper [%s] failed", VEXA_SOURCE, __LINE__,
                           group->szName);
                ok = false;
                break;
            }
            // The key is recorded before the type test, so only local groups are ever queued;
            // domain groups are read but not changed.
            if (!seen.insert(*key).second || group->type != GROUP_TYPE_LOCAL) continue;
            Change change{*key, group->szName, group->gid, {}};
            bool replaced = false;
            // ppszMember is a null-terminated array. A member whose name cannot be upper-cased is
            // kept as it is. Example: with the map {"ALICE" -> "alicia"}, members alice,bob become
            // alicia,bob, and the group is marked replaced.
            for (char** member = group->ppszMember; *member != nullptr; ++member) {
                std::string name = *member;
                if (const auto upper = vexa::user::upper_key(*member, vexa::useropr::kEntryBuffer)) {
                    if (const char* renamed = SzVLIBSzHashGetValue(pRenameMap, upper->c_str())) {
                        name = renamed;
                        replaced = true;
                    }
                } else {
                    VLIBSyslog(LOG_ERR, "%s:%d VLIBUnicodeUTF8StrUpper failed, str=%s", VEXA_SOURCE, __LINE__,
                               *member);
                }
                change.members.push_back(name);
            }
            if (replaced) changes.push_back(std::move(change));
        }
        // The cursor reads reuse the single group pointer, so one free after the walk releases the
        // last record read.
        std::free(group);
        group = nullptr;
        // After the first failed store, the remaining queued changes are not stored.
        for (const Change& change : changes) {
            if (!ok) break;
            std::vector<const char*> pointers;
            for (const std::string& member : change.members) pointers.push_back(member.c_str());
            pointers.push_back(nullptr);
            // The key length passed counts the terminating NUL; for example, key "STAFF" is stored
            // with length 6.
            if (VEXAGroupAlloc2(&group, change.name.c_str(), change.gid, pointers.data()) != 0 ||
                VEXAGroupDBSet(groups, change.key.c_str(), static_cast<int>(change.key.size()) + 1, group) != 0) {
                VLIBSyslog(LOG_ERR, "%s:%d VEXAGroupDBSet %s failed. vexaerr=0x%04X", VEXA_SOURCE, __LINE__,
                           change.name.c_str(), VLIBErrGet());
                ok = false;
            }
        }
        std::free(group);
        // The dump runs only when at least one group was queued.
        if (!changes.empty() && VEXAGroupDBDump(groups) != 0) {
            VLIBSyslog(LOG_ERR, "%s:%d VEXAGroupDBDump failed. vexaerr=0x%04X", VEXA_SOURCE, __LINE__, VLIBErrGet());
            ok = false;
        }
        VEXAGroupDBClose(groups);
        return ok ? 0 : -1;
    });
}
