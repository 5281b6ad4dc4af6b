/*
 * Classifies a section name: "global", "home" and "printers", in any letter case, are reserved,
 * and every other name, the empty one included, is a general share section.
 */
#include <strings.h>

#include "vexa/share.h"
#include "vexa_private.h"

extern "C" int VEXAShareSectionTypeGet(const char* szName) {
    if (szName == nullptr) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    static constexpr const char* kReserved[] = {"global", "home", "printers"};
    for (const char* reserved : kReserved) {
        if (strcasecmp(szName, reserved) == 0) return SHARE_SECTION_RESERVED;
    }
    return SHARE_SECTION_GENERAL;
}
