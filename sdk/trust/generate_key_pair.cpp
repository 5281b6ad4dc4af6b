/*
 * Fills an Ed25519 seed from getrandom, then derives its public key from the seed.
 */
#include <sys/random.h>

#include <cerrno>

#include "vexa/trust/patch_trust.hpp"

namespace vexa::trust {

std::optional<KeyPair> generate_key_pair() {
    KeyPair pair;
    std::size_t filled = 0;
    while (filled < pair.secret_key.size()) {
        const ssize_t got = getrandom(pair.secret_key.data() + filled, pair.secret_key.size() - filled, 0);
        // getrandom may return fewer bytes than asked for, so the loop fills on from where it
        // stopped. It retries on EINTR and gives up on any other error or on a zero return.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return std::nullopt;
        filled += static_cast<std::size_t>(got);
    }
    pair.public_key = public_key_of(pair.secret_key);
    return pair;
}

}  // namespace vexa::trust
