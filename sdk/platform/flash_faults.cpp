// Injected flash faults of a simulated appliance, from
// "<root>/sys/vexa/faults", looked at by every request so that a test may
// change them between calls. Calls are counted per process and per simulated appliance
// (root): "erase mtd3 2" fails the second erase of mtd3 this process asks of
// that appliance. "kill 5" kills the process at the fifth kernel request, of
// any kind, it logs for that appliance.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <tuple>
#include <utility>
#include <vector>

#include "flash_sim.hpp"
#include "vexa/platform/platform.hpp"

namespace vexa::platform::flash_sim {

namespace {

struct Fault {
    std::string op;  // "erase" ... or "flip"
    std::string device;
    std::uint64_t offset = 0;  // flip only
    unsigned long call = 0;  // K, counting from 1
};

bool parse_number(const std::string& text, std::uint64_t* value) {
    if (text.empty() || text.front() == '-') return false;
    char* end = nullptr;
    errno = 0;
    *value = std::strtoull(text.c_str(), &end, 0);
    return errno == 0 && *end == '\0';
}

std::vector<Fault> parse_faults(const std::string& file) {
    std::vector<Fault> faults;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Fault fault;
        std::string offset, call, extra;
        if (!(fields >> fault.op) || fault.op.front() == '#' || !(fields >> fault.device)) continue;
        if (fault.op == "flip" && !(fields >> offset)) continue;
        std::uint64_t k = 0;
        if (!(fields >> call) || (fields >> extra) || !parse_number(call, &k) || k == 0) continue;
        if (fault.op == "flip" && !parse_number(offset, &fault.offset)) continue;
        fault.call = static_cast<unsigned long>(k);
        faults.push_back(std::move(fault));
    }
    return faults;
}

// The fault file is parsed again only when it changed: the copy loops ask at
// every buffer they read or write.
const std::vector<Fault>& read_faults() {
    static std::string cached_file;
    static struct stat cached_info {};
    static std::vector<Fault> cached;
    static unsigned long looked_at_open = 0;
    if (looked_at_open == opens() && !cached_file.empty() && cached_file == path("/sys/vexa/faults")) return cached;
    looked_at_open = opens();
    const std::string file = path("/sys/vexa/faults");
    struct stat info {};
    if (stat(file.c_str(), &info) != 0) {
        cached_file = file;
        cached_info = {};
        cached.clear();
        return cached;
    }
    const bool same = file == cached_file && info.st_ino == cached_info.st_ino && info.st_size == cached_info.st_size &&
                      info.st_mtim.tv_sec == cached_info.st_mtim.tv_sec &&
                      info.st_mtim.tv_nsec == cached_info.st_mtim.tv_nsec;
    if (!same) {
        cached = parse_faults(file);
        cached_file = file;
        cached_info = info;
    }
    return cached;
}

// Keys: root, then device, then op or byte offset.
using CallKey = std::tuple<std::string, std::string, std::string>;
using ReadKey = std::tuple<std::string, std::string, std::uint64_t>;

std::map<CallKey, unsigned long>& call_counts() {
    static std::map<CallKey, unsigned long> counts;
    return counts;
}

std::map<ReadKey, unsigned long>& read_counts() {
    static std::map<ReadKey, unsigned long> counts;
    return counts;
}

// Whether the fault file holds "kill K" for this K. Read afresh: requests are
// few, and a test may set the line between any two of them.
bool kill_line_for(unsigned long request) {
    std::ifstream in(path("/sys/vexa/faults"));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string op, call, extra;
        std::uint64_t k = 0;
        if (fields >> op >> call && !(fields >> extra) && op == "kill" && parse_number(call, &k) && k == request)
            return true;
    }
    return false;
}

}  // namespace

namespace {
unsigned long open_count = 0;
}  // namespace

void device_opened() { ++open_count; }
unsigned long opens() { return open_count; }

bool fault(std::string_view op, const std::string& device) {
    const int saved_errno = errno;  // a missing fault file is no error of the request
    const unsigned long call = ++call_counts()[{root(), device, std::string(op)}];
    for (const Fault& f : read_faults()) {
        if (f.op == op && f.device == device && f.call == call) return true;
    }
    errno = saved_errno;
    return false;
}

void count_request() {
    static std::map<std::string, unsigned long> requests;  // per root
    const int saved_errno = errno;
    if (kill_line_for(++requests[root()])) kill(getpid(), SIGKILL);
    errno = saved_errno;
}

void flip(const std::string& device, std::uint64_t position, unsigned char* data, std::size_t length) {
    const int saved_errno = errno;
    std::set<std::uint64_t> counted;
    for (const Fault& f : read_faults()) {
        if (f.op != "flip" || f.device != device || f.offset < position || f.offset - position >= length) continue;
        // Several lines may name the same byte: this read counts once for it.
        auto& reads = read_counts()[{root(), device, f.offset}];
        if (counted.insert(f.offset).second) ++reads;
        if (reads == f.call) data[f.offset - position] ^= 0xFF;
    }
    errno = saved_errno;
}

}  // namespace vexa::platform::flash_sim
