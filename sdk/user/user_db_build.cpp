#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "user_internal.hpp"
#include "vexa/platform/platform.hpp"
#include "vexa/platform/process.hpp"
#include "vexa/support/raii.hpp"
#include "vexa/user.h"
#include "vexa_private.h"

using namespace vexa::user;

namespace {

// The event the system log of the appliance records when the domain accounts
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

int UserDBPasswdBuild(PUSER_DB set) {
    auto in = open_source(SZF_USER_PASSWD);
    if (!in) {
        VLIB_ERR(ERR_OPEN_FAILED);
        return -1;
    }
    Lines lines(in.get());
    while (lines.next()) {
        const std::string& line = lines.line();
        if (line.empty() || line[0] == '#') continue;
        const size_t name_end = line.find(':');
        if (name_end == std::string::npos) continue;
        const size_t password_end = line.find(':', name_end + 1);
        if (password_end == std::string::npos) continue;
        const size_t uid_end = line.find(':', password_end + 1);
        if (uid_end == std::string::npos) continue;
        const auto key = upper_key(line.substr(0, name_end).c_str(), kKeyBuffer + 1);
        if (!key) return -1;
        const std::string uid_field = line.substr(password_end + 1, uid_end - password_end - 1);
        const int uid = std::atoi(uid_field.c_str());
        if (uid == 0 && uid_field[0] != '0') {
            VLIB_ERR(ERR_BAD_FORMAT);
            return -1;
        }
        if (!put_text(set->pPWDName, *key, line) || !put_text(set->pPWDUID, uid_key(uid), *key)) {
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

// The number of the uid-index line "#$_@UID__INDEX@_$N$", or -1.
int uid_index(FILE* in) {
    Lines lines(in);
    const size_t prefix_length = std::strlen(kUidIndexPrefix);
    while (lines.next()) {
        const size_t hash = lines.line().find('#');
        if (hash == std::string::npos) continue;
        const char* text = lines.line().c_str() + hash;
        if (std::strncmp(text, kUidIndexPrefix, prefix_length) != 0) continue;
        char* end = nullptr;
        errno = 0;
        const long number = std::strtol(text + prefix_length, &end, 10);
        if (end == text + prefix_length || *end != '$' || errno != 0 || number < INT_MIN || number > INT_MAX)
            continue;
        return static_cast<int>(number);
    }
    return -1;
}

int UserDBNextUidBuild(PUSER_DB set) {
    auto in = open_source(SZF_USER_CONF);
    if (!in) {
        VLIB_ERR(ERR_OPEN_FAILED);
        return -1;
    }
    int32_t next = uid_index(in.get());
    if (static_cast<unsigned>(next - 1024) > 2048u) {
        if (VEXABDbCursorSetType(set->pPWDUID, BDB_CURSOR_LAST) != 0) {
            VLIB_ERR(ERR_OPERATION_FAILED);
            return -1;
        }
        void* key = nullptr;
        int key_size = 0;
        void* value = nullptr;
        int value_size = 0;
        const int rc = VEXABDbCursorGet(set->pPWDUID, 1, &key, &key_size, &value, &value_size);
        if (rc == 0) next = std::atoi(static_cast<const char*>(key));
        std::free(key);
        std::free(value);
        (void)VEXABDbCursorSetType(set->pPWDUID, BDB_CURSOR_NEXT);
        if (rc != 0) {
            VLIB_ERR(ERR_DB_GET_FAILED);
            return -1;
        }
    }
    if (VEXABDbSet(set->pPWDUID, SZK_USER_CURRENT_UID, CB_USER_CURRENT_UID, &next, sizeof next) != 0) {
        VLIB_ERR(ERR_DB_PUT_FAILED);
        return -1;
    }
    return 0;
}

int UserDBDomainBuild(PVEXABDB name_store) {
    char domain[256] = "";
    int member = 0;
    int smb_running = 0;
    if (VEXAWinsQuery1(domain, sizeof domain, &member, &smb_running) != 0 || !smb_running || !member) return 0;
    auto in = open_source(SZF_USER_DOMAIN_USER);
    if (!in) {
        VLIBSyslog(LOG_ERR, "%s:%d fopen(%s) failed. errno=%s", VEXA_SOURCE, __LINE__, SZF_USER_DOMAIN_USER,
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
        const auto key = upper_key(name.c_str(), 984);
        if (!key) {
            VLIBSyslog(LOG_ERR, "%s:%d VLIBUnicodeUTF8StrUpper failed [%s]", VEXA_SOURCE, __LINE__, name.c_str());
            return -1;
        }
        if (!put_text(name_store, *key, name + ":x:-1:-1:::")) {
            VLIBSyslog(LOG_ERR, "%s:%d VEXABDbSet() failed! vexaerr=0x%04X", VEXA_SOURCE, __LINE__, VLIBErrGet());
            return -1;
        }
        ++taken;
    }
    if (taken == 0) VLIBSyslog(LOG_ERR, "%s:%d domain user build nothing", VEXA_SOURCE, __LINE__);
    return VEXABDbDomainExpireTimeSet(name_store);
}

int UserDBGetLineBuild(const char* file, PVEXABDB store) {
    auto in = open_source(file);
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
            VLIBSyslog(LOG_ERR, "%s:%d %s format error, user name = %s", VEXA_SOURCE, __LINE__, file, line.c_str());
            continue;
        }
        const auto key = upper_key(line.substr(0, colon).c_str());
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

extern "C" int VEXAUserDBBuild(PUSER_DB pUserDb) {
    if (pUserDb == nullptr || pUserDb->pPWDName == nullptr || pUserDb->pPWDUID == nullptr ||
        pUserDb->pPWDSMB == nullptr || pUserDb->pPWDVexaser == nullptr || pUserDb->pPWDShadow == nullptr) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] {
        if (UserDBPasswdBuild(pUserDb) != 0) {
            VLIBSyslog(LOG_ERR, "%s:%d UserDBPasswdBuild() failed! vexaerr=0x%04X", VEXA_SOURCE, __LINE__,
                       VLIBErrGet());
            return -1;
        }
        if (UserDBNextUidBuild(pUserDb) != 0) {
            VLIBSyslog(LOG_ERR, "%s:%d UserDBNextUidBuild() failed! vexaerr=0x%04X", VEXA_SOURCE, __LINE__,
                       VLIBErrGet());
            return -1;
        }
        if (UserDBDomainBuild(pUserDb->pPWDName) != 0) {
            // Local accounts stay usable; the failure goes to the event log.
            VLIBSyslog(LOG_ERR, "%s:%d UserDBDomainBuild() failed! vexaerr=0x%04X", VEXA_SOURCE, __LINE__,
                       VLIBErrGet());
            std::vector<std::string> argv(std::begin(kDomainFailureEvent), std::end(kDomainFailureEvent));
            argv[0] = vexa::platform::path(argv[0]);
            (void)vexa::platform::run(argv);
        }
        const struct {
            const char* file;
            PVEXABDB store;
        } copies[] = {{SZF_USER_SHADOW, pUserDb->pPWDShadow},
                      {SZF_USER_CONF, pUserDb->pPWDVexaser},
                      {SZF_USER_SMBPASSWD, pUserDb->pPWDSMB}};
        for (const auto& copy : copies) {
            if (UserDBGetLineBuild(copy.file, copy.store) != 0) {
                VLIBSyslog(LOG_ERR, "%s:%d UserDBGetLineBuild() failed! vexaerr=0x%04X", VEXA_SOURCE, __LINE__,
                           VLIBErrGet());
                return -1;
            }
        }
        if (!conf_sync_time_set(pUserDb)) {
            VLIBSyslog(LOG_ERR, "%s:%d UserDbConfSyncTimeSet() failed! vexaerr=0x%04X", VEXA_SOURCE, __LINE__,
                       VLIBErrGet());
            return -1;
        }
        return 0;
    });
}
