/*
 * A key file's text, with one trailing line feed removed, must be exactly 64 hex digits, so a CRLF
 * ending or extra spaces fail.
 */
#include "trust_internal.hpp"
#include "vexa/trust/patch_trust.hpp"

namespace vexa::trust {

std::optional<std::array<std::uint8_t, 32>> parse_key(std::string_view text) {
    return from_hex<32>(internal::without_final_newline(text));
}

}  // namespace vexa::trust
