#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "bdb_internal.hpp"
#include "vexa/bdb.h"
#include "vexa/platform/platform.hpp"
#include "vexa_private.h"

using namespace vexa::bdb;

namespace {

constexpr mode_t kSharedStoreMode = 0666;

int open_errno_code(int err) {
    switch (err) {
        case EINVAL: return ERR_DB_INVALID;
        case EACCES: return ERR_ACCESS_DENIED;
        case ENOSPC: return ERR_NO_SPACE;
        case ENOENT: return ERR_FILE_NOT_FOUND;
        default: return ERR_OPEN_FAILED;
    }
}

PVEXABDB open_unguarded(const char* szPath, int flags, int allowDup, mode_t mode) {
    // The path first: nothing is left to free when mapping it fails.
    const std::string path = vexa::platform::path(szPath);
    auto* store = static_cast<PVEXABDB>(std::calloc(1, sizeof(VEXABDB)));
    if (store == nullptr) {
        VLIB_ERR(ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    BTREEINFO duplicates{};
    duplicates.flags = R_DUP;
    DB* db = dbopen(path.c_str(), flags, mode, DB_BTREE, allowDup == 1 ? &duplicates : nullptr);
    if (db == nullptr) {
        const int err = errno;
        const int code = open_errno_code(err);
        if (code == ERR_OPEN_FAILED)
            VLIBSyslog(LOG_NOTICE, "%s:%d errno=%d/%m, dbopen failed.", VEXA_SOURCE, __LINE__, err);
        VLIB_ERR(code);
        std::free(store);
        return nullptr;
    }
    // A store keeps the mode it is meant to have (shared 0666, or private
    // 0600 for the password stores), whatever umask the process that created
    // the file ran with.
    if (geteuid() == 0 && chmod(path.c_str(), mode) != 0)
        VLIBSyslog(LOG_ERR, "%s:%d errno=%d/%m, chmod failed.", VEXA_SOURCE, __LINE__, errno);
    store->db = db;
    store->cursorMode = BDB_CURSOR_NEXT;
    return store;
}

}  // namespace

namespace vexa::bdb {

PVEXABDB open_store(const char* szPath, int flags, int allowDup, mode_t mode) {
    if (szPath == nullptr || *szPath == '\0') {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return nullptr;
    }
    return vexa::guarded(PVEXABDB{nullptr}, [&] { return open_unguarded(szPath, flags, allowDup, mode); });
}

}  // namespace vexa::bdb

extern "C" PVEXABDB VEXABDbOpen(const char* szPath, int flags, int allowDup) {
    return open_store(szPath, flags, allowDup, kSharedStoreMode);
}
