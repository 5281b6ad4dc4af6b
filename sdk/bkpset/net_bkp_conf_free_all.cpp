/*
 * Releases count network backup records from ppList, using the network string table.
 */
#include "bkpset/bkpset_internal.hpp"
#include "vexa/bkpset.h"

extern "C" void VEXANetBkpConfFreeAll(PNETBKP_CONF* ppList, int count) {
    vexa::bkpset::free_records(ppList, count, vexa::bkpset::kNetStrings);
}
