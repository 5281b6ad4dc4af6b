/*
 * Stores a string list as one special record. The key is '#' followed by the section name in upper
 * case, with its terminating zero. The record is the list packed by VEXAListDBPack at the list's
 * cbSize.
 */
#include <cctype>
#include <cstdlib>
#include <new>
#include <string>

#include "vexa/bdb.h"
#include "vexa/strlist.h"
#include "vexa/support/raii.hpp"
#include "vexa_private.h"

extern "C" int VEXAListDBSet(PVEXABDB pDb, const char* szName, const VLIBSzList* pList) {
    if (pDb == nullptr || szName == nullptr || pList == nullptr) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] {
        std::string key = "#";
        // Example: the name "shares" becomes the key "#SHARES", which is stored as 8 bytes
        // including the zero.
        for (const char* c = szName; *c != '\0'; ++c)
            key += static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
        // cbSize is narrowed to int and serves both as the pack size and as the stored record
        // length.
        const int size = static_cast<int>(pList->cbSize);
        const vexa::HeapPtr<void> record(VEXAListDBPack(pList, size));
        // A null pack result is logged with the name and the recorded error code, and the call
        // returns -1.
        if (!record) {
            VLIBSyslog(LOG_ERR, "%s (%d): errno=%d, VEXAListDBPack() failed, section[%s]\n", VEXA_SOURCE, __LINE__,
                       VLIBErrGet(), szName);
            return -1;
        }
        // The key's terminating zero is part of it.
        if (VEXABDbSet(pDb, key.c_str(), static_cast<int>(key.size()) + 1, record.get(), size) != 0) {
            VLIBSyslog(LOG_ERR, "%s (%d): errno=%d, VEXABDbSet() failed, section[%s]\n", VEXA_SOURCE, __LINE__,
                       VLIBErrGet(), szName);
            return -1;
        }
        return 0;
    });
}
