/*
 * Decodes hex of a fixed length into a byte array, accepting either letter case. Explicit
 * instantiations provide the 32- and 64-byte sizes.
 */
#include "vexa/trust/patch_trust.hpp"

namespace vexa::trust {

namespace {

int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> from_hex(std::string_view text) {
    // The length is checked first, so an "0x" prefix, white space or an odd count all fail; 32
    // bytes need exactly 64 digits.
    if (text.size() != 2 * N) return std::nullopt;
    std::array<std::uint8_t, N> bytes{};
    for (std::size_t i = 0; i < N; ++i) {
        const int high = digit_value(text[2 * i]);
        const int low = digit_value(text[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // Each pair of digits gives one byte, high digit first: "a7" is 10 << 4 | 7, which is
        // 0xa7.
        bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return bytes;
}

// The sizes the formats use: digests and keys (32 bytes), signatures (64).
template std::optional<std::array<std::uint8_t, 32>> from_hex<32>(std::string_view);
template std::optional<std::array<std::uint8_t, 64>> from_hex<64>(std::string_view);

}  // namespace vexa::trust
