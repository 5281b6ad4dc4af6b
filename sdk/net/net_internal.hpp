// Argument checks shared by the interface functions.
#ifndef VEXA_NET_INTERNAL_HPP
#define VEXA_NET_INTERNAL_HPP

#include <cstring>

#include "vexa/net.h"

namespace vexa::net {

// The kernel's interface names hold at most 15 characters and their zero: a
// longer one could never name an interface and would not fit the request.
inline bool name_too_long(const char* interface) { return std::strlen(interface) >= NET_IFNAME_MAX; }

}  // namespace vexa::net

#endif
