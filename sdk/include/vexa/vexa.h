/* The Disk Dock system library: include this one header for all of it. */
#ifndef VEXA_VEXA_H
#define VEXA_VEXA_H

#include "vexa/error.h"
#include "vexa/syslog.h"

#endif
