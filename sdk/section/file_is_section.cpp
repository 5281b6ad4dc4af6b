/*
 * Returns 1 when the line is a section header, else 0.
 */
#include "section/section_internal.hpp"
#include "vexa/section.h"

extern "C" int VLIBFileIsSection(const char *szLine, int cbLine) {
    if (!szLine || cbLine <= 0) return 0;
    return vexa::section::is_header({szLine, static_cast<size_t>(cbLine)}) ? 1 : 0;
}
