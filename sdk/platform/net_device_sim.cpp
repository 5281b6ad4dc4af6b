// Interface requests of a simulated appliance, answered from
// "<root>/sys/class/net/<if>/" in the kernel's formats: "speed" (Mbit/s, -1
// unknown; absent for a driver without Ethernet tool support), "duplex"
// ("full", "half", "unknown") and "mtu", which a new MTU replaces.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <string>
#include <system_error>

#include "vexa/platform/net_device.hpp"
#include "vexa/platform/platform.hpp"

namespace vexa::platform {

namespace {

// The smallest MTU the kernel lets an Ethernet interface have.
constexpr int kMinEthernetMtu = 68;

int fail(int error) {
    errno = error;
    return -1;
}

// The kernel's rules for an interface name: no "/", not "." or "..", and it
// fits its 16-byte field. Any other name is no interface, so it can never
// lead a path out of the interface's folder.
bool valid_name(std::string_view name) {
    return !name.empty() && name.size() < 16 && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos;
}

std::string interface_dir(std::string_view interface) {
    return path("/sys/class/net/" + std::string(interface));
}

bool read_number(const std::string& file, long long* value, bool* present) {
    std::ifstream in(file);
    *present = static_cast<bool>(in);
    std::string text;
    if (!in || !std::getline(in, text)) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return error == std::errc() && end != text.data();
}

int check_interface(std::string_view interface) {
    if (!valid_name(interface) || access(interface_dir(interface).c_str(), F_OK) != 0) return fail(ENODEV);
    return 0;
}

}  // namespace

int net_sim_get_link(std::string_view interface, EthLink* link) {
    log_request("SIOCETHTOOL " + std::string(interface) + " ETHTOOL_GSET");
    if (check_interface(interface) != 0) return -1;
    long long speed = 0;
    bool present = false;
    if (!read_number(interface_dir(interface) + "/speed", &speed, &present)) return fail(present ? EINVAL : EOPNOTSUPP);
    link->speed = static_cast<std::uint32_t>(speed);
    std::ifstream in(interface_dir(interface) + "/duplex");
    std::string duplex;
    std::getline(in, duplex);
    link->duplex = duplex == "full" ? 1 : duplex == "half" ? 0 : 0xFF;
    return 0;
}

int net_sim_get_mtu(std::string_view interface, int* mtu) {
    log_request("SIOCGIFMTU " + std::string(interface));
    if (check_interface(interface) != 0) return -1;
    long long value = 0;
    bool present = false;
    if (!read_number(interface_dir(interface) + "/mtu", &value, &present)) return fail(present ? EINVAL : ENODEV);
    *mtu = static_cast<int>(value);
    return 0;
}

int net_sim_set_mtu(std::string_view interface, int mtu) {
    log_request("SIOCSIFMTU " + std::string(interface) + " " + std::to_string(mtu));
    if (check_interface(interface) != 0) return -1;
    if (mtu < kMinEthernetMtu) return fail(EINVAL);
    const std::string text = std::to_string(mtu) + "\n";
    UniqueFd fd{open((interface_dir(interface) + "/mtu").c_str(), O_WRONLY | O_TRUNC | O_CREAT | O_CLOEXEC, 0644)};
    if (!fd || write(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) return fail(EIO);
    return 0;
}

}  // namespace vexa::platform
