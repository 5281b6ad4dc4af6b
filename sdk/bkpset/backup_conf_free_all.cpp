/*
 * Frees an array of backup set records with the free function of its kind. A null array or a count
 * of zero or less is ignored, and an unknown type is only logged.
 */
#include "vexa/bkpset.h"
#include "vexa_private.h"

extern "C" void VEXABackupConfFreeAll(void* pList, int count, int type) {
    if (!pList || count <= 0) return;
    switch (type) {
        case BACKUP_TYPE_NETBKP: VEXANetBkpConfFreeAll(static_cast<PNETBKP_CONF*>(pList), count); break;
        case BACKUP_TYPE_LOCALBKP: VEXALocalBkpConfFreeAll(static_cast<PLOCALBKP_CONF*>(pList), count); break;
        default:
            VLIBSyslog(LOG_ERR, "%s:%d Failed to free backup conf struct due to bad backup type [%d]!", VEXA_SOURCE,
                       __LINE__, type);
            break;
    }
}
