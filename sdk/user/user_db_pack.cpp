/*
 * Formats one account as a passwd-style line (name, "x", uid, gid, description, home and shell,
 * joined by colons). It copies the line with its zero into the caller's growable buffer and
 * returns the byte count, or -1.
 */
#include <cstring>
#include <string>

#include "vexa/str.h"
#include "vexa/user.h"
#include "vexa_private.h"

extern "C" int VEXAUserDBPack(const VEXAUSER* pUser, char** ppBuf, int* pcbBuf) {
    if (pUser == nullptr || ppBuf == nullptr || pcbBuf == nullptr) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    if (pUser->szName == nullptr || *pUser->szName == '\0') {
        VLIB_ERR(ERR_BAD_USER_RECORD);
        return -1;
    }
    return vexa::guarded(-1, [&] {
        // Null description, home or shell fields become empty fields, so the line always has seven
        // fields.
        auto text = [](const char* sz) { return sz != nullptr ? sz : ""; };
        const std::string line = std::string(pUser->szName) + ":x:" + std::to_string(pUser->uid) + ":" +
                                 std::to_string(pUser->gid) + ":" + text(pUser->szDescription) + ":" +
                                 text(pUser->szHomeDir) + ":" + text(pUser->szShell);
        // The size counts the terminating zero: a 20-character line returns 21.
        const int size = static_cast<int>(line.size()) + 1;
        void* buffer = *ppBuf;
        if (VEXACheckAndRealloc(&buffer, pcbBuf, size) != 0) {
            *ppBuf = nullptr;
            return -1;
        }
        *ppBuf = static_cast<char*>(buffer);
        std::memcpy(*ppBuf, line.c_str(), line.size() + 1);
        return size;
    });
}
