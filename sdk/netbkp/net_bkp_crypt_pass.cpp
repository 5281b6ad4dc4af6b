/*
 * Hashes a password with crypt_r and the fixed salt SZ_NETBKP_CRYPT_SALT, writing the hash into
 * szOut after zeroing all cbOut bytes. Returns 0 or -1.
 */
#include <crypt.h>

#include <cstring>
#include <memory>

#include "vexa/netbkp.h"
#include "vexa_private.h"

extern "C" int VEXANetBkpCryptPass(const char* szPass, char* szOut, int cbOut) {
    if (!szPass || !szOut || cbOut < 0) return -1;
    return vexa::guarded(-1, [&] {
        std::memset(szOut, 0, static_cast<size_t>(cbOut));
        // crypt_data is large, so it is kept on the heap rather than the stack.
        auto data = std::make_unique<crypt_data>();
        const char* hash = crypt_r(szPass, SZ_NETBKP_CRYPT_SALT, data.get());
        // libxcrypt reports a refused hash by a text beginning with "*".
        if (!hash || hash[0] == '*') {
            VLIBSyslog(LOG_ERR, "%s(%d): crypt() failed!!", "VEXANetBkpCryptPass", __LINE__);
            VLIB_ERR(ERR_OPERATION_FAILED);
            return -1;
        }
        // At most cbOut-1 bytes go onto the zeroed buffer, so the text always ends in a zero. With
        // cbOut 0 nothing is written, yet 0 is returned.
        if (cbOut > 0) std::strncpy(szOut, hash, static_cast<size_t>(cbOut) - 1);
        return 0;
    });
}
