/*
 * A key file's text: 64 lower-case hex digits and a line feed, which parse_key reads back.
 */
#include "vexa/trust/patch_trust.hpp"

namespace vexa::trust {

std::string format_key(const std::array<std::uint8_t, 32>& key) { return to_hex(key) + "\n"; }

}  // namespace vexa::trust
