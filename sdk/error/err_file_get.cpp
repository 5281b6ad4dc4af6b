/*
 * Returns the source file recorded with the last error, or null.
 */
#include "error_state.hpp"
#include "vexa/error.h"

extern "C" const char* VLIBErrFileGet(void) { return vexa::error::state().file; }
