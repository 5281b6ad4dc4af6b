/*
 * Fills a freshly opened user set from its text files. The passwd lines go into the name and uid
 * stores, then the last uid handed out is recorded. Domain accounts are merged into the name
 * store, the shadow, conf and smbpasswd files are copied by first field, and the conf sync time is
 * stamped. The steps run in this order, and the first failure ends the build with -1. The
 * exception is the domain merge, which is only logged.
 */
#include "user_internal.hpp"
#include "vexa/user.h"
#include "vexa_private.h"

using namespace vexa::user;
namespace store_set = vexa::store_set;

namespace {

// Upper-casing buffer of a domain account's name.
constexpr int kDomainKeyBuffer = 984;

// Names may take up to kKeyBuffer bytes, since the limit counts the zero. With no value_of, each
// name's value is its whole passwd line.
int UserDBPasswdBuild(PUSER_DB set) {
    auto in = store_set::open_source(SZF_USER_PASSWD);
    if (!in) {
        VLIB_ERR(ERR_OPEN_FAILED);
        return -1;
    }
    return store_set::build_names(in.get(), set->pPWDName, set->pPWDUID, kKeyBuffer + 1, nullptr);
}

}  // namespace

extern "C" int VEXAUserDBBuild(PUSER_DB pUserDb) {
    // Every one of the five stores must already be open; a set with any store missing is refused
    // before anything is written.
    if (pUserDb == nullptr || pUserDb->pPWDName == nullptr || pUserDb->pPWDUID == nullptr ||
        pUserDb->pPWDSMB == nullptr || pUserDb->pPWDVexaser == nullptr || pUserDb->pPWDShadow == nullptr) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] {
        if (UserDBPasswdBuild(pUserDb) != 0) {
            VLIBSyslog(LOG_ERR, "%s:%d UserDBPasswdBuild() failed! vexaerr=0x%04X", VEXA_SOURCE, __LINE__,
                       VLIBErrGet());
            return -1;
        }
        // This must follow the passwd build: when the index line's number is outside the range,
        // the highest uid now in the uid store is used instead.
        if (store_set::build_next_id(pUserDb->pPWDUID, kUidIndex) != 0) {
            VLIBSyslog(LOG_ERR, "%s:%d UserDBNextUidBuild() failed! vexaerr=0x%04X", VEXA_SOURCE, __LINE__,
                       VLIBErrGet());
            return -1;
        }
        // Domain accounts are stored under their upper-cased name, with the name followed by
        // ":x:-1:-1:::" as the value, so they read as passwd lines without password, ids or home.
        if (store_set::build_domain_names(pUserDb->pPWDName, SZF_USER_DOMAIN_USER, kDomainKeyBuffer, ":x:-1:-1:::",
                                          "user") != 0) {
            // Local accounts stay usable; the failure goes to the event log.
            VLIBSyslog(LOG_ERR, "%s:%d UserDBDomainBuild() failed! vexaerr=0x%04X", VEXA_SOURCE, __LINE__,
                       VLIBErrGet());
            store_set::report_domain_failure();
        }
        const struct {
            const char* file;
            PVEXABDB store;
        } copies[] = {{SZF_USER_SHADOW, pUserDb->pPWDShadow},
                      {SZF_USER_CONF, pUserDb->pPWDVexaser},
                      {SZF_USER_SMBPASSWD, pUserDb->pPWDSMB}};
        for (const auto& copy : copies) {
            if (store_set::build_lines(copy.file, copy.store, kKeyBuffer, "user") != 0) {
                VLIBSyslog(LOG_ERR, "%s:%d UserDBGetLineBuild() failed! vexaerr=0x%04X", VEXA_SOURCE, __LINE__,
                           VLIBErrGet());
                return -1;
            }
        }
        // The sync time is stamped only after every store is filled, so a build that stopped early
        // leaves none.
        if (!conf_sync_time_set(pUserDb)) {
            VLIBSyslog(LOG_ERR, "%s:%d UserDbConfSyncTimeSet() failed! vexaerr=0x%04X", VEXA_SOURCE, __LINE__,
                       VLIBErrGet());
            return -1;
        }
        return 0;
    });
}
