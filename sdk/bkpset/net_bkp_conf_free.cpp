/*
 * Releases one network backup record, given the network string field table.
 */
#include "bkpset/bkpset_internal.hpp"
#include "vexa/bkpset.h"

extern "C" void VEXANetBkpConfFree(PNETBKP_CONF pConf) { vexa::bkpset::free_record(pConf, vexa::bkpset::kNetStrings); }
