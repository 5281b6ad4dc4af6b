/*
 * Rebuilds the group database sets. Group names and gids come from the group file, followed by the
 * next free gid, domain group names and descriptions, and then the sync time is stamped. Member
 * lists are trimmed to existing accounts through the user database before storing. A domain
 * failure is only reported; every other failed step returns -1.
 */
#include <cstdlib>
#include <string>

#include "group_internal.hpp"
#include "vexa/group.h"
#include "vexa/user.h"
#include "vexa_private.h"

using namespace vexa::group;
namespace store_set = vexa::store_set;

namespace {

// Closes the user database on every return path once it has been opened.
struct UserSet {
    PUSER_DB set = nullptr;
    ~UserSet() {
        if (set != nullptr) VEXAUserDBClose(set);
    }
};

int GroupDBGroupBuild(PGROUP_DB set) {
    auto in = store_set::open_source(SZF_GROUP);
    if (!in) {
        VLIB_ERR(ERR_OPEN_FAILED);
        return -1;
    }
    UserSet users;
    users.set = VEXAUserDBOpen();
    if (users.set == nullptr) {
        VLIB_ERR(ERR_OPEN_FAILED);
        return -1;
    }
    // members and members_size are passed by address to each validation call, and Freer frees the
    // buffer when the build returns.
    char* members = nullptr;
    int members_size = 0;
    struct Freer {
        char** p;
        ~Freer() { std::free(*p); }
    } freer{&members};
    // The stored line is the one the dump writes: the members those of
    // existing accounts, the field framed the same way a set frames it.
    const auto canonical = [&](const store_set::IdLine& group, std::string* value) {
        // Everything after the separator that follows the gid is the member field. In
        // "staff:x:100:ann,bo", id_end is 11, so the member field is "ann,bo".
        const std::string listed = group.line.substr(group.id_end + 1);
        if (VEXAUserGetValidUserList2(listed.c_str(), &members, &members_size, nullptr, users.set) != 0) {
            VLIBSyslog(LOG_ERR, "%s:%d VEXAUserGetValidUserList2() failed! vexaerr=0x%04X", VEXA_SOURCE, __LINE__,
                       VLIBErrGet());
            return false;
        }
        *value = group.line.substr(0, group.id_end + 1);
        // From GROUP_GID_FIRST up, members are framed by nobody: "ann,bo" becomes
        // "nobody,ann,bo,nobody", and an empty list becomes "nobody,nobody". The unsigned cast
        // makes a negative gid compare large, so -1 is excluded by name.
        if (static_cast<unsigned>(group.id) >= GROUP_GID_FIRST && group.id != -1)
            *value += *members != '\0' ? std::string("nobody,") + members + ",nobody" : "nobody,nobody";
        else
            *value += members;
        return true;
    };
    // build_names fills both the name set and the gid set, storing the line that canonical
    // produces for each group.
    return store_set::build_names(in.get(), set->pGRPName, set->pGRPGID, kSetKeyBuffer, canonical);
}

}  // namespace

extern "C" int VEXAGroupDBBuild(PGROUP_DB pGroupDb) {
    if (pGroupDb == nullptr || pGroupDb->pGRPName == nullptr || pGroupDb->pGRPGID == nullptr ||
        pGroupDb->pGRPDesc == nullptr) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] {
        if (GroupDBGroupBuild(pGroupDb) != 0) {
            VLIBSyslog(LOG_ERR, "%s:%d GroupDBGroupBuild() failed! vexaerr=0x%04X", VEXA_SOURCE, __LINE__,
                       VLIBErrGet());
            return -1;
        }
        // Reads the gid set that was just filled, so it must follow the group build.
        if (store_set::build_next_id(pGroupDb->pGRPGID, kGidIndex) != 0) {
            VLIBSyslog(LOG_ERR, "%s:%d GroupDBNextGidBuild() failed! vexaerr=0x%04X", VEXA_SOURCE, __LINE__,
                       VLIBErrGet());
            return -1;
        }
        if (store_set::build_domain_names(pGroupDb->pGRPName, SZF_GROUP_DOMAIN_GROUP, kDomainKeyBuffer, ":x:-1:",
                                          "group") != 0) {
            // Local groups stay usable; the failure goes to the event log.
            VLIBSyslog(LOG_ERR, "%s:%d GroupDBDomainBuild() failed! vexaerr=0x%04X", VEXA_SOURCE, __LINE__,
                       VLIBErrGet());
            store_set::report_domain_failure();
        }
        if (store_set::build_lines(SZF_GROUP_DESC, pGroupDb->pGRPDesc, kSetKeyBuffer, "group") != 0) {
            VLIBSyslog(LOG_ERR, "%s:%d GroupDBDescBuild() failed! vexaerr=0x%04X", VEXA_SOURCE, __LINE__,
                       VLIBErrGet());
            return -1;
        }
        // The sync time is set only after every required set has been built.
        return GroupDbConfSyncTimeSet(pGroupDb, nullptr, nullptr);
    });
}
