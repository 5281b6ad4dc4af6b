/*
 * Reads the custom serial number into buf through the shared serial reader.
 */
#include "vexa/serial.h"

extern "C" int VEXACustomSerialGet(char* buf, int size) { return VEXASerialNumberGet(buf, size, SERIAL_KIND_CUSTOM); }
