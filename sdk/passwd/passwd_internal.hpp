// What the password hash functions share: crypt(3) through libxcrypt's
// reentrant call, with its failure texts treated as failures.
#ifndef VEXA_PASSWD_INTERNAL_HPP
#define VEXA_PASSWD_INTERNAL_HPP

#include <optional>
#include <string>

namespace vexa::passwd {

// The hash of phrase under setting, or nothing when crypt refuses them
// (libxcrypt answers a text beginning with "*" then, never a hash).
[[nodiscard]] std::optional<std::string> crypt_text(const char* phrase, const char* setting);

}  // namespace vexa::passwd

#endif
