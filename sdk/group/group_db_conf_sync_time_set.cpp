/*
 * Copies the modification times of the group file and the group description file into the three
 * stores of a set. Each time is read from the stream the caller passes or, when that stream is
 * null, from the file opened here by name. The group file's time goes to the gid and name stores,
 * and the description file's time to the description store.
 */
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "group_internal.hpp"
#include "vexa/group.h"
#include "vexa/platform/platform.hpp"
#include "vexa/support/raii.hpp"
#include "vexa_private.h"

namespace {

// The modification time of the open stream, or of the file opened here.
bool file_time(FILE* given, const char* file, int* time) {
    // Owns only a file opened here; a stream passed in is left open for the caller.
    vexa::UniqueFile own;
    if (given == nullptr) {
        own.reset(std::fopen(vexa::platform::path(file).c_str(), "re"));
        if (!own) {
            VLIB_ERR(ERR_OPEN_FAILED);
            return false;
        }
        given = own.get();
    }
    struct stat status {};
    if (fstat(fileno(given), &status) != 0) {
        VLIBSyslog(LOG_ERR, "%s:%d stat [%s] failed!! errno=%d/%m", VEXA_SOURCE, __LINE__, file, errno);
        VLIB_ERR(ERR_STAT_FAILED);
        return false;
    }
    *time = static_cast<int>(status.st_mtime);
    return true;
}

bool store_time(PVEXABDB store, int time) {
    if (VEXABDbConfSyncTimeSet(store, time) == 0) return true;
    VLIBSyslog(LOG_ERR, "%s:%d VEXABDbConfSyncTimeSet() failed!! vexaerr=0x%04X", VEXA_SOURCE, __LINE__, VLIBErrGet());
    return false;
}

}  // namespace

extern "C" int GroupDbConfSyncTimeSet(PGROUP_DB pGroupDb, FILE* pGroup, FILE* pGroupDesc) {
    if (pGroupDb == nullptr) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] {
        int group_time = 0;
        int desc_time = 0;
        // Both times are read before any store is written, so a failed read leaves every store as
        // it was; a failed store write partway does not undo the stores already written.
        if (!file_time(pGroup, SZF_GROUP, &group_time) || !file_time(pGroupDesc, SZF_GROUP_DESC, &desc_time))
            return -1;
        if (!store_time(pGroupDb->pGRPGID, group_time) || !store_time(pGroupDb->pGRPName, group_time) ||
            !store_time(pGroupDb->pGRPDesc, desc_time))
            return -1;
        return 0;
    });
}
