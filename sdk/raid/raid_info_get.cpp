/*
 * Builds a heap record describing one /dev/mdN array. VEXARaidInfoGet checks the path, allocates a
 * zeroed record owned by InfoPtr, opens the device and passes it to read_array. read_array fills
 * the level and sizes, then the member disk list, the first disk letter, the rebuild state and
 * last the overall status, which is decided from the fields before it. The caller gets the record
 * only when every step succeeds and releases it with VEXARaidInfoFree.
 */
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "vexa/platform/md_device.hpp"
#include "raid/raid_internal.hpp"
#include "vexa/support/raii.hpp"
#include "vexa/raid.h"
#include "vexa_private.h"

namespace {

// Lets unique_ptr release a record with VEXARaidInfoFree, so its disk list goes with it.
struct InfoFree {
    void operator()(VEXARAIDINFO* info) const noexcept { VEXARaidInfoFree(info); }
};
using InfoPtr = std::unique_ptr<VEXARAIDINFO, InfoFree>;

// The record's level code for an md level; 0 for levels the system does not use.
int level_code(int md_level) {
    switch (md_level) {
        case 0: return RAID_LEVEL_0;
        case 1: return RAID_LEVEL_1;
        case 5: return RAID_LEVEL_5;
        case 6: return RAID_LEVEL_6;
        case -1: return RAID_LEVEL_LINEAR;
        default:
            VLIBSyslog(LOG_DEBUG, "%s:%d Not supported RAID level: %d", VEXA_SOURCE, __LINE__, md_level);
            return RAID_LEVEL_OTHER;
    }
}

// The position from "a" of the disk letter of a member "/dev/sdXY" (a
// partition of disk X, or a disk of two letters); -1 for any other name.
int first_disk_of(const VEXARAIDDISK* head) {
    if (!head) return -1;
    const std::string_view path(head->dev_path);
    constexpr std::string_view kDiskPrefix = "/dev/sd";
    // Example: "/dev/sdb1" has 9 characters, 7 plus 2, so letter 'b' gives 1; "/dev/sdb" and
    // "/dev/sdb12" give -1.
    if (!path.starts_with(kDiskPrefix) || path.size() != kDiskPrefix.size() + 2) return -1;
    const char letter = path[kDiskPrefix.size()];
    return letter >= 'a' && letter <= 'z' ? letter - 'a' : -1;
}

// Fills the record from the open device. 1, 0 for an array that is not
// running, -1 on failure.
int read_array(int fd, VEXARAIDINFO* info) {
    const auto& md = vexa::platform::md_device();
    vexa::platform::MdArrayInfo array;
    if (md.array_info(fd, &array) != 0) {
        // ENODEV is taken as an array that is not running: the error is recorded without a log and
        // 0 is returned.
        if (errno == ENODEV) {
            VLIB_ERR(ERR_NO_SUCH_DEVICE);
            return 0;
        }
        VLIBSyslog(LOG_DEBUG, "%s:%d Failed to ioctl for raid status, errno=%m", VEXA_SOURCE, __LINE__);
        VLIB_ERR(ERR_OPERATION_FAILED);
        VLIBSyslog(LOG_DEBUG, "%s:%d Failed to ioctl for raid status, errno=0X%X", VEXA_SOURCE, __LINE__,
                   VLIBErrGet());
        return -1;
    }
    info->level = level_code(array.level);
    // Kilobytes to bytes, widened to 64 bits before multiplying: 2048 KB gives 2097152.
    info->array_size = static_cast<std::uint64_t>(static_cast<std::int64_t>(array.size_kb)) * 1024;
    info->raid_disks = array.raid_disks;

    if (md.size_bytes(fd, &info->device_size) != 0) {
        VLIB_ERR(errno == ENODEV ? ERR_NO_SUCH_DEVICE : ERR_OPERATION_FAILED);
        VLIBSyslog(LOG_DEBUG, "%s:%d Failed to ioctl for raid size, errno=0X%X", VEXA_SOURCE, __LINE__, VLIBErrGet());
        return -1;
    }
    // The list is stored in the record itself, so the record's deleter frees it on any later
    // failure.
    if (VEXARaidDiskListGet(info->path, &info->disks) != 0) {
        VLIBSyslog(LOG_DEBUG, "%s:%d Failed to get disk list for /dev/md%d, errno=0X%X", VEXA_SOURCE, __LINE__,
                   info->md_num, VLIBErrGet());
        return -1;
    }
    // Needs the disk list just read; an empty list leaves -1.
    info->first_disk = first_disk_of(info->disks);
    if (VEXARaidRebuildStatusGet(fd, &info->rebuild_state, info->rebuild_progress) != 0) {
        VLIBSyslog(LOG_DEBUG, "%s:%d Failed to get rebuild status for /dev/md%d, errno=0X%X", VEXA_SOURCE, __LINE__,
                   info->md_num, VLIBErrGet());
        return -1;
    }
    // Last, because the status is decided from the record and the disks filled above.
    if (VEXARaidDecideStatus(info, info->disks, &info->status) != 0) {
        VLIBSyslog(LOG_DEBUG, "%s:%d Failed to decide raid status for /dev/md%d, errno=0X%X", VEXA_SOURCE, __LINE__,
                   info->md_num, VLIBErrGet());
        return -1;
    }
    return 1;
}

}  // namespace

extern "C" int VEXARaidInfoGet(const char* device_path, VEXARAIDINFO** info_out) {
    if (!device_path || !info_out) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    int md_number = 0;
    if (!vexa::raid::parse_md_path(device_path, &md_number)) {
        VLIBSyslog(LOG_DEBUG, "%s:%d invalide path %s, errno=%m", VEXA_SOURCE, __LINE__, device_path);
        VLIB_ERR(ERR_BAD_MD_PATH);
        return -1;
    }
    return vexa::guarded(-1, [&] {
        // calloc zeroes every field; from here each return except the one after release frees the
        // record through InfoPtr.
        InfoPtr info{static_cast<VEXARAIDINFO*>(std::calloc(1, sizeof(VEXARAIDINFO)))};
        if (!info) {
            VLIBSyslog(LOG_DEBUG, "%s:%d Failed to calloc, errno=%m", VEXA_SOURCE, __LINE__);
            VLIB_ERR(ERR_OUT_OF_MEMORY);
            return -1;
        }
        info->md_num = md_number;
        // Stays -1 unless read_array finds a /dev/sdXY member.
        info->first_disk = -1;
        std::strcpy(info->path, device_path);  // parse_md_path checked that it fits
        // The descriptor is closed when the lambda returns, after read_array is done with it.
        vexa::UniqueFd fd{vexa::platform::md_open(device_path)};
        if (!fd) {
            VLIBSyslog(LOG_DEBUG, "%s:%d Failed to open %s, errno=%m", VEXA_SOURCE, __LINE__, device_path);
            VLIB_ERR(ERR_OPEN_FAILED);
            return -1;
        }
        const int result = read_array(fd.get(), info.get());
        // Only a full read hands the record over; on 0 or -1, *info_out is left as it was.
        if (result == 1) *info_out = info.release();
        return result;
    });
}
