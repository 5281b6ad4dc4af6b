// Requests about a network interface. On the appliance they go through an
// IPv4 datagram socket (SIOCETHTOOL, SIOCGIFMTU, SIOCSIFMTU); on a simulated
// appliance the interface's files under "<root>/sys/class/net/<if>/" answer
// them and a new MTU is written there (docs/simulation.md, "Network
// interfaces"). No request ever reaches a real interface of a simulation.
#ifndef VEXA_PLATFORM_NET_DEVICE_HPP
#define VEXA_PLATFORM_NET_DEVICE_HPP

#include <cstdint>
#include <string_view>

#include "vexa/support/raii.hpp"

namespace vexa::platform {

// The driver's link settings as ETHTOOL_GSET reports them.
struct EthLink {
    std::uint32_t speed = 0;   // Mbit/s; 0xFFFFFFFF when unknown
    std::uint8_t duplex = 0;   // 0 half, 1 full, 0xFF unknown
};

// Every request returns 0, or -1 with errno (EOPNOTSUPP from get_link: the
// driver has no Ethernet tool support; ENODEV: no such interface).
class NetControl {
public:
    // Opens the control socket. 0, or -1 with errno.
    [[nodiscard]] int open();

    [[nodiscard]] int get_link(std::string_view interface, EthLink* link);
    [[nodiscard]] int get_mtu(std::string_view interface, int* mtu);
    [[nodiscard]] int set_mtu(std::string_view interface, int mtu);

private:
    UniqueFd socket_;
    bool simulated_ = false;
};

}  // namespace vexa::platform

#endif
