/*
 * Queries an interface's link speed and duplex, and reads or sets its MTU. open must run first: it
 * records whether the appliance is simulated and, if not, opens an IPv4 datagram socket that
 * serves only as the handle for the interface ioctls. A simulated NetControl sends every call to
 * the net_sim functions declared below and opens no socket.
 */
#include "vexa/platform/net_device.hpp"

#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "vexa/platform/platform.hpp"

namespace vexa::platform {

int net_sim_get_link(std::string_view interface, EthLink* link);
int net_sim_get_mtu(std::string_view interface, int* mtu);
int net_sim_set_mtu(std::string_view interface, int mtu);

namespace {

static_assert(SIOCETHTOOL == 0x8946 && SIOCGIFMTU == 0x8921 && SIOCSIFMTU == 0x8922);

// The request record for interface. A name that does not fit the kernel's
// field would be cut and could name another interface: no interface has it.
bool make_request(std::string_view interface, ifreq* request) {
    // IFNAMSIZ counts the terminator, so with its Linux value of 16 a name may have at most 15
    // characters.
    if (interface.empty() || interface.size() >= IFNAMSIZ) {
        errno = ENODEV;
        return false;
    }
    // Zeroing first terminates the name and clears the union that the request fills in.
    std::memset(request, 0, sizeof *request);
    std::memcpy(request->ifr_name, interface.data(), interface.size());
    return true;
}

}  // namespace

int NetControl::open() {
    simulated_ = simulated();
    if (simulated_) return 0;
    socket_.reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    // On failure socket_ holds nothing and errno is the one from socket.
    return socket_ ? 0 : -1;
}

int NetControl::get_link(std::string_view interface, EthLink* link) {
    if (simulated_) return net_sim_get_link(interface, link);
    ifreq request;
    if (!make_request(interface, &request)) return -1;
    ethtool_cmd command{};
    command.cmd = ETHTOOL_GSET;
    request.ifr_data = reinterpret_cast<char*>(&command);
    if (ioctl(socket_.get(), SIOCETHTOOL, &request) != 0) return -1;
    // ethtool_cmd_speed joins the low and high halves of the speed fields into one value.
    link->speed = ethtool_cmd_speed(&command);
    link->duplex = command.duplex;
    return 0;
}

int NetControl::get_mtu(std::string_view interface, int* mtu) {
    if (simulated_) return net_sim_get_mtu(interface, mtu);
    ifreq request;
    if (!make_request(interface, &request)) return -1;
    if (ioctl(socket_.get(), SIOCGIFMTU, &request) != 0) return -1;
    *mtu = request.ifr_mtu;
    return 0;
}

int NetControl::set_mtu(std::string_view interface, int mtu) {
    if (simulated_) return net_sim_set_mtu(interface, mtu);
    ifreq request;
    if (!make_request(interface, &request)) return -1;
    request.ifr_mtu = mtu;
    // The ioctl's own result is returned, 0 or -1 with errno set.
    return ioctl(socket_.get(), SIOCSIFMTU, &request);
}

}  // namespace vexa::platform
