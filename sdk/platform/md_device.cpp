#include "vexa/platform/md_device.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/major.h>
#include <linux/raid/md_u.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <climits>
#include <string>

#include "vexa/platform/platform.hpp"

namespace vexa::platform {

namespace {

// The maker's resync status request, three 32-bit words.
struct SyncStatusWords {
    std::uint32_t words[3];
};
constexpr unsigned long kGetSyncStatus = _IOR(MD_MAJOR, 0x60, SyncStatusWords);
static_assert(kGetSyncStatus == 0x800C0960);
static_assert(sizeof(mdu_array_info_t) == 72);
static_assert(GET_ARRAY_INFO == 0x80480911);

class KernelMd final : public MdDevice {
public:
    int array_info(int fd, MdArrayInfo* info) const override {
        mdu_array_info_t reply{};
        if (ioctl(fd, GET_ARRAY_INFO, &reply) != 0) return -1;
        info->level = reply.level;
        info->size_kb = reply.size;
        info->raid_disks = reply.raid_disks;
        return 0;
    }

    // BLKGETSIZE64 is numbered with the size of size_t, so its value differs
    // between 32- and 64-bit builds; the reply is always 64 bits.
    int size_bytes(int fd, std::uint64_t* bytes) const override {
        std::uint64_t reply = 0;
        if (ioctl(fd, BLKGETSIZE64, &reply) != 0) return -1;
        *bytes = reply;
        return 0;
    }

    // Only the appliance's md driver knows this request; another kernel may
    // give its number a different meaning, so it is never sent elsewhere.
    int sync_status(int fd, MdSyncStatus* status) const override {
#if defined(__arm__)
        SyncStatusWords reply{};
        if (ioctl(fd, kGetSyncStatus, &reply) != 0) return -1;
        for (int i = 0; i < 3; ++i) status->words[i] = reply.words[i];
        return 0;
#else
        (void)fd;
        (void)status;
        errno = ENOTTY;
        return -1;
#endif
    }
};

}  // namespace

const MdDevice& md_device_kernel() {
    static const KernelMd kernel;
    return kernel;
}

const MdDevice& md_device() { return simulated() ? md_device_simulation() : md_device_kernel(); }

int md_open(std::string_view device) { return open(path(device).c_str(), O_RDONLY | O_CLOEXEC); }

}  // namespace vexa::platform
