/*
 * Unpacks a group line into a newly allocated group. On failure it frees whatever was allocated
 * and returns null.
 */
#include <cstdlib>

#include "vexa/group.h"
#include "vexa_private.h"

extern "C" PVEXAGROUP VEXAGroupAlloc(const char* szLine) {
    PVEXAGROUP group = nullptr;
    if (VEXAGroupDBUnpack(szLine, &group) != 0) {
        std::free(group);
        return nullptr;
    }
    return group;
}
