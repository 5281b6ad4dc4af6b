// Argument checks shared by the interface functions.
#ifndef VEXA_NET_INTERNAL_HPP
#define VEXA_NET_INTERNAL_HPP

#include <cstring>

#include "vexa/net.h"

namespace vexa::net {

inline bool name_too_long(const char* interface) { return std::strlen(interface) > NET_IFNAME_MAX; }

}  // namespace vexa::net

#endif
