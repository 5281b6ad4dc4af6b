/*
 * The one-line signature file, laid out as parse_signature expects: 64 key digits, a space, then
 * 128 signature digits.
 */
#include "vexa/trust/patch_trust.hpp"

namespace vexa::trust {

std::string format_signature(const PublicKey& signer, const Signature& signature) {
    return "ed25519 " + to_hex(signer) + " " + to_hex(signature) + "\n";
}

}  // namespace vexa::trust
