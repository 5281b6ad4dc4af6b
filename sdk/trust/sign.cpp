/*
 * Signs a message with Ed25519 through Nettle. The public key is derived from the seed first,
 * because the Nettle call takes both keys.
 */
#include <nettle/eddsa.h>

#include "vexa/trust/patch_trust.hpp"

namespace vexa::trust {

static_assert(ED25519_SIGNATURE_SIZE == sizeof(Signature));

Signature sign(const SecretKey& secret_key, std::string_view message) {
    const PublicKey public_key = public_key_of(secret_key);
    Signature signature{};
    ed25519_sha512_sign(public_key.data(), secret_key.data(), message.size(),
                        reinterpret_cast<const std::uint8_t*>(message.data()), signature.data());
    return signature;
}

}  // namespace vexa::trust
