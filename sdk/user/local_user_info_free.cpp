/*
 * Frees each node of a local user list together with its name, following pNext until null.
 */
#include <cstdlib>

#include "vexa/user.h"

extern "C" void VEXALocalUserInfoFree(PVEXALOCALUSERINFO pHead) {
    while (pHead != nullptr) {
        PVEXALOCALUSERINFO next = pHead->pNext;
        std::free(pHead->szName);
        std::free(pHead);
        pHead = next;
    }
}
