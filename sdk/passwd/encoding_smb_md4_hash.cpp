#include <nettle/md4.h>

#include <cstring>

#include "vexa/passwd.h"
#include "vexa_private.h"

namespace {

constexpr int kMaxUnits = 128;

bool continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Decodes one-, two- and three-byte UTF-8 sequences into UTF-16 code units,
// at most kMaxUnits. Stops at a four-byte or malformed sequence and reports
// the index of the character reached in *stopped (-1 when the text decoded).
int decode(const unsigned char* text, uint16_t* units, int* stopped) {
    *stopped = -1;
    int count = 0;
    while (*text != 0 && count < kMaxUnits) {
        const unsigned char lead = text[0];
        if (lead < 0x80) {
            units[count++] = lead;
            text += 1;
        } else if ((lead & 0xE0) == 0xC0 && continuation(text[1])) {
            units[count++] = static_cast<uint16_t>(((lead & 0x1F) << 6) | (text[1] & 0x3F));
            text += 2;
        } else if ((lead & 0xF0) == 0xE0 && continuation(text[1]) && continuation(text[2])) {
            units[count++] =
                static_cast<uint16_t>(((lead & 0x0F) << 12) | ((text[1] & 0x3F) << 6) | (text[2] & 0x3F));
            text += 3;
        } else {
            *stopped = count;
            break;
        }
    }
    return count;
}

}  // namespace

extern "C" int VLIBEncodingSmbMD4Hash(const char* szPasswd, unsigned char* pbOut, int cbOut) {
    if (szPasswd == nullptr || pbOut == nullptr) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    if (cbOut < CB_SMB_HASH) {
        VLIB_ERR(ERR_BUFFER_TOO_SMALL);
        return -1;
    }
    uint16_t units[kMaxUnits] = {};
    int stopped = -1;
    int count = decode(reinterpret_cast<const unsigned char*>(szPasswd), units, &stopped);
    if (stopped >= 0)
        VLIBSyslog(LOG_ERR, "%s:%d password is not UTF-8 from character %d on", VEXA_SOURCE, __LINE__, stopped);
    // Only the units before the first zero count (a two-byte form of zero ends the text too).
    for (int i = 0; i < count; ++i) {
        if (units[i] == 0) {
            count = i;
            break;
        }
    }
    unsigned char bytes[kMaxUnits * 2] = {};
    for (int i = 0; i < count; ++i) {
        bytes[2 * i] = static_cast<unsigned char>(units[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<unsigned char>(units[i] >> 8);
    }
    md4_ctx ctx;
    md4_init(&ctx);
    md4_update(&ctx, static_cast<size_t>(count) * 2, bytes);
    md4_digest(&ctx, CB_SMB_HASH, pbOut);
    std::memset(&ctx, 0, sizeof ctx);
    std::memset(units, 0, sizeof units);
    std::memset(bytes, 0, sizeof bytes);
    return 0;
}
