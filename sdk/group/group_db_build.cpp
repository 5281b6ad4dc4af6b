#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "group_internal.hpp"
#include "vexa/group.h"
#include "vexa/platform/platform.hpp"
#include "vexa/platform/process.hpp"
#include "vexa/support/raii.hpp"
#include "vexa/user.h"
#include "vexa_private.h"

using namespace vexa::group;

namespace {

// The event the system log of the appliance records when the domain groups
// could not be merged.
const char* const kDomainFailureEvent[] = {"/usr/vexa/bin/vexalogset1", "sys", "err", "0x1180050A"};

vexa::UniqueFile open_source(const char* file) {
    return vexa::UniqueFile{std::fopen(vexa::platform::path(file).c_str(), "re")};
}

// Reads a text file line by line, the line feed cut off.
class Lines {
public:
    explicit Lines(FILE* in) : in_(in) {}
    ~Lines() { std::free(buf_); }
    Lines(const Lines&) = delete;
    Lines& operator=(const Lines&) = delete;
    bool next() {
        const ssize_t length = getline(&buf_, &capacity_, in_);
        if (length < 0) return false;
        line_.assign(buf_, static_cast<size_t>(length));
        if (!line_.empty() && line_.back() == '\n') line_.pop_back();
        return true;
    }
    const std::string& line() const { return line_; }
    bool failed() const { return std::ferror(in_) != 0; }

private:
    FILE* in_;
    char* buf_ = nullptr;
    size_t capacity_ = 0;
    std::string line_;
};

struct UserSet {
    PUSER_DB set = nullptr;
    ~UserSet() {
        if (set != nullptr) VEXAUserDBClose(set);
    }
};

int GroupDBGroupBuild(PGROUP_DB set) {
    auto in = open_source(SZF_GROUP);
    if (!in) {
        VLIB_ERR(ERR_OPEN_FAILED);
        return -1;
    }
    UserSet users;
    users.set = VEXAUserDBOpen();
    if (users.set == nullptr) {
        VLIB_ERR(ERR_OPEN_FAILED);
        return -1;
    }
    Lines lines(in.get());
    char* members = nullptr;
    int members_size = 0;
    struct Freer {
        char** p;
        ~Freer() { std::free(*p); }
    } freer{&members};
    while (lines.next()) {
        const std::string& line = lines.line();
        if (line.empty() || line[0] == '#') continue;
        const size_t name_end = line.find(':');
        if (name_end == std::string::npos) continue;
        const size_t password_end = line.find(':', name_end + 1);
        if (password_end == std::string::npos) continue;
        const size_t gid_end = line.find(':', password_end + 1);
        if (gid_end == std::string::npos) continue;
        const auto key = upper_key(line.substr(0, name_end).c_str(), kSetKeyBuffer);
        if (!key) return -1;
        const std::string gid_field = line.substr(password_end + 1, gid_end - password_end - 1);
        const int gid = std::atoi(gid_field.c_str());
        if (gid == 0 && gid_field[0] != '0') {
            VLIB_ERR(ERR_BAD_FORMAT);
            return -1;
        }
        const std::string listed = line.substr(gid_end + 1);
        if (VEXAUserGetValidUserList2(listed.c_str(), &members, &members_size, nullptr, users.set) != 0) {
            VLIBSyslog(LOG_ERR, "%s:%d VEXAUserGetValidUserList2() failed! vexaerr=0x%04X", VEXA_SOURCE, __LINE__,
                       VLIBErrGet());
            return -1;
        }
        // The stored line is the one the dump writes: the member field framed
        // the same way a set frames it.
        std::string value = line.substr(0, gid_end + 1);
        if (static_cast<unsigned>(gid) >= GROUP_GID_FIRST && gid != -1)
            value += *members != '\0' ? std::string("nobody,") + members + ",nobody" : "nobody,nobody";
        else
            value += members;
        if (!put_text(set->pGRPName, *key, value) || !put_text(set->pGRPGID, gid_key(gid), *key)) {
            VLIBSyslog(LOG_ERR, "%s:%d VEXABDbSet() failed! vexaerr=0x%04X", VEXA_SOURCE, __LINE__, VLIBErrGet());
            return -1;
        }
    }
    if (lines.failed()) {
        VLIBSyslog(LOG_ERR, "%s:%d feof failed. errno=%d/%m", VEXA_SOURCE, __LINE__, errno);
        VLIB_ERR(ERR_READ_FAILED);
        return -1;
    }
    return 0;
}

int GroupDBNextGidBuild(PGROUP_DB set) {
    auto in = open_source(SZF_GROUP);
    if (!in) {
        VLIB_ERR(ERR_OPEN_FAILED);
        return -1;
    }
    int32_t next = gid_index(in.get());
    if (static_cast<unsigned>(next - GROUP_GID_FIRST) > static_cast<unsigned>(GROUP_GID_LAST - GROUP_GID_FIRST)) {
        if (VEXABDbCursorSetType(set->pGRPGID, BDB_CURSOR_LAST) != 0) {
            VLIB_ERR(ERR_OPERATION_FAILED);
            return -1;
        }
        void* key = nullptr;
        int key_size = 0;
        void* value = nullptr;
        int value_size = 0;
        const int rc = VEXABDbCursorGet(set->pGRPGID, 1, &key, &key_size, &value, &value_size);
        const int code = VLIBErrGet();
        if (rc == 0) next = std::atoi(static_cast<const char*>(key));
        std::free(key);
        std::free(value);
        (void)VEXABDbCursorSetType(set->pGRPGID, BDB_CURSOR_NEXT);
        if (rc != 0) {
            // A file without any group: the next gid handed out is the first.
            if (code != ERR_DB_NO_MORE_RECORDS) {
                VLIB_ERR(ERR_DB_GET_FAILED);
                return -1;
            }
            next = GROUP_GID_FIRST - 1;
        }
    }
    if (VEXABDbSet(set->pGRPGID, SZK_GROUP_CURRENT_GID, CB_GROUP_CURRENT_GID, &next, sizeof next) != 0) {
        VLIB_ERR(ERR_DB_PUT_FAILED);
        return -1;
    }
    return 0;
}

int GroupDBDomainBuild(PVEXABDB name_store) {
    char domain[256] = "";
    int member = 0;
    int smb_running = 0;
    if (VEXAWinsQuery1(domain, sizeof domain, &member, &smb_running) != 0 || !smb_running || !member) return 0;
    auto in = open_source(SZF_GROUP_DOMAIN_GROUP);
    if (!in) {
        VLIBSyslog(LOG_ERR, "%s:%d fopen(%s) failed. errno=%s", VEXA_SOURCE, __LINE__, SZF_GROUP_DOMAIN_GROUP,
                   std::strerror(errno));
        VLIB_ERR(ERR_OPEN_FAILED);
        return -1;
    }
    Lines lines(in.get());
    int taken = 0;
    while (lines.next()) {
        const size_t colon = lines.line().rfind(':');
        if (colon == std::string::npos) continue;
        const std::string name = lines.line().substr(0, colon);
        const auto key = upper_key(name.c_str(), kDomainKeyBuffer);
        if (!key) {
            VLIBSyslog(LOG_ERR, "%s:%d VLIBUnicodeUTF8StrUpper failed [%s]", VEXA_SOURCE, __LINE__, name.c_str());
            return -1;
        }
        if (!put_text(name_store, *key, name + ":x:-1:")) {
            VLIBSyslog(LOG_ERR, "%s:%d VEXABDbSet() failed! vexaerr=0x%04X", VEXA_SOURCE, __LINE__, VLIBErrGet());
            return -1;
        }
        ++taken;
    }
    if (taken == 0) VLIBSyslog(LOG_ERR, "%s:%d domain group build nothing", VEXA_SOURCE, __LINE__);
    return VEXABDbDomainExpireTimeSet(name_store);
}

int GroupDBDescBuild(PVEXABDB store) {
    auto in = open_source(SZF_GROUP_DESC);
    if (!in) {
        VLIB_ERR(ERR_OPEN_FAILED);
        return -1;
    }
    Lines lines(in.get());
    while (lines.next()) {
        const std::string& line = lines.line();
        if (line.empty() || line[0] == '#') continue;
        const size_t colon = line.find(':');
        if (colon == std::string::npos) {
            VLIBSyslog(LOG_ERR, "%s:%d %s format error, group name = %s", VEXA_SOURCE, __LINE__, SZF_GROUP_DESC,
                       line.c_str());
            continue;
        }
        const auto key = upper_key(line.substr(0, colon).c_str(), kSetKeyBuffer);
        if (!key) return -1;
        if (!put_text(store, *key, line)) return -1;
    }
    if (lines.failed()) {
        VLIBSyslog(LOG_ERR, "%s:%d Fail to read the end of the file. errno=%d/%m", VEXA_SOURCE, __LINE__, errno);
        VLIB_ERR(ERR_READ_FAILED);
        return -1;
    }
    return 0;
}

}  // namespace

extern "C" int VEXAGroupDBBuild(PGROUP_DB pGroupDb) {
    if (pGroupDb == nullptr || pGroupDb->pGRPName == nullptr || pGroupDb->pGRPGID == nullptr ||
        pGroupDb->pGRPDesc == nullptr) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] {
        if (GroupDBGroupBuild(pGroupDb) != 0) {
            VLIBSyslog(LOG_ERR, "%s:%d GroupDBGroupBuild() failed! vexaerr=0x%04X", VEXA_SOURCE, __LINE__,
                       VLIBErrGet());
            return -1;
        }
        if (GroupDBNextGidBuild(pGroupDb) != 0) {
            VLIBSyslog(LOG_ERR, "%s:%d GroupDBNextGidBuild() failed! vexaerr=0x%04X", VEXA_SOURCE, __LINE__,
                       VLIBErrGet());
            return -1;
        }
        if (GroupDBDomainBuild(pGroupDb->pGRPName) != 0) {
            // Local groups stay usable; the failure goes to the event log.
            VLIBSyslog(LOG_ERR, "%s:%d GroupDBDomainBuild() failed! vexaerr=0x%04X", VEXA_SOURCE, __LINE__,
                       VLIBErrGet());
            std::vector<std::string> argv(std::begin(kDomainFailureEvent), std::end(kDomainFailureEvent));
            argv[0] = vexa::platform::path(argv[0]);
            (void)vexa::platform::run(argv);
        }
        if (GroupDBDescBuild(pGroupDb->pGRPDesc) != 0) {
            VLIBSyslog(LOG_ERR, "%s:%d GroupDBDescBuild() failed! vexaerr=0x%04X", VEXA_SOURCE, __LINE__,
                       VLIBErrGet());
            return -1;
        }
        return GroupDbConfSyncTimeSet(pGroupDb, nullptr, nullptr);
    });
}
