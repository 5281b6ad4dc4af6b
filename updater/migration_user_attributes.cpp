// The user attribute file "/etc/vexauser.conf" that firmware after build 770
// reads: one line per ordinary user with its privilege and mail address.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_map>

#include "migration_accounts.hpp"
#include "migration_steps.hpp"
#include "vexa/error.h"
#include "vexa/kvfile.h"
#include "vexa/str.h"
#include "vexa/platform/platform.hpp"
#include "vexa/platform/rewrite.hpp"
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

// The text of a key or value as the key-value files are read: blanks and
// surrounding double quotes trimmed.
std::string trimmed(std::string text) {
    const int length = VLIBStrTrimSpace(text.data(), nullptr);
    text.resize(length < 0 ? 0 : static_cast<std::size_t>(length));
    return text;
}

// Every user's mail address from "/etc/mail", in one pass and with the rules
// of VLIBFileGetKeyValue: the first line of a name decides, comment lines
// name nobody, a line without "=" or with nothing after it gives no address.
// A missing file gives none; an unreadable one is logged.
std::unordered_map<std::string, std::string> read_mail_addresses() {
    std::unordered_map<std::string, std::string> addresses;
    vexa::UniqueFile in{std::fopen(vexa::platform::path(kMailFile).c_str(), "re")};
    if (!in) {
        if (errno != ENOENT)
            VLIBSyslog(LOG_ERR, "%s:%d VLIBFileGetKeyValue failed. vexaerr=[0x%04X]", kSource, __LINE__,
                       ERR_OPEN_FAILED);
        return addresses;
    }
    char* raw = nullptr;
    std::size_t size = 0;
    ssize_t length = 0;
    while ((length = getline(&raw, &size, in.get())) > 0) {
        std::string line(raw, static_cast<std::size_t>(length));
        if (line[0] == '#' || line[0] == ';') continue;
        const std::size_t start = line.find_first_not_of('=');
        if (start == std::string::npos) continue;
        const std::size_t equals = line.find('=', start);
        std::string value = equals == std::string::npos ? "" : line.substr(equals + 1);
        value.erase(std::min(value.find('\n'), value.size()));
        const std::size_t key_length = equals == std::string::npos ? std::string::npos : equals - start;
        addresses.try_emplace(trimmed(line.substr(start, key_length)), value.empty() ? value : trimmed(value));
    }
    std::free(raw);
    if (std::ferror(in.get()))
        VLIBSyslog(LOG_ERR, "%s:%d VLIBFileGetKeyValue failed. vexaerr=[0x%04X]", kSource, __LINE__,
                   ERR_READ_FAILED);
    return addresses;
}

// The user's mail address; empty when it has none. An address too long for
// the attribute line, or holding a control byte that would split it, is left out.
std::string mail_of(const char* name, const std::unordered_map<std::string, std::string>& addresses) {
    const auto found = addresses.find(name);
    if (found == addresses.end()) return "";
    const std::string& mail = found->second;
    if (mail.size() >= kMailBuffer) {
        VLIBSyslog(LOG_ERR, "%s:%d VLIBFileGetKeyValue failed. vexaerr=[0x%04X]", kSource, __LINE__,
                   ERR_BUFFER_TOO_SMALL);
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
bool write_users(vexa::platform::Rewrite& out, const VEXALOCALUSERINFO* users, int privilege) {
    const auto addresses = read_mail_addresses();
    for (const VEXALOCALUSERINFO* user = users; user; user = user->pNext) {
        if (user->uid <= kLastBuiltInUid || !user->szName) continue;
        if (has_control_byte(user->szName)) {
            VLIBSyslog(LOG_ERR, "%s:%d user name [%s] holds a control byte, left out.", kSource, __LINE__,
                       shown(user->szName).c_str());
            continue;
        }
        const std::string mail = mail_of(user->szName, addresses);
        char line[kLineBuffer];
        std::snprintf(line, sizeof line, "%s:%d:%s", user->szName, privilege, mail.c_str());
        if (!out.put(line) || !out.put("\n")) {
            VLIBSyslog(LOG_ERR, "%s:%d fprintf failed. errno:%d, message:%m", kSource, __LINE__, errno);
            return false;
        }
    }
    return true;
}

// Writes the attribute file through its rewrite file beside it, so that the
// old file stays whole until the new one is complete on disk. An old file's
// owner and group stay; the mode is always the one readers expect.
bool write_user_conf(const VEXALOCALUSERINFO* users) {
    const int privilege = privilege_for_all();
    const vexa::NamedLock lock(LK_PW);
    if (!lock.held()) {
        VLIBSyslog(LOG_ERR, "%s:%d lock user files failed. vexaerr=[0x%04X]", kSource, __LINE__, VLIBErrGet());
        return false;
    }
    const std::string path = vexa::platform::path(kUserConf);
    const std::string header = header_of(path);

    vexa::platform::Rewrite out(path);
    out.give(0644);
    if (out.begin() != 0) {
        VLIBSyslog(LOG_ERR, "%s:%d get user uid failed. errno=%d", kSource, __LINE__, errno);
        return false;
    }
    if (!out.put(header)) {
        VLIBSyslog(LOG_ERR, "%s:%d fprintf failed. errno:%d, message:%m", kSource, __LINE__, errno);
        return false;
    }
    if (!write_users(out, users, privilege)) return false;
    if (out.finish(0) != 0) {
        VLIBSyslog(LOG_ERR, "%s:%d %s failed. errno:%d, message:%m", kSource, __LINE__, out.failed_call(), errno);
        return false;
    }
    if (out.publish() != 0) {
        VLIBSyslog(LOG_ERR, "%s:%d rename failed. errno:%d, message:%m", kSource, __LINE__, errno);
        return false;
    }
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
