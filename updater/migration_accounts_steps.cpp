// The migration steps that edit the system account files directly.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "migration_steps.hpp"
#include "migration_accounts.hpp"
#include "vexa/support/raii.hpp"
#include "vexa/error.h"
#include "vexa/group.h"
#include "vexa/kvfile.h"
#include "vexa/platform/platform.hpp"
#include "vexa/platform/rewrite.hpp"
#include "vexa/support/named_lock.hpp"
#include "vexa/syslog.h"
#include "vexa/user.h"

namespace migration {

namespace {

constexpr const char* kHomesShare = "/var/services/homes";
constexpr uid_t kFirstUserId = 1024;
constexpr uid_t kGuestId = 1025;

// Ordinary users (and the first account the system creates) keep their home
// folder on the homes share; the guest keeps the one it has.
bool has_share_home(uid_t id) { return id == kFirstUserId || id > kGuestId; }

// Domain accounts ("DOMAIN\\user") are not the password file's to keep.
bool is_local_name(const char* name) { return name && *name && !std::strchr(name, '\\'); }

// Writes entry as putpwent formats it. False when it was refused or not written.
bool put_user(vexa::platform::Rewrite& out, const struct passwd& entry) {
    char* text = nullptr;
    size_t size = 0;
    FILE* memory = open_memstream(&text, &size);
    if (!memory) return false;
    const bool formatted = write_user(memory, entry);
    const bool closed = std::fclose(memory) == 0;
    const bool written = formatted && closed && out.put({text, size});
    std::free(text);
    return written;
}

// Copies the password entries of in to out with the homes set. False when an
// entry could not be read or written.
bool copy_entries(FILE* in, vexa::platform::Rewrite& out) {
    bool written = true;
    const bool read = walk_users(in, [&](const struct passwd& entry) {
        if (!is_local_name(entry.pw_name)) return true;
        struct passwd copy = entry;
        std::string home;
        if (has_share_home(entry.pw_uid)) {
            home = std::string(kHomesShare) + "/" + entry.pw_name;
            copy.pw_dir = home.data();
        }
        written = put_user(out, copy);
        return written;
    });
    if (!read) VLIBSyslog(LOG_ERR, "%s:%d read passwd failed. errno:%d, message:%m", kSource, __LINE__, errno);
    if (!written)
        VLIBSyslog(LOG_ERR, "%s:%d write passwd tmpfile failed. errno:%d, message:%m", kSource, __LINE__, errno);
    return read && written;
}

// Flushes the new file, gives it the old one's owner, group and mode, syncs
// and closes it.
bool finish_copy(vexa::platform::Rewrite& out) {
    if (out.finish(ERR_READ_FAILED) == 0) return true;
    const std::string_view call = out.failed_call();
    if (call.empty()) {
        VLIBSyslog(LOG_ERR, "%s:%d read passwd failed. errno:%d, message:%m", kSource, __LINE__, errno);
    } else if (call == "fclose") {
        VLIBSyslog(LOG_ERR, "%s:%d close passwd tmpfile failed. errno:%d, message:%m", kSource, __LINE__, errno);
    } else {
        VLIBSyslog(LOG_ERR, "%s:%d %s failed. errno:%d, message:%m", kSource, __LINE__, call.data(), errno);
    }
    return false;
}

bool add_line_on_top(const char* system_path, const char* line) {
    if (VLIBFileAddLine(system_path, nullptr, line, 0) >= 1) return true;
    VLIBSyslog(LOG_ERR, "%s:%d Failed to VLIBFileAddLine in to %s.", kSource, __LINE__, system_path);
    return false;
}

struct MailAccount {
    bool is_group;
    const char* name;
    const char* line;         // of "/etc/group" or "/etc/passwd"
    const char* shadow_line;  // users only
};

constexpr MailAccount kMailAccounts[] = {
    {true, "postfix", "postfix:x:125:postfix", nullptr},
    {true, "maildrop", "maildrop:x:126:", nullptr},
    {true, "dovecot", "dovecot:x:143:dovecot", nullptr},
    {false, "postfix", "postfix:x:125:125:Postfix User:/nonexist:/sbin/nologin", "postfix:*:10933:0:99999:7:::"},
    {false, "dovecot", "dovecot:x:143:143:Dovecot User:/nonexist:/sbin/nologin", "dovecot:*:10933:0:99999:7:::"},
};

// Adds one account unless it is there. False when it could not be looked up or added.
bool add_if_missing(const MailAccount& account) {
    const Lookup lookup = account.is_group ? lookup_group(account.name) : lookup_user(account.name);
    if (lookup == Lookup::found) return true;
    if (lookup == Lookup::failed) {
        VLIBSyslog(LOG_ERR, "%s:%d Failed to look up [%s] in %s.", kSource, __LINE__, account.name,
                   account.is_group ? kGroupFile : kPasswdFile);
        return false;
    }
    if (account.is_group) return add_line_on_top(kGroupFile, account.line);
    return add_line_on_top(kPasswdFile, account.line) && add_line_on_top(kShadowFile, account.shadow_line);
}

}  // namespace

bool RewriteUserHomes() {
    const vexa::NamedLock lock(LK_PW);
    if (!lock.held()) {
        VLIBSyslog(LOG_ERR, "%s:%d lock passwd failed. vexaerr=[0x%04X]", kSource, __LINE__, VLIBErrGet());
        return false;
    }

    const std::string passwd = vexa::platform::path(kPasswdFile);
    vexa::UniqueFile in{std::fopen(passwd.c_str(), "re")};
    if (!in) {
        VLIBSyslog(LOG_ERR, "%s:%d open passwd failed. errno:%d, message:%m", kSource, __LINE__, errno);
        return false;
    }

    vexa::platform::Rewrite out(in.get(), passwd);
    if (out.begin() != 0) {
        VLIBSyslog(LOG_ERR, "%s:%d mkstemp passwd tmpfile failed. errno:%d, message:%m", kSource, __LINE__, errno);
        return false;
    }
    if (!copy_entries(in.get(), out) || !finish_copy(out)) return false;
    if (out.publish() != 0) {
        VLIBSyslog(LOG_ERR, "%s:%d rename passwd failed. errno:%d, message:%m", kSource, __LINE__, errno);
        return false;
    }
    return true;
}

bool CreateMailAccounts() {
    const vexa::NamedLock lock(LK_PW | LK_GR);
    bool ok = lock.held();
    for (const MailAccount& account : kMailAccounts) {
        if (!ok) break;
        ok = add_if_missing(account);
    }
    if (!ok) VLIBSyslog(LOG_ERR, "%s(%d) Create mail dock users failed.", kFunction, __LINE__);
    return ok;
}

bool RefreshAccountStores() {
    const vexa::NamedLock lock(LK_PW | LK_GR);
    if (!lock.held()) {
        VLIBSyslog(LOG_ERR, "%s:%d lock account files failed. vexaerr=[0x%04X]", kSource, __LINE__, VLIBErrGet());
        return false;
    }
    // Users first: the group stores keep only members that are accounts.
    bool ok = true;
    if (VEXAUserDBRebuild() != 0) {
        VLIBSyslog(LOG_ERR, "%s:%d VEXAUserDBRebuild failed, vexaerr=0x%04X", kSource, __LINE__, VLIBErrGet());
        ok = false;
    }
    if (VEXAGroupDBRebuild() != 0) {
        VLIBSyslog(LOG_ERR, "%s:%d VEXAGroupDBRebuild failed, vexaerr=0x%04X", kSource, __LINE__, VLIBErrGet());
        ok = false;
    }
    return ok;
}

}  // namespace migration
