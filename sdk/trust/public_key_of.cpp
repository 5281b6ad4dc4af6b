/*
 * Derives the Ed25519 public key from a 32-byte seed with Nettle. The assertion ties PublicKey's
 * size to Nettle's key size.
 */
#include <nettle/eddsa.h>

#include "vexa/trust/patch_trust.hpp"

namespace vexa::trust {

static_assert(ED25519_KEY_SIZE == sizeof(PublicKey));

PublicKey public_key_of(const SecretKey& secret_key) {
    PublicKey key{};
    ed25519_sha512_public_key(key.data(), secret_key.data());
    return key;
}

}  // namespace vexa::trust
