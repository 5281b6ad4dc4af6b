/*
 * Encodes bytes as one line of Base64 with '=' padding into one static buffer, which each call
 * overwrites and returns. Encoding stops at the first three-byte group whose leading byte is zero.
 * GroupsEncoded counts groups by the same rule, so an over-long result is refused before anything
 * is written.
 */
#include <cstring>

#include "vexa/str.h"
#include "vexa_private.h"

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
char result[2048];

// Groups of three bytes encoded, up to the first group that starts with a zero byte.
size_t GroupsEncoded(const unsigned char* bytes, size_t count, size_t limit) {
    size_t groups = 0;
    for (size_t i = 0; i < count && bytes[i] != 0 && groups <= limit; i += 3) ++groups;
    return groups;
}
}  // namespace

extern "C" char *SzBase64EncodeOneLine(const unsigned char *pb, size_t cb) {
    if (!pb) return nullptr;
    // 511 groups of four characters fill 2044 bytes, which leaves room for the terminator that the
    // memset supplies.
    constexpr size_t kMaxGroups = (sizeof result - 1) / 4;
    if (GroupsEncoded(pb, cb, kMaxGroups) > kMaxGroups) {
        VLIB_ERR(ERR_BUFFER_TOO_SMALL);
        return nullptr;
    }
    std::memset(result, 0, sizeof result);
    char* out = result;
    for (size_t i = 0; i < cb && pb[i] != 0; i += 3, out += 4) {
        const size_t left = cb - i;
        const unsigned b0 = pb[i];
        const unsigned b1 = left > 1 ? pb[i + 1] : 0;
        const unsigned b2 = left > 2 ? pb[i + 2] : 0;
        out[0] = kAlphabet[b0 >> 2];
        out[1] = kAlphabet[((b0 & 0x03) << 4) | (b1 >> 4)];
        out[2] = left > 1 ? kAlphabet[((b1 & 0x0F) << 2) | (b2 >> 6)] : '=';
        out[3] = left > 2 ? kAlphabet[b2 & 0x3F] : '=';
    }
    return result;
}
