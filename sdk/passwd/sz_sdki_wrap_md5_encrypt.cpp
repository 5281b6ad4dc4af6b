/*
 * Builds an MD5-crypt setting from the caller's salt and hashes a password with it through
 * crypt_text, returning the hash in a heap copy. md5_setting chooses the setting from the salt
 * text. The exported function checks its arguments, reports each failure through VLIB_ERR and
 * returns null on any of them.
 */
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "passwd_internal.hpp"
#include "vexa/passwd.h"
#include "vexa_private.h"

namespace {

constexpr size_t kMaxSetting = 31;

char salt_char(long long value) {
    static const char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz./";
    // The double modulo keeps negative values in range: 100 gives index 36, 'a', and 110 gives 46,
    // 'k'.
    return kAlphabet[((value % 64) + 64) % 64];
}

std::string md5_setting(const char* salt) {
    std::string setting;
    const char* md5 = std::strstr(salt, "$1$");
    // A salt that holds "$1$" followed by more than nine characters is used from that point on;
    // anything shorter is treated as a bare salt.
    if (md5 != nullptr && std::strlen(md5) > 12) {
        setting = md5;
    } else if (*salt != '\0') {
        setting = std::string("$1$") + salt;
    } else {
        // With an empty salt, the two salt characters come from the current time and from ten
        // seconds later.
        const long long now = static_cast<long long>(std::time(nullptr));
        setting = "$1$";
        setting += salt_char(now);
        setting += salt_char(now + 10);
    }
    if (setting.size() > kMaxSetting) setting.resize(kMaxSetting);
    return setting;
}

}  // namespace

extern "C" char* SzSDKIWrapMD5Encrypt(const char* szPasswd, const char* szSalt) {
    return vexa::guarded(static_cast<char*>(nullptr), [&]() -> char* {
        if (szPasswd == nullptr || szSalt == nullptr) {
            VLIB_ERR(ERR_BAD_PARAMETERS);
            return nullptr;
        }
        const auto hash = vexa::passwd::crypt_text(szPasswd, md5_setting(szSalt).c_str());
        if (!hash) {
            VLIB_ERR(ERR_OPERATION_FAILED);
            return nullptr;
        }
        // The copy comes from strdup, so the caller releases it with free.
        char* copy = strdup(hash->c_str());
        if (copy == nullptr) VLIB_ERR(ERR_OUT_OF_MEMORY);
        return copy;
    });
}
