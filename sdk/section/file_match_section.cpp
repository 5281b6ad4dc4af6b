/*
 * Returns 1 or 0 for whether a line names the section; null arguments or a negative length give
 * -1.
 */
#include "section/section_internal.hpp"
#include "vexa/section.h"
#include "vexa_private.h"

extern "C" int VLIBFileMatchSection(const char *szLine, int cbLine, const char *szSection) {
    if (!szLine || !szSection || cbLine < 0) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::section::header_names({szLine, static_cast<size_t>(cbLine)}, szSection) ? 1 : 0;
}
