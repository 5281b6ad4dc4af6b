#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "user_internal.hpp"
#include "vexa/platform/platform.hpp"
#include "vexa/user.h"
#include "vexa_private.h"

using namespace vexa::user;

extern "C" int VEXAUserDBRebuild(void) {
    return vexa::guarded(-1, [&] {
        const std::string prefix = SZ_USER_DB_PREFIX;
        // Every process still holding the live files is told to reopen. The
        // flag goes into the files before they are replaced, through handles
        // closed before the move: the store engine writes back by path name.
        struct stat status {};
        if (lstat(vexa::platform::path(prefix + SZ_USER_DB_NAME).c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
            PVEXABDB old_name = open_existing(prefix, kStores[0]);
            if (old_name == nullptr) {
                // A damaged store must not stop its own rebuild.
                VLIBSyslog(LOG_ERR, "%s:%d VEXAUserDBOpenFile(&pUserDbOld) Error, VLIBError=(0x%04X)", VEXA_SOURCE,
                           __LINE__, VLIBErrGet());
            } else {
                (void)VEXABDbDeprecatedSet(old_name, 1);
                VEXABDbClose(old_name);
            }
        }
        // A fresh set, built in a directory of this process and moved into
        // place store by store; never one another process left behind.
        PUSER_DB fresh = create_set(prefix);
        if (fresh == nullptr) {
            VLIB_ERR(ERR_OPEN_FAILED);
            return -1;
        }
        const int result = 0;
        close_set(fresh);
        return result;
    });
}
