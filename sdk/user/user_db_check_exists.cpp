#include <cstring>
#include <string>

#include "user_internal.hpp"
#include "vexa/user.h"
#include "vexa_private.h"

using namespace vexa::user;

extern "C" int VEXAUserDBCheckExists(PUSER_DB pUserDb, const char* szKey, int cbKey, char* szOut, int cbOut) {
    if (pUserDb == nullptr || szKey == nullptr || cbKey <= 0 || (szOut != nullptr && cbOut <= 0)) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] {
        // The length may or may not count the key's zero.
        const std::string key(szKey, strnlen(szKey, static_cast<size_t>(cbKey)));
        const auto line = get_text(pUserDb->pPWDName, key);
        if (!line) {
            if (VLIBErrGet() != ERR_NOT_FOUND) return -1;
            VLIB_ERR(ERR_USER_NOT_FOUND);
            return 0;
        }
        if (szOut == nullptr) return 1;
        const size_t colon = line->find(':');
        if (colon == std::string::npos) {
            VLIB_ERR(ERR_BAD_FORMAT);
            return 0;
        }
        if (colon >= static_cast<size_t>(cbOut)) {
            VLIB_ERR(ERR_BUFFER_TOO_SMALL);
            return 0;
        }
        std::memcpy(szOut, line->c_str(), colon);
        szOut[colon] = '\0';
        return 1;
    });
}
