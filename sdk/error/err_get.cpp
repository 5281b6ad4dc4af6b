/*
 * Returns the error code last recorded in the process's shared error state.
 */
#include "error_state.hpp"
#include "vexa/error.h"

extern "C" int VLIBErrGet(void) { return vexa::error::state().code; }
