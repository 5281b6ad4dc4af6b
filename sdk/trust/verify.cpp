/*
 * Checks an Ed25519 signature over a message with a public key through nettle, and is true only
 * when it verifies.
 */
#include <nettle/eddsa.h>

#include "vexa/trust/patch_trust.hpp"

namespace vexa::trust {

bool verify(const PublicKey& public_key, std::string_view message, const Signature& signature) {
    return ed25519_sha512_verify(public_key.data(), message.size(),
                                 reinterpret_cast<const std::uint8_t*>(message.data()), signature.data()) == 1;
}

}  // namespace vexa::trust
