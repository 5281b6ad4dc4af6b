/* The public headers are a C interface: this file fails the build when one of
 * them stops compiling as C. */
#include "vexa/vexa.h"
#include "vexa/schedule.h"
#include "vexa/bkpset.h"

int vexa_c_header_check(void) { return VLIBErrGet(); }
