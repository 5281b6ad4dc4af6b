#include <nettle/des.h>

#include <algorithm>
#include <cstring>

#include "vexa/passwd.h"
#include "vexa/unicode.h"
#include "vexa_private.h"

namespace {

constexpr int kTextBuffer = 128;
constexpr size_t kPasswordBytes = 14;
const unsigned char kMagic[8] = {'K', 'G', 'S', '!', '@', '#', '$', '%'};

// Spreads 56 key bits over eight bytes, seven bits each, the low bit of each
// byte left for parity (which DES ignores).
void expand_key(const unsigned char* seven, unsigned char* eight) {
    eight[0] = static_cast<unsigned char>(seven[0] >> 1);
    eight[1] = static_cast<unsigned char>(((seven[0] & 0x01) << 6) | (seven[1] >> 2));
    eight[2] = static_cast<unsigned char>(((seven[1] & 0x03) << 5) | (seven[2] >> 3));
    eight[3] = static_cast<unsigned char>(((seven[2] & 0x07) << 4) | (seven[3] >> 4));
    eight[4] = static_cast<unsigned char>(((seven[3] & 0x0F) << 3) | (seven[4] >> 5));
    eight[5] = static_cast<unsigned char>(((seven[4] & 0x1F) << 2) | (seven[5] >> 6));
    eight[6] = static_cast<unsigned char>(((seven[5] & 0x3F) << 1) | (seven[6] >> 7));
    eight[7] = static_cast<unsigned char>(seven[6] & 0x7F);
    for (int i = 0; i < 8; ++i) eight[i] = static_cast<unsigned char>(eight[i] << 1);
}

void encrypt_half(const unsigned char* seven, unsigned char* out) {
    unsigned char key[8];
    expand_key(seven, key);
    des_ctx ctx;
    // The all-zero half of a short password is a weak DES key; the definition
    // of the hash uses it all the same, and nettle still schedules it.
    (void)des_set_key(&ctx, key);
    des_encrypt(&ctx, sizeof kMagic, out, kMagic);
    std::memset(&ctx, 0, sizeof ctx);
    std::memset(key, 0, sizeof key);
}

}  // namespace

extern "C" int VLIBEncodingSmbLMHash(const char* szPasswd, unsigned char* pbOut, int cbOut) {
    if (szPasswd == nullptr || pbOut == nullptr) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    // All 16 bytes are written: a smaller buffer would be overrun.
    if (cbOut < CB_SMB_HASH) {
        VLIB_ERR(ERR_BUFFER_TOO_SMALL);
        return -1;
    }
    char upper[kTextBuffer] = {};
    const int upper_length = VLIBUnicodeUTF8StrUpper(szPasswd, upper, sizeof upper);
    if (upper_length < 0) return -1;
    if (*szPasswd != '\0' && upper_length >= kTextBuffer) {
        VLIB_ERR(ERR_BUFFER_TOO_SMALL);
        return -1;
    }
    int codepage = 0;
    if (VEXACodepageGet(CODEPAGE_KIND_WINDOWS, &codepage) != 0) return -1;
    char converted[kTextBuffer] = {};
    const int converted_length = VLIBUnicodeStrUTF8ToCP(codepage, upper, converted, sizeof converted);
    if (converted_length < 0) return -1;
    if (*szPasswd != '\0' && (converted_length == 0 || converted_length >= kTextBuffer)) {
        VLIB_ERR(ERR_BUFFER_TOO_SMALL);
        return -1;
    }
    unsigned char padded[kPasswordBytes + 1] = {};
    std::memcpy(padded, converted, std::min(static_cast<size_t>(converted_length), kPasswordBytes));
    encrypt_half(padded, pbOut);
    encrypt_half(padded + 7, pbOut + 8);
    std::memset(upper, 0, sizeof upper);
    std::memset(converted, 0, sizeof converted);
    std::memset(padded, 0, sizeof padded);
    return 0;
}
