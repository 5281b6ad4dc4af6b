/* The FTP chroot list: the users the FTP server confines to their home
 * folder, one name a line in "/usr/vexa/etc/ftpchroot.conf". Names compare
 * without regard to case; comment ("#") and empty lines are skipped and not
 * kept when the list is rewritten. A rewrite goes through a temporary file
 * beside the list, keeping its owner, group and mode, so a failure leaves the
 * previous list in place. */
#ifndef VEXA_FTP_H
#define VEXA_FTP_H

#include "vexa/export.h"

#include "vexa/strlist.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SZF_FTP_CHROOT_CONF "/usr/vexa/etc/ftpchroot.conf"

/* Appends every listed name, in file order, to *ppList (which may move).
 * Returns the list's count afterwards, 0 when the file does not exist, -1. */
VEXA_API int VEXAFTPEnumChrootUser(PVLIBSzList *ppList);

/* Adds the names of pList that are not listed yet (a missing file is created).
 * Names holding a byte below 0x20 are refused before anything is written. 0 or -1. */
VEXA_API int VEXAFTPAddChrootUser(const VLIBSzList *pList);

/* Removes every listed line that matches a name of pList. A missing file is
 * no failure and stays missing. 0 or -1. */
VEXA_API int VEXAFTPDeleteChrootUser(const VLIBSzList *pList);

#ifdef __cplusplus
}
#endif

#endif
