/*
 * Gives SERIAL_REGION_M when the device serial's fifth character is 'M', 0 otherwise, and -1 when
 * the serial cannot be read.
 */
#include "vexa/serial.h"
#include "vexa_private.h"

extern "C" int VEXASerialRegionGet(void) {
    char serial[16];
    if (VEXASerialGet(serial, sizeof serial) != 0) {
        VLIBSyslog(LOG_ERR, "%s:%d Failed to get serial number from flash.", VEXA_SOURCE, __LINE__);
        return -1;
    }
    return serial[4] == 'M' ? SERIAL_REGION_M : 0;
}
