#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "user_internal.hpp"
#include "vexa/platform/platform.hpp"
#include "vexa/user.h"
#include "vexa_private.h"

using namespace vexa::user;

namespace {

// Below this size a store file cannot hold even its metadata page and root:
// it was cut short.
constexpr off_t kMinStoreSize = 8192;

enum class Verdict { fresh, stale, replaced, failed };

Verdict check_store_files(PUSER_DB set) {
    for (const StoreSpec& spec : kStores) {
        const std::string file = std::string(SZ_USER_DB_PREFIX) + spec.suffix;
        struct stat status {};
        if (stat(vexa::platform::path(file).c_str(), &status) != 0) {
            VLIBSyslog(LOG_ERR, "%s:%d stat(%s) failed, so rebuild db. (errno=%s)", VEXA_SOURCE, __LINE__,
                       file.c_str(), std::strerror(errno));
            return Verdict::stale;
        }
        if (status.st_size < kMinStoreSize) {
            VLIBSyslog(LOG_ERR, "%s:%d st_size(%s)=%llu, so rebuild db.", VEXA_SOURCE, __LINE__, file.c_str(),
                       static_cast<unsigned long long>(status.st_size));
            return Verdict::stale;
        }
        // The flag of a replaced file may sit in this process's page cache
        // from before it was set; the file's identity cannot be stale.
        if (replaced(set->*spec.member, file)) return Verdict::replaced;
        const int deprecated = VEXABDbDeprecatedGet(set->*spec.member);
        if (deprecated < 0) return Verdict::failed;
        if (deprecated == 1) return Verdict::replaced;
    }
    return Verdict::fresh;
}

int stat_code(int err) {
    switch (err) {
        case EACCES: return ERR_ACCESS_DENIED;
        case ENOMEM: return ERR_OUT_OF_MEMORY;
        case ENOENT: return ERR_NO_SUCH_DEVICE;
        default: return ERR_STAT_FAILED;
    }
}

Verdict check_sources(PUSER_DB set) {
    // The uid store shares the name store's source and time.
    for (const StoreSpec& spec : kStores) {
        if (spec.member == &USER_DB::pPWDUID) continue;
        struct stat status {};
        if (stat(vexa::platform::path(spec.source).c_str(), &status) != 0) {
            VLIB_ERR(stat_code(errno));
            return Verdict::failed;
        }
        const int rebuild = VEXABDbIsNeedToRebuild(set->*spec.member, static_cast<int>(status.st_mtime));
        // A store without its sync time was never finished: as stale as one
        // with an old time.
        if (rebuild < 0 && VLIBErrGet() != ERR_NOT_FOUND) return Verdict::failed;
        if (rebuild != 0) return Verdict::stale;
    }
    return Verdict::fresh;
}

}  // namespace

extern "C" int VEXAUserDBCheckAndRebuild(PUSER_DB* ppUserDb) {
    if (ppUserDb == nullptr || *ppUserDb == nullptr) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] {
        PUSER_DB set = *ppUserDb;
        Verdict verdict = check_store_files(set);
        if (verdict == Verdict::fresh) verdict = check_sources(set);
        if (verdict == Verdict::failed) return -1;
        if (verdict == Verdict::fresh) return 0;
        if (verdict == Verdict::stale) {
            if (VEXAUserDBRebuild() != 0) {
                VLIBSyslog(LOG_ERR, "%s:%d VEXAUserDBRebuild failed, vexaerr=0x%04X", VEXA_SOURCE, __LINE__,
                           VLIBErrGet());
                return -1;
            }
            // The replaced files were marked before they were moved away; this
            // set's handles now name the new files and are only closed.
        }
        if (VEXAUserDBOpenFile(ppUserDb, SZ_USER_DB_PREFIX) < 0) {
            VLIBSyslog(LOG_ERR, "%s:%d VEXAUserDBOpenFile() Error, VLIBError=(0x%04X)", VEXA_SOURCE, __LINE__,
                       VLIBErrGet());
            return -1;
        }
        return 1;
    });
}
