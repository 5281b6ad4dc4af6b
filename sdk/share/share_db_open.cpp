#include <fcntl.h>

#include <cstdlib>

#include "share_internal.hpp"
#include "vexa_private.h"

extern "C" int VEXAShareDBOpen(PVEXASHAREDB* ppShareDb, const char* szPath) {
    return vexa::guarded(-1, [&] {
        if (ppShareDb == nullptr || szPath == nullptr) {
            VLIB_ERR(ERR_BAD_PARAMETERS);
            return -1;
        }
        auto* handle = static_cast<PVEXASHAREDB>(std::calloc(1, sizeof(VEXASHAREDB)));
        if (handle == nullptr) {
            VLIB_ERR(ERR_OUT_OF_MEMORY);
            return -1;
        }
        int created = 0;
        handle->pDb = vexa::share::open_existing(szPath);
        const int code = handle->pDb == nullptr ? VLIBErrGet() : 0;
        if (code == ERR_FILE_NOT_FOUND || code == ERR_DB_INVALID) {
            // A new store is built aside and moved into place complete: no
            // process ever opens a half-built store, and a failed build leaves
            // no file that a later open would take for a built one. A file
            // that is no store at all (cut short, for one) is only a copy of
            // smb.conf gone bad, and is replaced the same way.
            if (vexa::share::build_into(szPath)) {
                handle->pDb = vexa::share::open_existing(szPath);
                created = 1;
            }
        }
        if (handle->pDb == nullptr) {
            VLIBSyslog(LOG_ERR, "%s:%d VEXABDbOpen [%s] failed. vexaerr=0x%04X", VEXA_SOURCE, __LINE__, szPath,
                       VLIBErrGet());
            std::free(handle);
            return -1;
        }
        if (*ppShareDb != nullptr) VEXAShareDBClose(*ppShareDb);
        *ppShareDb = handle;
        return created;
    });
}
