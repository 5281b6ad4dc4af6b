#include "group_internal.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "bdb/bdb_internal.hpp"
#include "vexa/lock.h"
#include "vexa/platform/platform.hpp"
#include "vexa/share.h"
#include "vexa_private.h"

namespace vexa::group {

const std::array<StoreSpec, 3> kStores = {{
    {SZ_GROUP_DB_NAME, SZF_GROUP, 0, &GROUP_DB::pGRPName},
    {SZ_GROUP_DB_GID, SZF_GROUP, 1, &GROUP_DB::pGRPGID},
    {SZ_GROUP_DB_DESC, SZF_GROUP_DESC, 0, &GROUP_DB::pGRPDesc},
}};

namespace {
constexpr mode_t kStoreMode = 0644;
}  // namespace

std::string format_line(const std::string& name, int gid, const std::vector<std::string>& members) {
    std::string joined;
    for (const std::string& member : members) {
        if (!joined.empty()) joined += ',';
        joined += member;
    }
    std::string line = name + ":x:" + std::to_string(gid) + ":";
    if (static_cast<unsigned>(gid) >= GROUP_GID_FIRST && gid != -1)
        line += joined.empty() ? "nobody,nobody" : "nobody," + joined + ",nobody";
    else
        line += joined;
    return line;
}

bool is_users(std::string_view name) { return name == "USERS"; }

void close_set(PGROUP_DB set) {
    if (set == nullptr) return;
    for (const StoreSpec& spec : kStores)
        if (set->*spec.member != nullptr) VEXABDbClose(std::exchange(set->*spec.member, nullptr));
    std::free(set);
}

PVEXABDB open_existing(const std::string& prefix, const StoreSpec& spec) {
    return bdb::open_store((prefix + spec.suffix).c_str(), O_RDWR, spec.allow_dup, kStoreMode);
}

namespace {

// The private directory of a set being built, removed with whatever it still
// holds when the set is not moved into place.
class PrivateDir {
public:
    PrivateDir() = default;
    ~PrivateDir() {
        if (real_.empty()) return;
        for (const StoreSpec& spec : kStores) unlink((real_ + "/set" + spec.suffix).c_str());
        rmdir(real_.c_str());
    }
    PrivateDir(const PrivateDir&) = delete;
    PrivateDir& operator=(const PrivateDir&) = delete;

    bool make(const std::string& prefix) {
        std::string pattern = platform::path(prefix + ".tmp.XXXXXX");
        if (mkdtemp(pattern.data()) == nullptr) return false;
        real_ = pattern;
        system_ = prefix + ".tmp." + pattern.substr(pattern.size() - 6) + "/set";
        return true;
    }
    const std::string& system_prefix() const { return system_; }

private:
    std::string real_;
    std::string system_;
};

PGROUP_DB alloc_set() {
    auto* set = static_cast<PGROUP_DB>(std::calloc(1, sizeof(GROUP_DB)));
    if (set == nullptr) {
        VLIBSyslog(LOG_ERR, "%s:%d errno=%d/%m, malloc failed", VEXA_SOURCE, __LINE__, errno);
        VLIB_ERR(ERR_OUT_OF_MEMORY);
    }
    return set;
}

}  // namespace

PGROUP_DB create_set(const std::string& prefix) {
    PrivateDir dir;
    if (!dir.make(prefix)) {
        VLIBSyslog(LOG_ERR, "%s:%d mkdtemp(%s) failed. errno=%d/%m", VEXA_SOURCE, __LINE__, prefix.c_str(), errno);
        VLIB_ERR(errno == EACCES ? ERR_ACCESS_DENIED : ERR_OPEN_FAILED);
        return nullptr;
    }
    PGROUP_DB set = alloc_set();
    if (set == nullptr) return nullptr;
    for (const StoreSpec& spec : kStores) {
        const std::string path = dir.system_prefix() + spec.suffix;
        set->*spec.member = bdb::open_store(path.c_str(), O_RDWR | O_CREAT, spec.allow_dup, kStoreMode);
        if (set->*spec.member == nullptr || VEXABDbDeprecatedSet(set->*spec.member, 0) != 0) {
            VLIBSyslog(LOG_ERR, "%s:%d VEXABDbOpen [%s] failed. vexaerr=0x%04X", VEXA_SOURCE, __LINE__, path.c_str(),
                       VLIBErrGet());
            close_set(set);
            return nullptr;
        }
    }
    if (VEXAGroupDBBuild(set) != 0) {
        close_set(set);
        return nullptr;
    }
    // Closed before the files move: the store engine writes its cached pages
    // back by path name.
    close_set(set);
    for (const StoreSpec& spec : kStores) {
        const std::string from = dir.system_prefix() + spec.suffix;
        const std::string to = prefix + spec.suffix;
        if (rename(platform::path(from).c_str(), platform::path(to).c_str()) != 0) {
            const int err = errno;
            VLIBSyslog(LOG_ERR, "%s:%d rename(%s, %s) = (%d)/%m", VEXA_SOURCE, __LINE__, from.c_str(), to.c_str(),
                       err);
            VLIB_ERR(err == EACCES ? ERR_ACCESS_DENIED : ERR_RENAME_FAILED);
            return nullptr;
        }
    }
    set = alloc_set();
    if (set == nullptr) return nullptr;
    for (const StoreSpec& spec : kStores) {
        set->*spec.member = open_existing(prefix, spec);
        if (set->*spec.member == nullptr) {
            VLIBSyslog(LOG_ERR, "%s:%d VEXABDbOpen [%s] failed. vexaerr=0x%04X", VEXA_SOURCE, __LINE__,
                       (prefix + spec.suffix).c_str(), VLIBErrGet());
            close_set(set);
            return nullptr;
        }
    }
    return set;
}

bool replaced(PVEXABDB store, const std::string& system_path) {
    DB* db = bdb::btree(store);
    const int fd = db->fd(db);
    struct stat open_file {};
    struct stat at_path {};
    if (fd < 0 || fstat(fd, &open_file) != 0) return false;
    if (stat(platform::path(system_path).c_str(), &at_path) != 0) return false;
    return open_file.st_dev != at_path.st_dev || open_file.st_ino != at_path.st_ino;
}

int gid_index(FILE* in) {
    char* buf = nullptr;
    size_t capacity = 0;
    const size_t prefix_length = std::strlen(kGidIndexPrefix);
    int found = -1;
    while (getline(&buf, &capacity, in) >= 0) {
        const char* hash = std::strchr(buf, '#');
        if (hash == nullptr || std::strncmp(hash, kGidIndexPrefix, prefix_length) != 0) continue;
        char* end = nullptr;
        errno = 0;
        const long number = std::strtol(hash + prefix_length, &end, 10);
        if (end == hash + prefix_length || *end != '$' || errno != 0 || number < INT_MIN || number > INT_MAX) continue;
        found = static_cast<int>(number);
        break;
    }
    std::free(buf);
    return found;
}

void refresh_share_store() {
    if (PVEXASHAREDB shares = VEXAShareDBOpenDefault()) VEXAShareDBClose(shares);
}

OpLock::OpLock(int bits, int mode) : bits_(bits), held_(VLIBFileLock(bits | mode | LOCK_NB, 5) == 0) {
    if (!held_) VLIB_ERR(ERR_LOCK_FAILED);
}

OpLock::~OpLock() {
    if (held_) VLIBFileUnlock(bits_);
}

bool OpLock::release() {
    if (!held_) return true;
    held_ = false;
    if (VLIBFileUnlock(bits_) == 0) return true;
    VLIB_ERR(ERR_UNLOCK_FAILED);
    return false;
}

}  // namespace vexa::group
