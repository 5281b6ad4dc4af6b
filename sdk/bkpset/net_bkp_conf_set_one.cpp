/*
 * Writes one network backup configuration to the network set file, passing szOldName along. Unlike
 * the local writer, it adds no destination-type entry: only the network string and int tables.
 */
#include "bkpset/bkpset_internal.hpp"
#include "vexa/bkpset.h"
#include "vexa_private.h"

extern "C" int VEXANetBkpConfSetOne(const char* szOldName, const NETBKP_CONF* pConf) {
    if (!pConf) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] {
        vexa::bkpset::Entries entries;
        vexa::bkpset::append_entries(entries, *pConf, vexa::bkpset::kNetStrings, vexa::bkpset::kNetInts);
        return vexa::bkpset::write_set(vexa::bkpset::kNetFile, szOldName, pConf->szName, entries);
    });
}
