#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "bdb_internal.hpp"
#include "vexa/bdb.h"
#include "vexa/platform.hpp"
#include "vexa_private.h"

using namespace vexa::bdb;

namespace {

constexpr mode_t kStoreMode = 0666;

int open_errno_code(int err) {
    switch (err) {
        case EINVAL: return ERR_DB_INVALID;
        case EACCES: return ERR_ACCESS_DENIED;
        case ENOSPC: return ERR_NO_SPACE;
        case ENOENT: return ERR_FILE_NOT_FOUND;
        default: return ERR_OPEN_FAILED;
    }
}

}  // namespace

extern "C" PVEXABDB VEXABDbOpen(const char* szPath, int flags, int allowDup) {
    if (szPath == nullptr || *szPath == '\0') {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return nullptr;
    }
    auto* store = static_cast<PVEXABDB>(std::calloc(1, sizeof(VEXABDB)));
    if (store == nullptr) {
        VLIB_ERR(ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    const std::string path = vexa::platform::path(szPath);
    BTREEINFO duplicates{};
    duplicates.flags = R_DUP;
    DB* db = dbopen(path.c_str(), flags, kStoreMode, DB_BTREE, allowDup == 1 ? &duplicates : nullptr);
    if (db == nullptr) {
        const int err = errno;
        const int code = open_errno_code(err);
        if (code == ERR_OPEN_FAILED)
            VLIBSyslog(LOG_NOTICE, "%s:%d errno=%d/%m, dbopen failed.", VEXA_SOURCE, __LINE__, err);
        VLIB_ERR(code);
        std::free(store);
        return nullptr;
    }
    // The stores are shared by every process of the system, whatever umask
    // the one that created the file ran with.
    if (geteuid() == 0 && chmod(path.c_str(), kStoreMode) != 0)
        VLIBSyslog(LOG_ERR, "%s:%d errno=%d/%m, chmod failed.", VEXA_SOURCE, __LINE__, errno);
    store->db = db;
    store->cursorMode = BDB_CURSOR_NEXT;
    return store;
}
