#include <glob.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "raid/raid_internal.hpp"
#include "vexa/support/raii.hpp"
#include "vexa/platform/platform.hpp"
#include "vexa/raid.h"
#include "vexa_private.h"

namespace {

constexpr std::string_view kMemberPrefix = "dev-";

struct GlobFree {
    void operator()(glob_t* matches) const noexcept { globfree(matches); }
};

struct DiskListFree {
    void operator()(VEXARAIDDISK* list) const noexcept { VEXARaidDiskListFree(list); }
};

// The first line of a member attribute into a 32-byte buffer, as the kernel
// writes it. 0, or -1 with ERR_OPEN_FAILED or ERR_READ_FAILED recorded.
int read_attribute(const std::string& file, char (&line)[32]) {
    vexa::UniqueFile in{std::fopen(file.c_str(), "re")};
    if (!in || !std::fgets(line, sizeof line, in.get())) {
        VLIB_ERR(in ? ERR_READ_FAILED : ERR_OPEN_FAILED);
        VLIBSyslog(LOG_DEBUG, "%s:%d Failed to get status from %s, errno=0X%X", VEXA_SOURCE, __LINE__, file.c_str(),
                   VLIBErrGet());
        return -1;
    }
    return 0;
}

// The member's state. The tests run in this order, so "faulty" wins over
// anything else the state line lists.
int member_state(const std::string& member_dir, int* state) {
    char line[32] = {};
    if (read_attribute(member_dir + "/state", line) != 0) return -1;
    if (std::strstr(line, "faulty")) {
        *state = RAID_DISK_FAULTY;
    } else if (std::strstr(line, "error")) {
        *state = RAID_DISK_ERROR;
    } else if (std::strstr(line, "in_sync")) {
        *state = RAID_DISK_IN_SYNC;
    } else if (std::strstr(line, "spare")) {
        char slot[32] = {};
        if (read_attribute(member_dir + "/slot", slot) != 0) return -1;
        *state = std::strstr(slot, "none") ? RAID_DISK_SPARE : RAID_DISK_RECOVERING;
    } else {
        *state = RAID_DISK_IN_SYNC;
    }
    return 0;
}

// A new member record from its sysfs directory. The member's name follows
// "dev-" in the directory's own name; the rest of the path (the root of a
// simulation) may hold anything.
VEXARAIDDISK* make_disk(const std::string& member_dir) {
    const std::string_view dir_name = std::string_view(member_dir).substr(member_dir.rfind('/') + 1);
    if (!dir_name.starts_with(kMemberPrefix)) {
        VLIBSyslog(LOG_DEBUG, "%s:%d Failed to strstr %s, errno=%m", VEXA_SOURCE, __LINE__, member_dir.c_str());
        VLIB_ERR(ERR_BAD_PATH);
        return nullptr;
    }
    const std::string dev_path = "/dev/" + std::string(dir_name.substr(kMemberPrefix.size()));
    if (dev_path.size() >= RAID_PATH_LEN) {
        VLIB_ERR(ERR_BAD_PATH);
        return nullptr;
    }
    vexa::HeapPtr<VEXARAIDDISK> disk{static_cast<VEXARAIDDISK*>(std::calloc(1, sizeof(VEXARAIDDISK)))};
    if (!disk) {
        VLIBSyslog(LOG_DEBUG, "%s:%d Failed to calloc, errno=%m", VEXA_SOURCE, __LINE__);
        VLIB_ERR(ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    std::memcpy(disk->dev_path, dev_path.c_str(), dev_path.size() + 1);
    if (member_state(member_dir, &disk->state) != 0) return nullptr;
    return disk.release();
}

}  // namespace

extern "C" int VEXARaidDiskListGet(const char* device_path, VEXARAIDDISK** list_out) {
    if (!device_path || !list_out) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    int md = 0;
    if (!vexa::raid::parse_md_path(device_path, &md)) {
        VLIBSyslog(LOG_DEBUG, "%s:%d invalide path %s, errno=%m", VEXA_SOURCE, __LINE__, device_path);
        VLIB_ERR(ERR_BAD_MD_PATH);
        return -1;
    }
    return vexa::guarded(-1, [&] {
        const std::string pattern = vexa::platform::path("/sys/block/md" + std::to_string(md) + "/md/dev-*");
        glob_t matches{};
        const int found = glob(pattern.c_str(), 0, nullptr, &matches);
        std::unique_ptr<glob_t, GlobFree> owned(&matches);
        *list_out = nullptr;
        if (found == GLOB_NOMATCH) return 0;
        if (found != 0) {
            VLIBSyslog(LOG_DEBUG, "%s:%d failed to glob '%s', errno=%m", VEXA_SOURCE, __LINE__, pattern.c_str());
            VLIB_ERR(ERR_OPERATION_FAILED);
            return -1;
        }
        // Owned until handed out, so that a failure on any member frees the others.
        std::unique_ptr<VEXARAIDDISK, DiskListFree> list;
        for (size_t i = 0; i < matches.gl_pathc; ++i) {
            VEXARAIDDISK* disk = make_disk(matches.gl_pathv[i]);
            if (!disk) {
                VLIBSyslog(LOG_DEBUG, "%s:%d Failed to create disk info from %s ,errno=0X%X", VEXA_SOURCE, __LINE__,
                           matches.gl_pathv[i], VLIBErrGet());
                return -1;
            }
            disk->next = list.release();
            list.reset(disk);
        }
        *list_out = list.release();
        return 0;
    });
}
