/*
 * Releases count local backup records from ppList, using the local string table.
 */
#include "bkpset/bkpset_internal.hpp"
#include "vexa/bkpset.h"

extern "C" void VEXALocalBkpConfFreeAll(PLOCALBKP_CONF* ppList, int count) {
    vexa::bkpset::free_records(ppList, count, vexa::bkpset::kLocalStrings);
}
