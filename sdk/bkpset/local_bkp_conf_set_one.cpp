/*
 * Writes one local backup configuration to the local set file under its name, passing szOldName
 * along, inside vexa::guarded with -1 as the fallback.
 */
#include "bkpset/bkpset_internal.hpp"
#include "vexa/bkpset.h"
#include "vexa_private.h"

extern "C" int VEXALocalBkpConfSetOne(const char* szOldName, const LOCALBKP_CONF* pConf) {
    if (!pConf) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] {
        // The destination type goes first, as text, ahead of the fields named by the local string
        // and int tables.
        vexa::bkpset::Entries entries{{vexa::bkpset::kDestTypeKey, vexa::bkpset::dest_type_text(pConf->destType)}};
        vexa::bkpset::append_entries(entries, *pConf, vexa::bkpset::kLocalStrings, vexa::bkpset::kLocalInts);
        return vexa::bkpset::write_set(vexa::bkpset::kLocalFile, szOldName, pConf->szName, entries);
    });
}
