/*
 * Encodes bytes as lower-case hex, two digits per byte with the high nibble first, so the output
 * is twice the input size.
 */
#include "vexa/trust/patch_trust.hpp"

namespace vexa::trust {

std::string to_hex(const std::uint8_t* bytes, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        // 0xa7 becomes 'a', then '7'.
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text;
}

}  // namespace vexa::trust
