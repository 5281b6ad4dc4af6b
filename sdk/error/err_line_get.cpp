/*
 * Returns the line recorded with the last error; 0 when none was given.
 */
#include "error_state.hpp"
#include "vexa/error.h"

extern "C" int VLIBErrLineGet(void) { return vexa::error::state().line; }
