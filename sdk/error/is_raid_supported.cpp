#include <strings.h>

#include "vexa/error.h"
#include "vexa/kvfile.h"

namespace {
int raid_supported = -1;  // not probed yet
}

// Probed once per process: a failed read means "not supported" for the run.
extern "C" int VLIBIsRaidSupported(void) {
    if (raid_supported != -1) return raid_supported;
    raid_supported = 0;
    char value[5] = {};
    if (VLIBFileGetKeyValue(SZF_VEXA_INFO_DEFAULT, "supportraid", value, sizeof value, 0) > 0 &&
        strcasecmp(value, "yes") == 0) {
        raid_supported = 1;
    }
    return raid_supported;
}
