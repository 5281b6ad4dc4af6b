/*
 * Returns 1 when szName is root, admin or rsync, ignoring case; otherwise, and for null, returns
 * 0.
 */
#include <strings.h>

#include <initializer_list>

#include "vexa/netbkp.h"

extern "C" int NetBackupIsServerUser(const char* szName) {
    if (!szName) return 0;
    for (const char* server : {"root", "admin", "rsync"}) {
        if (strcasecmp(szName, server) == 0) return 1;
    }
    return 0;
}
