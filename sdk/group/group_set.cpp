/*
 * Adds or changes a group under exclusive account, group and share locks, and carries a rename
 * over into the share configuration. set_group opens the set and checks that a new name is free
 * or, when the name stays the same, that the group exists. It then chooses the gid, writes the
 * record through VEXAGroupDBSet and dumps the set to the files. Only after that succeeds are the
 * share user lists rewritten from "@old" to "@new". Changing an existing group first brings the
 * share store up to date, before the group files change.
 */
#include <sys/file.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "group_internal.hpp"
#include "vexa/group.h"
#include "vexa/lock.h"
#include "vexa/share.h"
#include "vexa_private.h"

using namespace vexa::group;

namespace {

// Writes "@old" as "@new" into the user lists of every share, and smb.conf
// once at the end when any share changed.
bool rename_in_shares(const char* old_name, const char* new_name) {
    PVEXASHAREDB shares = VEXAShareDBOpenDefault();
    if (shares == nullptr) return false;
    PVEXASHARE share = nullptr;
    // Keeps a share from being handled twice if the cursor returns it again.
    std::set<std::string> seen;
    bool changed = false;
    bool ok = true;
    for (;;) {
        if (VEXAShareDBCursorGet(shares, &share) != 0) {
            // Reaching the end of the shares is the normal exit; any other cursor error is a
            // failure.
            ok = VLIBErrGet() == ERR_DB_NO_MORE_RECORDS;
            break;
        }
        if (!seen.insert(share->szName).second) continue;
        char* const lists[3] = {share->szInvalidUsers, share->szWriteList, share->szReadList};
        char* replaced[3] = {nullptr, nullptr, nullptr};
        bool any = false;
        // A return of 1 marks a list in which the old name was found and replaced.
        for (int i = 0; i < 3 && ok; ++i) {
            // A missing list is handled as an empty one.
            const int rc = ReplaceGrpInString(lists[i] != nullptr ? lists[i] : "", &replaced[i], old_name, new_name);
            if (rc < 0) {
                VLIBSyslog(LOG_ERR, "%s:%d ReplaceGrpInString fail VEXAErr=[0x%04X]", VEXA_SOURCE, __LINE__,
                           VLIBErrGet());
                ok = false;
            }
            any = any || rc == 1;
        }
        if (ok && any) {
            // The copy borrows the share's other strings and the new lists, which are freed only
            // after the set.
            VEXASHARE copy = *share;
            if (replaced[0] != nullptr) copy.szInvalidUsers = replaced[0];
            if (replaced[1] != nullptr) copy.szWriteList = replaced[1];
            if (replaced[2] != nullptr) copy.szReadList = replaced[2];
            const std::string name = share->szName;
            if (VEXAShareDBSet(shares, name.c_str(), &copy) != 0) {
                VLIBSyslog(LOG_ERR, "%s:%d VEXAShareDBSet failed. vexaerr=0x%04X", VEXA_SOURCE, __LINE__,
                           VLIBErrGet());
                ok = false;
            }
            // A failed set still counts as a change, but ok is then false, which stops the loop
            // and skips the dump.
            changed = true;
        }
        for (char* text : replaced) std::free(text);
        if (!ok) break;
    }
    // The share is freed once, after the loop, not on each round.
    std::free(share);
    if (ok && changed && VEXAShareDBDump(shares) != 0) {
        VLIBSyslog(LOG_ERR, "%s:%d VEXAShareDBDump failed. vexaerr=0x%04X", VEXA_SOURCE, __LINE__, VLIBErrGet());
        ok = false;
    }
    VEXAShareDBClose(shares);
    return ok;
}

bool put_current_gid(PGROUP_DB set, int32_t gid) {
    // A missing old value is not an error, because the delete only clears the way for the new
    // value.
    if (VEXABDbDelete(set->pGRPGID, SZK_GROUP_CURRENT_GID, CB_GROUP_CURRENT_GID) != 0 &&
        VLIBErrGet() != ERR_NOT_FOUND) {
        VLIB_ERR(ERR_DB_DELETE_FAILED);
        return false;
    }
    // The gid is stored as four raw bytes, the form that write_groups reads back.
    if (VEXABDbSet(set->pGRPGID, SZK_GROUP_CURRENT_GID, CB_GROUP_CURRENT_GID, &gid, sizeof gid) != 0) {
        VLIB_ERR(ERR_DB_PUT_FAILED);
        return false;
    }
    return true;
}

// The work of a set under the locks; the stored old name goes to
// *stored_old when the group changed its name.
int set_group(const char* old_name, const VEXAGROUP& group, std::string* stored_old) {
    SetCloser set{VEXAGroupDBOpen()};
    if (set.set == nullptr) {
        VLIB_ERR(ERR_OPEN_FAILED);
        return -1;
    }
    const auto key = upper_key(group.szName, kGetKeyBuffer);
    if (!key || key->empty()) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    std::optional<std::string> old_key;
    if (old_name != nullptr) {
        old_key = upper_key(old_name, kGetKeyBuffer);
        if (!old_key) {
            VLIB_ERR(ERR_BAD_PARAMETERS);
            return -1;
        }
    }
    const bool exists = get_text(set.set->pGRPName, *key).has_value();
    // For example, renaming "staff" to "Staff" gives equal keys, so the group must already exist;
    // renaming it to "team" needs "TEAM" to be free.
    if (!old_key || *old_key != *key) {
        if (exists) {
            VLIB_ERR(ERR_GROUP_EXISTS);
            return -1;
        }
    } else if (!exists) {
        VLIB_ERR(ERR_GROUP_NOT_FOUND);
        return -1;
    }
    int gid = group.gid;
    bool allocated = false;
    std::string old_line;
    if (old_key) {
        const auto line = get_text(set.set->pGRPName, *old_key);
        if (!line) {
            VLIB_ERR(ERR_GROUP_NOT_FOUND);
            return -1;
        }
        old_line = *line;
        *stored_old = old_line.substr(0, old_line.find(':'));
        // A changed group given no gid keeps its own.
        if (gid == -1) {
            // The gid is taken from the old line through VEXAGroupAlloc.
            PVEXAGROUP old_group = VEXAGroupAlloc(old_line.c_str());
            if (old_group == nullptr) return -1;
            gid = old_group->gid;
            std::free(old_group);
        }
    } else if (gid == -1) {
        // A new group given gid -1 takes a free gid, which is flagged so that the current-gid
        // record moves forward after the write.
        gid = VEXAGroupGetFreeGid(set.set);
        if (gid < 0) {
            VLIB_ERR(ERR_BAD_PARAMETERS);
            return -1;
        }
        allocated = true;
    }
    // This is a member-wise copy of the caller's group in which only the gid changes.
    VEXAGROUP stored = group;
    stored.gid = gid;
    const int rc = old_key ? VEXAGroupDBSet(set.set, old_key->c_str(), static_cast<int>(old_key->size()) + 1, &stored)
                           : VEXAGroupDBSet(set.set, nullptr, 0, &stored);
    if (rc != 0) {
        VLIBSyslog(LOG_ERR, "%s:%d VEXAGroupDBSet failed. vexaerr=0x%04X", VEXA_SOURCE, __LINE__, VLIBErrGet());
        return -1;
    }
    // The current gid is recorded only after the group is written, so a failed write uses up no
    // gid.
    if (allocated && !put_current_gid(set.set, gid)) return -1;
    // Dumping writes the change out to the group files and records their times in the stores.
    if (VEXAGroupDBDump(set.set) != 0) {
        VLIBSyslog(LOG_ERR, "%s:%d VEXAGroupDBDump failed. vexaerr=0x%04X", VEXA_SOURCE, __LINE__, VLIBErrGet());
        return -1;
    }
    return 0;
}

}  // namespace

extern "C" int VEXAGroupSet(const char* szOldName, const VEXAGROUP* pGroup) {
    if (pGroup == nullptr || pGroup->szName == nullptr) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] {
        OpLock lock(LK_PW | LK_GR | LK_SMB, LOCK_EX);
        if (!lock.held()) return -1;
        // Only a change to an existing group refreshes the share store, while the locks are held
        // and before any group store changes.
        if (szOldName != nullptr) refresh_share_store();
        std::string stored_old;
        int result = set_group(szOldName, *pGroup, &stored_old);
        // stored_old is the name as stored, not upper-cased, and the comparison is case-sensitive,
        // so a rename that differs only in case still rewrites the share lists.
        if (result == 0 && !stored_old.empty() && stored_old != pGroup->szName &&
            !rename_in_shares(stored_old.c_str(), pGroup->szName)) {
            // The group itself stays changed.
            VLIBSyslog(LOG_ERR, "%s:%d Rename group in smb.conf failed.", VEXA_SOURCE, __LINE__);
            result = -1;
        }
        // The locks are released even when the set failed.
        if (!lock.release()) return -1;
        return result;
    });
}
