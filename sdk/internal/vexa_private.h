// Conventions shared by every library source. VEXA_SOURCE is the source's own
// file name without directory and extension, set by the build.
#ifndef VEXA_PRIVATE_H
#define VEXA_PRIVATE_H

#include "vexa/error.h"
#include "vexa/syslog.h"

#ifndef VEXA_SOURCE
#define VEXA_SOURCE "vexa"
#endif

// Records code with this source's name and line in the error state.
#define VLIB_ERR(code) VLIBErrSet((code), VEXA_SOURCE, __LINE__)

#endif
