// Requests to an md RAID device. On the appliance they are the md driver's
// ioctls and the block-device size request; on a simulated appliance the
// array's own sysfs attributes under the root answer them, as the kernel
// writes them (docs/simulation.md, "RAID").
#ifndef VEXA_PLATFORM_MD_DEVICE_HPP
#define VEXA_PLATFORM_MD_DEVICE_HPP

#include <cstdint>
#include <string_view>

namespace vexa::platform {

// What the md driver's array-information request reports that the system uses.
struct MdArrayInfo {
    int level = 0;       // the md level: 0, 1, 4, 5, 6, 10, -1 linear, -4 multipath, -5 faulty
    int size_kb = 0;     // the size of each member in kilobytes, -1 when it does not fit
    int raid_disks = 0;  // member slots of the array
};

// The maker's resync status: running flag, then two progress words.
struct MdSyncStatus {
    std::uint32_t words[3] = {};
};

// Every request returns 0, or -1 with errno (ENODEV for an array that is not running).
class MdDevice {
public:
    virtual ~MdDevice() = default;
    [[nodiscard]] virtual int array_info(int fd, MdArrayInfo* info) const = 0;
    [[nodiscard]] virtual int size_bytes(int fd, std::uint64_t* bytes) const = 0;
    [[nodiscard]] virtual int sync_status(int fd, MdSyncStatus* status) const = 0;
};

// The kernel's answers, or the simulation's when a root is set.
const MdDevice& md_device();

// The two implementations behind md_device().
const MdDevice& md_device_kernel();
const MdDevice& md_device_simulation();

// Opens an md device by its system path ("/dev/md0", mapped under the root),
// read-only. The descriptor, or -1 with errno.
[[nodiscard]] int md_open(std::string_view device);

}  // namespace vexa::platform

#endif
