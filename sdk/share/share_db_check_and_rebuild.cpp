#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "share_internal.hpp"
#include "vexa/platform/platform.hpp"
#include "vexa_private.h"

namespace {

int stat_code(int err) {
    switch (err) {
        case EACCES: return ERR_ACCESS_DENIED;
        case ENOMEM: return ERR_OUT_OF_MEMORY;
        case ENOENT: return ERR_NO_SUCH_DEVICE;
        default: return ERR_STAT_FAILED;
    }
}

// Builds a fresh store and moves it over the live one. The old store is told
// to its other users before the move, through a handle closed before the
// move, so that the flag has reached the file; a move that then fails takes
// the flag back. The caller's handle then holds the new store.
int rebuild(PVEXASHAREDB handle) {
    bool flagged = false;
    const bool moved = vexa::share::build_into(SZF_SHARE_DB, [&] {
        if (VEXABDbDeprecatedSet(handle->pDb, 1) != 0) return false;
        VEXABDbClose(handle->pDb);
        handle->pDb = nullptr;
        flagged = true;
        return true;
    });
    if (!moved) {
        if (!flagged) return -1;
        const int code = VLIBErrGet();
        handle->pDb = vexa::share::open_existing(SZF_SHARE_DB);
        if (handle->pDb != nullptr) (void)VEXABDbDeprecatedSet(handle->pDb, 0);
        VLIBErrSet(code, VEXA_SOURCE, __LINE__);
        return -1;
    }
    // The move ran only after the old handle was flagged and closed.
    handle->pDb = vexa::share::open_existing(SZF_SHARE_DB);
    if (handle->pDb == nullptr) {
        VLIB_ERR(ERR_OPEN_FAILED);
        return -1;
    }
    return 1;
}

}  // namespace

extern "C" int VEXAShareDBCheckAndRebuild(PVEXASHAREDB* ppShareDb) {
    return vexa::guarded(-1, [&] {
        if (ppShareDb == nullptr || *ppShareDb == nullptr || (*ppShareDb)->pDb == nullptr) {
            VLIB_ERR(ERR_BAD_PARAMETERS);
            return -1;
        }
        PVEXASHAREDB handle = *ppShareDb;
        struct stat store {};
        if (stat(vexa::platform::path(SZF_SHARE_DB).c_str(), &store) != 0) {
            VLIBSyslog(LOG_ERR, "%s:%d stat(%s) failed, so rebuild db. (errno=%s)", VEXA_SOURCE, __LINE__,
                       SZF_SHARE_DB, std::strerror(errno));
            return rebuild(handle);
        }
        if (store.st_size < SHARE_DB_MIN_SIZE) {
            VLIBSyslog(LOG_ERR, "%s:%d st_size(%s)=%llu, so rebuild db.", VEXA_SOURCE, __LINE__, SZF_SHARE_DB,
                       static_cast<unsigned long long>(store.st_size));
            return rebuild(handle);
        }
        const int deprecated = VEXABDbDeprecatedGet(handle->pDb);
        if (deprecated < 0) return -1;
        if (deprecated == 1) {
            // Another process moved a rebuilt store into place.
            PVEXABDB fresh = vexa::share::open_existing(SZF_SHARE_DB);
            if (fresh == nullptr) {
                VLIB_ERR(ERR_OPEN_FAILED);
                return -1;
            }
            VEXABDbClose(handle->pDb);
            handle->pDb = fresh;
            return 1;
        }
        if (deprecated != 0) return deprecated;
        struct stat conf {};
        if (stat(vexa::platform::path(SZF_SMB_CONF).c_str(), &conf) != 0) {
            VLIB_ERR(stat_code(errno));
            return -1;
        }
        const int stale = VEXABDbIsNeedToRebuild(handle->pDb, vexa::share::sync_time(conf.st_mtime));
        // A store never stamped was never completely built.
        if (stale == 1 || (stale < 0 && VLIBErrGet() == ERR_NOT_FOUND)) return rebuild(handle);
        return stale;
    });
}
