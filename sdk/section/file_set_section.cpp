/*
 * Writes a hash as a named section of a sectioned file, turning away a null hash before the shared
 * section modifier does the work.
 */
#include "vexa/section.h"
#include "vexa_private.h"

extern "C" int ErrVLIBFileSetSection(const char *szPath, const char *szSection, const char *szNewSection,
                                     const VLIBSzHash *pHash, const char *szFormat) {
    if (!pHash) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return VLIBFileModifySection(szPath, szSection, szNewSection, pHash, OP_SECTION_WRITE, szFormat);
}
