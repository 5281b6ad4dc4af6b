// The md requests of a simulated appliance, answered from the array's sysfs
// attributes under the root ("/sys/block/mdN/..."), in the kernel's own
// formats. The descriptor is the open stand-in "<root>/dev/mdN"; its name
// tells which array is meant.
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <fstream>
#include <string>
#include <system_error>

#include "vexa/platform/md_device.hpp"
#include "vexa/platform/platform.hpp"

namespace vexa::platform {

namespace {

int fail(int error) {
    errno = error;
    return -1;
}

// The md number of the device behind fd: its file name must be "md" and digits.
bool md_number_of(int fd, int* number) {
    char target[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
    if (length <= 0) return false;
    const std::string_view file(target, static_cast<size_t>(length));
    const std::string_view name = file.substr(file.rfind('/') + 1);
    if (name.size() < 3 || !name.starts_with("md")) return false;
    const char* first = name.data() + 2;
    const char* last = name.data() + name.size();
    const auto [end, error] = std::from_chars(first, last, *number);
    return error == std::errc() && end == last;
}

// The first line of an attribute without its line feed; false when absent.
bool attribute(int md, std::string_view name, std::string* value) {
    std::ifstream in(path("/sys/block/md" + std::to_string(md) + "/" + std::string(name)));
    if (!in || !std::getline(in, *value)) return false;
    while (!value->empty() && (value->back() == '\r' || value->back() == ' ')) value->pop_back();
    return true;
}

// The leading decimal number of text ("4 (3)" while reshaping reads 4).
bool leading_number(const std::string& text, long long* number) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *number);
    return error == std::errc() && end != text.data();
}

// An array whose state is "clear" or "inactive" is stopped: its md requests
// fail as they do on a stopped device.
int check_running(int md) {
    std::string state;
    if (!attribute(md, "md/array_state", &state) || state == "clear" || state == "inactive") return fail(ENODEV);
    return 0;
}

// The size of each member in kilobytes, as the driver reports it. A root
// that leaves md/component_size out stands for a mirror: the array's size.
long long component_kb(int md) {
    std::string text;
    long long value = 0;
    if (attribute(md, "md/component_size", &text) && leading_number(text, &value)) return value;
    if (attribute(md, "size", &text) && leading_number(text, &value)) return value / 2;
    return 0;
}

int level_number(const std::string& level) {
    if (level == "linear") return -1;
    if (level == "multipath") return -4;
    if (level == "faulty") return -5;
    if (level.starts_with("raid")) {
        long long number = 0;
        if (leading_number(level.substr(4), &number)) return static_cast<int>(number);
    }
    return -1000000;  // the kernel's "no level"
}

// Progress in sectors may exceed 32 bits on large disks: both words are scaled
// down together so that their ratio survives and each fits a signed int.
void progress_words(const std::string& completed, MdSyncStatus* status) {
    unsigned long long done = 0;
    unsigned long long total = 0;
    if (std::sscanf(completed.c_str(), "%llu / %llu", &done, &total) != 2) return;
    while (done > INT_MAX || total > INT_MAX) {
        done >>= 1;
        total >>= 1;
    }
    status->words[1] = static_cast<std::uint32_t>(done);
    status->words[2] = static_cast<std::uint32_t>(total);
}

class SimulatedMd final : public MdDevice {
public:
    int array_info(int fd, MdArrayInfo* info) const override {
        int md = 0;
        if (!md_number_of(fd, &md)) return fail(ENOTTY);
        log_request("GET_ARRAY_INFO md" + std::to_string(md));
        if (check_running(md) != 0) return -1;
        std::string level;
        std::string disks;
        long long raid_disks = 0;
        if (!attribute(md, "md/level", &level) || !attribute(md, "md/raid_disks", &disks)) return fail(ENODEV);
        if (!leading_number(disks, &raid_disks)) return fail(EIO);
        info->level = level_number(level);
        info->raid_disks = static_cast<int>(raid_disks);
        const long long size_kb = component_kb(md);
        info->size_kb = size_kb > INT_MAX ? -1 : static_cast<int>(size_kb);
        return 0;
    }

    int size_bytes(int fd, std::uint64_t* bytes) const override {
        int md = 0;
        if (!md_number_of(fd, &md)) return fail(ENOTTY);
        log_request("BLKGETSIZE64 md" + std::to_string(md));
        std::string size;
        long long sectors = 0;
        if (!attribute(md, "size", &size)) return fail(ENODEV);
        if (!leading_number(size, &sectors) || sectors < 0) return fail(EIO);
        *bytes = static_cast<std::uint64_t>(sectors) * 512;
        return 0;
    }

    int sync_status(int fd, MdSyncStatus* status) const override {
        int md = 0;
        if (!md_number_of(fd, &md)) return fail(ENOTTY);
        log_request("GET_SYNC_STATUS md" + std::to_string(md));
        if (check_running(md) != 0) return -1;
        *status = MdSyncStatus{};
        std::string action;
        if (!attribute(md, "md/sync_action", &action) || action == "idle" || action == "frozen") return 0;
        status->words[0] = 1;
        std::string completed;
        if (attribute(md, "md/sync_completed", &completed)) progress_words(completed, status);
        return 0;
    }
};

}  // namespace

const MdDevice& md_device_simulation() {
    static const SimulatedMd simulation;
    return simulation;
}

}  // namespace vexa::platform
