#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "group_internal.hpp"
#include "vexa/group.h"
#include "vexa/platform/platform.hpp"
#include "vexa_private.h"

using namespace vexa::group;

namespace {

// Below this size a store file cannot hold even its metadata page and root.
constexpr off_t kMinStoreSize = 8192;

enum class Verdict { fresh, stale, replaced, failed };

Verdict check_store_files(PGROUP_DB set) {
    for (const StoreSpec& spec : kStores) {
        const std::string file = std::string(SZ_GROUP_DB_PREFIX) + spec.suffix;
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

Verdict check_sources(PGROUP_DB set) {
    // The gid store shares the name store's source and time.
    for (const StoreSpec& spec : kStores) {
        if (spec.member == &GROUP_DB::pGRPGID) continue;
        struct stat status {};
        if (stat(vexa::platform::path(spec.source).c_str(), &status) != 0) {
            VLIB_ERR(stat_code(errno));
            return Verdict::failed;
        }
        const int rebuild = VEXABDbIsNeedToRebuild(set->*spec.member, static_cast<int>(status.st_mtime));
        // A store without its sync time was never finished.
        if (rebuild < 0 && VLIBErrGet() != ERR_NOT_FOUND) return Verdict::failed;
        if (rebuild != 0) return Verdict::stale;
    }
    return Verdict::fresh;
}

}  // namespace

extern "C" int VEXAGroupDBCheckAndRebuild(PGROUP_DB* ppGroupDb) {
    if (ppGroupDb == nullptr || *ppGroupDb == nullptr) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] {
        Verdict verdict = check_store_files(*ppGroupDb);
        if (verdict == Verdict::fresh) verdict = check_sources(*ppGroupDb);
        if (verdict == Verdict::failed) return -1;
        if (verdict == Verdict::fresh) return 0;
        if (verdict == Verdict::stale && VEXAGroupDBRebuild() != 0) {
            VLIBSyslog(LOG_ERR, "%s:%d VEXAGroupDBRebuild failed, vexaerr=0x%04X", VEXA_SOURCE, __LINE__,
                       VLIBErrGet());
            return -1;
        }
        if (VEXAGroupDBOpenFile(ppGroupDb, SZ_GROUP_DB_PREFIX) < 0) return -1;
        return 1;
    });
}
