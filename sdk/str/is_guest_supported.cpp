/*
 * Returns 1 unless the default info file's guestsupport key reads exactly no. It reads the file
 * only on the first call and caches the answer in guest_supported.
 */
#include <cstring>

#include "vexa/guest.h"
#include "vexa/kvfile.h"

namespace {
int guest_supported = -1;  // not probed yet
}

extern "C" int VLIBIsGuestSupported(void) {
    if (guest_supported != -1) return guest_supported;
    guest_supported = 1;
    char value[32] = {};
    if (VLIBFileGetKeyValue(SZF_VEXA_INFO_DEFAULT, "guestsupport", value, sizeof value, 0) > 0 &&
        std::strcmp(value, "no") == 0) {
        guest_supported = 0;
    }
    return guest_supported;
}
