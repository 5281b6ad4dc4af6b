#include <sys/stat.h>

#include <string>

#include "group_internal.hpp"
#include "vexa/group.h"
#include "vexa/platform/platform.hpp"
#include "vexa_private.h"

using namespace vexa::group;

extern "C" int VEXAGroupDBRebuild(void) {
    return vexa::guarded(-1, [&] {
        const std::string prefix = SZ_GROUP_DB_PREFIX;
        // Every process still holding the live files is told to reopen: the
        // flag goes into the files before they are replaced.
        struct stat status {};
        if (lstat(vexa::platform::path(prefix + SZ_GROUP_DB_NAME).c_str(), &status) == 0 &&
            S_ISREG(status.st_mode)) {
            PVEXABDB old_name = open_existing(prefix, kStores[0]);
            if (old_name == nullptr) {
                // A damaged store must not stop its own rebuild.
                VLIBSyslog(LOG_ERR, "%s:%d VEXAGroupDBOpenFile(&pGroupDbOld) Error, VLIBError=(0x%04X)",
                           VEXA_SOURCE, __LINE__, VLIBErrGet());
            } else {
                (void)VEXABDbDeprecatedSet(old_name, 1);
                VEXABDbClose(old_name);
            }
        }
        // A fresh set built in a directory private to this process, never
        // one another process left behind.
        PGROUP_DB fresh = create_set(prefix);
        if (fresh == nullptr) return -1;
        close_set(fresh);
        return 0;
    });
}
