#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "user_internal.hpp"
#include "vexa/platform/platform.hpp"
#include "vexa/user.h"
#include "vexa_private.h"

using namespace vexa::user;

namespace {

// Whether the store file at the system path can be used as it is. A link, a
// file that is not regular, or one another user owns (the stores lie in a
// directory everyone may write) is removed, so that the set is built afresh.
bool usable_store(const std::string& system_path) {
    const std::string path = vexa::platform::path(system_path);
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) return false;
    if (S_ISREG(status.st_mode) && status.st_uid == geteuid()) return true;
    VLIBSyslog(LOG_ERR, "%s:%d %s is not a store file of this user, so rebuild db.", VEXA_SOURCE, __LINE__,
               system_path.c_str());
    if (S_ISDIR(status.st_mode) ? rmdir(path.c_str()) : unlink(path.c_str())) {
        VLIBSyslog(LOG_ERR, "%s:%d remove(%s) failed. errno=%d/%m", VEXA_SOURCE, __LINE__, system_path.c_str(),
                   errno);
    }
    return false;
}

}  // namespace

extern "C" int VEXAUserDBOpenFile(PUSER_DB* ppUserDb, const char* szPrefix) {
    if (ppUserDb == nullptr || szPrefix == nullptr || *szPrefix == '\0') {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] {
        const std::string prefix = szPrefix;
        if (prefix.size() + 16 > 4095) {
            VLIB_ERR(ERR_BAD_PARAMETERS);
            return -1;
        }
        bool complete = true;
        for (const StoreSpec& spec : kStores)
            if (!usable_store(prefix + spec.suffix)) complete = false;

        PUSER_DB set = nullptr;
        int created = 0;
        if (complete) {
            set = static_cast<PUSER_DB>(std::calloc(1, sizeof(USER_DB)));
            if (set == nullptr) {
                VLIBSyslog(LOG_ERR, "%s:%d errno=%d/%m, malloc failed", VEXA_SOURCE, __LINE__, errno);
                VLIB_ERR(ERR_OUT_OF_MEMORY);
                return -1;
            }
            for (const StoreSpec& spec : kStores) {
                set->*spec.member = open_existing(prefix, spec);
                if (set->*spec.member == nullptr) {
                    VLIBSyslog(LOG_ERR, "%s:%d VEXABDbOpen [%s] failed. vexaerr=0x%04X", VEXA_SOURCE, __LINE__,
                               (prefix + spec.suffix).c_str(), VLIBErrGet());
                    close_set(set);
                    return -1;
                }
            }
        } else {
            // Some stores are missing: all five are made afresh, so that no
            // record is put twice into a store that survived.
            set = create_set(prefix);
            if (set == nullptr) return -1;
            created = 1;
        }
        if (*ppUserDb != nullptr) close_set(*ppUserDb);
        *ppUserDb = set;
        return created;
    });
}
