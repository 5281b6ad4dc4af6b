#include "passwd_internal.hpp"

#include <crypt.h>

#include <memory>

namespace vexa::passwd {

std::optional<std::string> crypt_text(const char* phrase, const char* setting) {
    // The work area is large (tens of kilobytes): on the heap, not the stack.
    auto data = std::make_unique<crypt_data>();
    const char* hash = crypt_rn(phrase, setting, data.get(), sizeof(crypt_data));
    if (hash == nullptr || *hash == '*' || *hash == '\0') return std::nullopt;
    return std::string(hash);
}

}  // namespace vexa::passwd
