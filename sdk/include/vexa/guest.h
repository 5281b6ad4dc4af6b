/* Whether the system offers the guest account. */
#ifndef VEXA_GUEST_H
#define VEXA_GUEST_H

#include "vexa/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 0 when "guestsupport" of the factory settings is exactly "no", else 1;
 * probed once per process. */
VEXA_API int VLIBIsGuestSupported(void);

#ifdef __cplusplus
}
#endif

#endif
