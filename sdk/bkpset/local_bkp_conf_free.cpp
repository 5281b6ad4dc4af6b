/*
 * Releases one local backup record, given the local string field table.
 */
#include "bkpset/bkpset_internal.hpp"
#include "vexa/bkpset.h"

extern "C" void VEXALocalBkpConfFree(PLOCALBKP_CONF pConf) {
    vexa::bkpset::free_record(pConf, vexa::bkpset::kLocalStrings);
}
