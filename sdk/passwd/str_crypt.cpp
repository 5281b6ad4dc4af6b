#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "passwd_internal.hpp"
#include "vexa/kvfile.h"
#include "vexa/passwd.h"
#include "vexa_private.h"

namespace {

// The table generator's constants. Scrambled secrets are stored (Base64) in
// settings files, so these never change.
constexpr int32_t kSeedStart = 123;
constexpr int32_t kMultiplier = 5;
constexpr int32_t kPrime = 65521;
constexpr int kKeyBytes = 13;  // twelve characters of the derived key and its zero

struct Tables {
    unsigned char rotor[256];
    unsigned char reflector[256];
    unsigned char inverse[256];
    unsigned char scratch[256];
};

// The tables are rebuilt on every call; they live here rather than on the
// stack of each call.
Tables tables;

std::string setting(const char* key, const char* fallback) {
    char value[64] = "";
    if (VLIBFileGetKeyValue(SZF_VEXA_INFO_DEFAULT, key, value, sizeof value, 0) > 0) return value;
    return fallback;
}

// Signed 32-bit arithmetic that wraps instead of overflowing.
int32_t wrap(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value))); }

bool build_tables() {
    const std::string key_text = setting(SZK_STRCRYPT_KEY, SZ_STRCRYPT_KEY_DEFAULT);
    const std::string salt = setting(SZK_STRCRYPT_SALT, SZ_STRCRYPT_SALT_DEFAULT);
    // A traditional two-character salt: anything else would select another hash.
    if (salt.size() != 2) return false;
    const auto derived = vexa::passwd::crypt_text(key_text.c_str(), salt.c_str());
    if (!derived || derived->size() < 12) return false;
    unsigned char key[kKeyBytes] = {};
    std::memcpy(key, derived->data(), 12);

    int32_t seed = kSeedStart;
    for (int i = 0; i < kKeyBytes; ++i) seed = wrap(static_cast<int64_t>(i) + static_cast<int64_t>(seed) * key[i]);

    std::memset(&tables, 0, sizeof tables);
    bool paired[256] = {};
    for (int k = 0; k < 256; ++k) {
        tables.rotor[k] = static_cast<unsigned char>(k);
        tables.scratch[k] = static_cast<unsigned char>(k);
    }
    for (int j = 0; j < 256; ++j) {
        seed = wrap(static_cast<int64_t>(seed) * kMultiplier + key[j % kKeyBytes]);
        const int32_t r = seed % kPrime;
        const int top = 255 - j;
        const int low = static_cast<int>(static_cast<uint32_t>(r) & 0xFF);
        const int other = low % (256 - j);
        std::swap(tables.rotor[top], tables.rotor[other]);
        if (paired[top] || top == 0) continue;
        // Pair the entry with the first free one below it, starting from a
        // point the seed picks. Should every lower entry be taken already,
        // the entry stays paired with itself.
        const int second = static_cast<int>((static_cast<uint32_t>(r) >> 8) & 0xFF);
        int candidate = second % top;
        for (int tries = 0; tries < top; ++tries, candidate = (candidate + 1) % top) {
            if (!paired[candidate]) {
                tables.reflector[top] = static_cast<unsigned char>(candidate);
                tables.reflector[candidate] = static_cast<unsigned char>(top);
                paired[top] = paired[candidate] = true;
                break;
            }
        }
    }
    // An entry left without a partner reflects onto itself, which keeps the
    // scrambler its own inverse.
    for (int k = 0; k < 256; ++k)
        if (!paired[k]) tables.reflector[k] = static_cast<unsigned char>(k);
    for (int k = 0; k < 256; ++k) tables.inverse[tables.rotor[k]] = static_cast<unsigned char>(k);
    std::memset(key, 0, sizeof key);
    return true;
}

}  // namespace

extern "C" int VEXAStrCrypt(const char* szIn, char* szOut, int cbOut) {
    return vexa::guarded(-1, [&] {
        if (szIn == nullptr || szOut == nullptr || cbOut <= 0) {
            VLIBSyslog(LOG_ERR, "%s %s(%d): wrong parameters", VEXA_SOURCE, "VEXAStrCrypt", __LINE__);
            VLIB_ERR(ERR_BAD_PARAMETERS);
            return -1;
        }
        const size_t length = std::strlen(szIn);
        if (length >= static_cast<size_t>(cbOut)) {
            VLIBSyslog(LOG_ERR, "%s %s(%d): iLen is not enough!!", VEXA_SOURCE, "VEXAStrCrypt", __LINE__);
            VLIB_ERR(ERR_BUFFER_TOO_SMALL);
            return -1;
        }
        std::string text(szIn, length);  // szOut may be szIn
        std::memset(szOut, 0, static_cast<size_t>(cbOut));
        if (!build_tables()) {
            VLIB_ERR(ERR_OPERATION_FAILED);
            return -1;
        }
        unsigned fast = 0;
        unsigned slow = 0;
        for (size_t i = 0; i < length; ++i) {
            const unsigned x = static_cast<unsigned char>(text[i]);
            const unsigned a = tables.rotor[(x + fast) & 0xFF];
            const unsigned b = tables.reflector[(a + slow) & 0xFF];
            const unsigned c = tables.inverse[(b - slow) & 0xFF];
            szOut[i] = static_cast<char>(static_cast<unsigned char>((c - fast) & 0xFF));
            fast = (fast + 1) & 0xFF;
            if (fast == 0) slow = (slow + 1) & 0xFF;
        }
        std::fill(text.begin(), text.end(), '\0');
        return 0;
    });
}
