// The user attribute file "/etc/vexauser.conf" that firmware after build 770
// reads: one line per ordinary user with its privilege and mail address.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "migration_accounts.hpp"
#include "migration_steps.hpp"
#include "vexa/error.h"
#include "vexa/kvfile.h"
#include "vexa/platform/platform.hpp"
#include "vexa/support/named_lock.hpp"
#include "vexa/support/raii.hpp"
#include "vexa/syslog.h"
#include "vexa/user.h"

namespace migration {

namespace {

constexpr const char* kUserConf = SZF_USER_CONF;
constexpr const char* kMailFile = "/etc/mail";
constexpr int kLastBuiltInUid = 1025;
constexpr int kDownloadPrivilege = 11;
constexpr int kPlainPrivilege = 3;
constexpr std::size_t kMailBuffer = 1024;
constexpr std::size_t kLineBuffer = 1524;

// Frees the user list on every path out.
struct UserList {
    PVEXALOCALUSERINFO head = nullptr;
    ~UserList() { VEXALocalUserInfoFree(head); }
};

// Users may download when the download service is switched on.
int privilege_for_all() {
    char value[4] = {};
    if (VLIBFileGetKeyValue(kVexaInfo, "download_enabled", value, sizeof value, 0) < 0)
        VLIBSyslog(LOG_ERR, "%s:%d VLIBFileGetKeyValue failed. vexaerr=[0x%04X]", kSource, __LINE__, VLIBErrGet());
    return std::string_view(value) == "yes" ? kDownloadPrivilege : kPlainPrivilege;
}

// The user's mail address from "/etc/mail"; empty when it has none. An
// address holding a control byte would split the attribute line: it is left out.
std::string mail_of(const char* name, bool mail_file) {
    if (!mail_file) return "";
    char mail[kMailBuffer] = {};
    if (VLIBFileGetKeyValue(kMailFile, name, mail, sizeof mail, 0) < 0) {
        VLIBSyslog(LOG_ERR, "%s:%d VLIBFileGetKeyValue failed. vexaerr=[0x%04X]", kSource, __LINE__, VLIBErrGet());
        return "";
    }
    if (has_control_byte(mail)) {
        VLIBSyslog(LOG_ERR, "%s:%d mail of [%s] holds a control byte, left out.", kSource, __LINE__,
                   shown(name).c_str());
        return "";
    }
    return mail;
}

// The old file's comment lines (the uid-index line among them): the user
// database reads the last uid handed out from there.
std::string header_of(const std::string& path) {
    std::string header;
    vexa::UniqueFile in{std::fopen(path.c_str(), "re")};
    if (!in) return header;
    char* line = nullptr;
    std::size_t size = 0;
    while (getline(&line, &size, in.get()) > 0) {
        if (line[0] != '#') continue;
        header += line;
        if (header.back() != '\n') header += '\n';
    }
    std::free(line);
    return header;
}

// Writes the lines of every ordinary user into out. False when a line could
// not be written.
bool write_users(FILE* out, const VEXALOCALUSERINFO* users, int privilege) {
    struct stat info {};
    const bool mail_file = stat(vexa::platform::path(kMailFile).c_str(), &info) == 0;
    for (const VEXALOCALUSERINFO* user = users; user; user = user->pNext) {
        if (user->uid <= kLastBuiltInUid || !user->szName) continue;
        if (has_control_byte(user->szName)) {
            VLIBSyslog(LOG_ERR, "%s:%d user name [%s] holds a control byte, left out.", kSource, __LINE__,
                       shown(user->szName).c_str());
            continue;
        }
        const std::string mail = mail_of(user->szName, mail_file);
        char line[kLineBuffer];
        std::snprintf(line, sizeof line, "%s:%d:%s", user->szName, privilege, mail.c_str());
        if (std::fprintf(out, "%s\n", line) < 0) {
            VLIBSyslog(LOG_ERR, "%s:%d fprintf failed. errno:%d, message:%m", kSource, __LINE__, errno);
            return false;
        }
    }
    return true;
}

// Writes the attribute file through a temporary copy beside it, so that the
// old file stays whole until the new one is complete on disk.
bool write_user_conf(const VEXALOCALUSERINFO* users) {
    const int privilege = privilege_for_all();
    const vexa::NamedLock lock(LK_PW);
    if (!lock.held()) {
        VLIBSyslog(LOG_ERR, "%s:%d lock user files failed. vexaerr=[0x%04X]", kSource, __LINE__, VLIBErrGet());
        return false;
    }
    const std::string path = vexa::platform::path(kUserConf);
    struct stat old {};
    const bool had_file = stat(path.c_str(), &old) == 0;
    const std::string header = header_of(path);

    std::string temp = path + ".XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        VLIBSyslog(LOG_ERR, "%s:%d get user uid failed. errno=%d", kSource, __LINE__, errno);
        return false;
    }
    TempName temp_name(temp);
    vexa::UniqueFile out{fdopen(fd, "w")};
    if (!out) {
        VLIBSyslog(LOG_ERR, "%s:%d get user uid failed. errno=%d", kSource, __LINE__, errno);
        close(fd);
        return false;
    }
    if (std::fputs(header.c_str(), out.get()) < 0) {
        VLIBSyslog(LOG_ERR, "%s:%d fprintf failed. errno:%d, message:%m", kSource, __LINE__, errno);
        return false;
    }
    if (!write_users(out.get(), users, privilege)) return false;
    if (std::fflush(out.get()) != 0) {
        VLIBSyslog(LOG_ERR, "%s:%d fflush failed. errno:%d, message:%m", kSource, __LINE__, errno);
        return false;
    }
    if (had_file && fchown(fd, old.st_uid, old.st_gid) != 0) {
        VLIBSyslog(LOG_ERR, "%s:%d fchown failed. errno:%d, message:%m", kSource, __LINE__, errno);
        return false;
    }
    // The mode is set on the open file, before it is closed and in place.
    if (fchmod(fd, 0644) != 0) {
        VLIBSyslog(LOG_ERR, "%s:%d fchmod failed. errno:%d, message:%m", kSource, __LINE__, errno);
        return false;
    }
    if (fsync(fd) != 0) {
        VLIBSyslog(LOG_ERR, "%s:%d fsync failed. errno:%d, message:%m", kSource, __LINE__, errno);
        return false;
    }
    if (std::fclose(out.release()) != 0) {
        VLIBSyslog(LOG_ERR, "%s:%d fclose failed. errno:%d, message:%m", kSource, __LINE__, errno);
        return false;
    }
    if (rename(temp.c_str(), path.c_str()) != 0) {
        VLIBSyslog(LOG_ERR, "%s:%d rename failed. errno:%d, message:%m", kSource, __LINE__, errno);
        return false;
    }
    temp_name.keep();
    return true;
}

}  // namespace

bool CreateUserAttributes() {
    bool ok = ensure_user_attribute_file();
    if (!ok) VLIBSyslog(LOG_ERR, "%s:%d get user uid failed. errno=%d", kSource, __LINE__, errno);
    UserList users;
    if (ok && VEXALocalUserInfoEnum(&users.head) < 0) {
        VLIBSyslog(LOG_ERR, "%s:%d VEXALocalUserInfoEnum failed. vexaerr=[0x%04X]", kSource, __LINE__,
                   VLIBErrGet());
        ok = false;
    }
    if (ok) ok = write_user_conf(users.head);
    if (!ok) VLIBSyslog(LOG_ERR, "%s(%d) Create /etc/vexauser failed.", kFunction, __LINE__);
    return ok;
}

}  // namespace migration
