// vexa-sim create: the accounts, groups and shares of an appliance in use, in
// the form the system itself writes them. Hashes, colon-encoded descriptions
// and the share sections come from the library's own functions, so that a
// file written here reads exactly like one the appliance wrote.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sim.hpp"
#include "vexa/support/named_lock.hpp"
#include "vexa/vexa.h"

namespace fs = std::filesystem;

namespace sim {

namespace {

constexpr int kFirstUserUid = 1026;
constexpr int kStaffGid = 65536;
// Firmware up to this build kept home directories on the volume itself; later
// builds point them at the homes service folder.
constexpr int kLastBuildWithVolumeHomes = 770;
// Day of the last password change written into the shadow lines.
constexpr long kPasswordDay = 10933;

struct Account {
    std::string name;
    int uid;
    int gid;
    std::string description;
    std::string home;
    std::string shell;
    std::optional<std::string> password;  // none: the account cannot log in ("*")
    std::string mail;
};

struct Group {
    std::string name;
    int gid;
    std::vector<std::string> members;
};

// Splits "NAME=VALUE" at the first "=".
bool split_pair(const std::string& pair, std::string* name, std::string* value) {
    const std::size_t equals = pair.find('=');
    if (equals == std::string::npos || equals == 0) return false;
    *name = pair.substr(0, equals);
    *value = pair.substr(equals + 1);
    return true;
}

std::vector<std::string> split_list(const std::string& text) {
    std::vector<std::string> items;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        if (comma > start) items.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return items;
}

std::string join(const std::vector<std::string>& items) {
    std::string joined;
    for (const std::string& item : items) joined += (joined.empty() ? "" : ",") + item;
    return joined;
}

Account* find_account(std::vector<Account>& accounts, const std::string& name) {
    for (Account& account : accounts)
        if (account.name == name) return &account;
    return nullptr;
}

// The factory accounts and the ordinary users, with the per-account options applied.
bool collect_accounts(const Options& options, std::vector<Account>* accounts) {
    const std::string homes = options.build <= kLastBuildWithVolumeHomes ? "/volume1/homes" : "/var/services/homes";
    *accounts = {
        {"root", 0, 0, "root", "/root", "/bin/sh", std::nullopt, ""},
        {"admin", 1024, 100, "System default user", homes + "/admin", "/bin/sh", "", ""},
        {"guest", 1025, 100, "Guest", "/nonexist", "/bin/sh", "", ""},
    };
    int uid = kFirstUserUid;
    for (const std::string& name : options.users) {
        if (VEXAUserNameIsValid(name.c_str()) != 1 || find_account(*accounts, name) != nullptr) {
            std::fprintf(stderr, "vexa-sim create: bad or repeated user name [%s]\n", name.c_str());
            return false;
        }
        accounts->push_back({name, uid++, 100, name, homes + "/" + name, "/bin/sh", "", ""});
    }
    const struct {
        const std::vector<std::string>* pairs;
        const char* option;
        void (*apply)(Account&, const std::string&);
    } settings[] = {
        {&options.passwords, "--password", [](Account& a, const std::string& v) { a.password = v; }},
        {&options.descriptions, "--description", [](Account& a, const std::string& v) { a.description = v; }},
        {&options.mails, "--mail", [](Account& a, const std::string& v) { a.mail = v; }},
    };
    for (const auto& setting : settings) {
        for (const std::string& pair : *setting.pairs) {
            std::string name, value;
            Account* account = split_pair(pair, &name, &value) ? find_account(*accounts, name) : nullptr;
            // The system refuses control bytes in these texts: they would split the lines they are kept in.
            const bool control = std::any_of(value.begin(), value.end(), [](char c) { return c >= 0 && c < 0x20; });
            if (account == nullptr || account->uid < 1024 || control) {
                std::fprintf(stderr,
                             "vexa-sim create: %s needs NAME=TEXT, an account from uid 1024 on and a text "
                             "without control bytes [%s]\n",
                             setting.option, pair.c_str());
                return false;
            }
            setting.apply(*account, value);
        }
    }
    return true;
}

// The groups: the system's own, "staff" with every ordinary user, then the
// groups of --group NAME[=MEMBER,...] from gid 65537 on. Member lists hold
// existing accounts only, each once, as the group database keeps them.
bool collect_groups(const Options& options, const std::vector<Account>& accounts, std::vector<Group>* groups) {
    std::vector<std::string> staff = {"admin"};
    for (const Account& account : accounts)
        if (account.uid >= kFirstUserUid) staff.push_back(account.name);
    *groups = {{"root", 0, {}},
               {"smmsp", 25, smmsp_members(options.build)},
               {"users", 100, {}},
               {"administrators", 101, {"admin"}},
               {"staff", kStaffGid, staff}};
    int gid = kStaffGid;
    for (const std::string& option : options.groups) {
        std::string name = option, members;
        if (option.find('=') != std::string::npos && !split_pair(option, &name, &members)) name.clear();
        bool taken = false;
        for (const Group& group : *groups) taken = taken || group.name == name;
        if (VEXAGroupNameIsValid(name.c_str()) != 1 || taken) {
            std::fprintf(stderr, "vexa-sim create: bad or repeated group name [%s]\n", option.c_str());
            return false;
        }
        Group group{name, ++gid, {}};
        std::set<std::string> seen;
        for (const std::string& member : split_list(members)) {
            bool known = false;
            for (const Account& account : accounts) known = known || account.name == member;
            if (!known) {
                std::fprintf(stderr, "vexa-sim create: group [%s] names no account [%s]\n", name.c_str(),
                             member.c_str());
                return false;
            }
            if (seen.insert(member).second) group.members.push_back(member);
        }
        groups->push_back(group);
    }
    return true;
}

std::string hex(const unsigned char* bytes, std::size_t count) {
    std::string text;
    char digits[3];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(digits, sizeof digits, "%02X", bytes[i]);
        text += digits;
    }
    return text;
}

// The MD5-crypt hash of the password, with a salt of two characters that
// depends on the uid (the system takes them from the clock).
std::string password_hash(const Account& account) {
    static const char kSaltChars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz./";
    const char salt[] = {kSaltChars[account.uid % 64], kSaltChars[(account.uid + 10) % 64], '\0'};
    char* hash = SzSDKIWrapMD5Encrypt(account.password->c_str(), salt);
    const std::string text = hash != nullptr ? hash : "";
    std::free(hash);
    return text;
}

// The SMB line of an account: the two hashes of its password.
bool smb_line(const Account& account, std::string* line) {
    unsigned char lm[CB_SMB_HASH], nt[CB_SMB_HASH];
    if (VLIBEncodingSmbLMHash(account.password->c_str(), lm, sizeof lm) != 0 ||
        VLIBEncodingSmbMD4Hash(account.password->c_str(), nt, sizeof nt) != 0)
        return false;
    char lct[16];
    std::snprintf(lct, sizeof lct, "LCT-%08X", static_cast<unsigned>(std::time(nullptr)));
    *line = account.name + ":" + std::to_string(account.uid) + ":" + hex(lm, sizeof lm) + ":" + hex(nt, sizeof nt) +
            ":[U          ]:" + lct + ":\n";
    return true;
}

std::string encoded_description(const std::string& description) {
    std::string encoded(description.size() * 2 + 1, '\0');
    const int length = VLIBStrEncodeColon(description.c_str(), encoded.data(), encoded.size());
    encoded.resize(length < 0 ? 0 : static_cast<std::size_t>(length));
    return encoded;
}

// passwd, shadow, smbpasswd and vexauser.conf, in uid order as the user
// database writes them. Firmware after build 770 keeps the mail address in
// vexauser.conf; older firmware keeps it in "/etc/mail" only.
bool write_user_files(const std::string& dir, const Options& options, const std::vector<Account>& accounts) {
    std::string passwd, shadow, smbpasswd;
    std::string user_conf = "#$_@UID__INDEX@_$" + std::to_string(accounts.back().uid) +
                            "$\n# record user misc, format \"user_name:user_privilege:user_mail\"\n";
    for (const Account& account : accounts) {
        passwd += account.name + ":x:" + std::to_string(account.uid) + ":" + std::to_string(account.gid) + ":" +
                  encoded_description(account.description) + ":" + account.home + ":" + account.shell + "\n";
        const std::string hash = account.password ? password_hash(account) : "*";
        if (hash.empty()) return false;
        shadow += account.name + ":" + hash + ":" + std::to_string(kPasswordDay) + ":0:99999:7:::\n";
        if (account.uid < 1024) continue;
        std::string line;
        if (!smb_line(account, &line)) return false;
        smbpasswd += line;
        const std::string mail = options.build > kLastBuildWithVolumeHomes ? account.mail : "";
        user_conf += account.name + ":" + (account.name == "admin" ? "31" : "3") + ":" + mail + "\n";
        if (account.uid >= kFirstUserUid) fs::create_directories(dir + "/volume1/homes/" + account.name);
    }
    fs::create_directories(dir + "/volume1/homes/admin");
    write_file(dir, "/etc/passwd", passwd);
    write_file(dir, "/etc/shadow", shadow, 0600);
    write_file(dir, SZF_USER_CONF, user_conf);
    write_file(dir, "/usr/vexa/etc/private/smbpasswd", smbpasswd, 0600);
    return true;
}

// "/etc/mail": one key per user with a mail address, written as the system
// writes keys.
bool write_mail_file(const std::string& dir, const std::vector<Account>& accounts) {
    std::error_code ignored;
    fs::remove(dir + "/etc/mail", ignored);
    for (const Account& account : accounts) {
        if (!account.mail.empty() &&
            VLIBFileSetKeyValue("/etc/mail", account.name.c_str(), account.mail.c_str(), "%s=\"%s\"\n") != 1)
            return false;
    }
    return true;
}

// The group file begins with the gid-index line (the last gid handed out to
// a group the user made); such groups carry "nobody" around their members.
void write_group_files(const std::string& dir, const std::vector<Group>& groups) {
    std::string text = "#$_@GID__INDEX@_$" + std::to_string(groups.back().gid) + "$\n";
    for (const Group& group : groups) {
        const std::string members = join(group.members);
        text += group.name + ":x:" + std::to_string(group.gid) + ":";
        if (group.gid >= kStaffGid) text += "nobody," + members + (members.empty() ? "" : ",") + "nobody";
        else text += members;
        text += "\n";
    }
    write_file(dir, "/etc/group", text);
    write_file(dir, "/etc/group_desc", "staff:Staff of the office\n");
}

// The backup server: "admin" authenticates as "root", with the secret the
// account operations store: the server hash, "|", the secret of its password.
bool write_rsync_files(const std::string& dir, int build, const Account& admin) {
    char hash[64] = {};
    const std::optional<std::string> secret = rsync_secret(build, *admin.password);
    if (VEXANetBkpCryptPass(admin.password->c_str(), hash, sizeof hash) != 0 || !secret) return false;
    const RsyncdForm form = rsyncd_form(build);
    write_file(dir, SZF_RSYNCD_CONF, form.conf, form.conf_mode);
    write_file(dir, SZF_RSYNCD_SECRETS, std::string("root:") + hash + "|" + *secret + "\n", form.secrets_mode);
    // Only root may give the file away; the simulation works without.
    if (form.secrets_daemon_group &&
        chown((dir + SZF_RSYNCD_SECRETS).c_str(), RSYNCD_SECRETS_UID, RSYNCD_SECRETS_GID) != 0 && geteuid() == 0)
        return false;
    fs::create_directories(dir + "/volume1/NetBackup");
    return true;
}

// One share section as a person might have typed it; the export below puts
// it into the system's form.
std::string share_section(const std::string& name, const std::string& comment, const std::string& path,
                          const std::string& read, const std::string& write, const char* guest, const char* writeable) {
    return "[" + name + "]\n\tcomment=\"" + comment + "\"\n\tpath=" + path + "\n\tguest ok=" + guest +
           "\n\tread list=" + read + "\n\twrite list=" + write + "\n\twriteable=" + writeable + "\n";
}

// The reserved sections, then the shares: smb.conf is imported into the share
// store and exported again, as the system does after every change of a share.
bool write_smb_conf(const std::string& dir, const std::vector<Account>& accounts) {
    std::vector<std::string> home_users = {"admin"};
    for (const Account& account : accounts)
        if (account.uid >= kFirstUserUid) home_users.push_back(account.name);
    write_file(dir, SZF_SMB_CONF,
               "[global]\n\tworkgroup=WORKGROUP\n\tsecurity=user\n\tserver string=DiskDock\n"
               "[home]\n\tcomment=\"user home\"\n\tbrowseable=no\n"
               "[printers]\n\tpath=/var/spool/samba\n\tprintable=yes\n" +
                   share_section("homes", "user home", "/volume1/homes", "", join(home_users), "no", "no") +
                   share_section("office", "office files", "/volume1/office", "guest", "@staff", "no", "no") +
                   share_section("public", "", "/volume1/public", "", "", "yes", "yes"));
    for (const char* folder : {"/volume1/public", "/volume1/office", "/var/spool/samba"})
        fs::create_directories(dir + folder);

    const vexa::NamedLock lock(LK_PW | LK_GR | LK_SMB);
    if (!lock.held()) return false;
    PVEXASHAREDB db = nullptr;
    if (VEXAShareDBOpen(&db, SZF_SHARE_DB) < 0) return false;
    const int dumped = VEXAShareDBDump(db);
    VEXAShareDBClose(db);
    return dumped == 0;
}

// The record stores under /tmp: an appliance just started has none, and the
// first use builds them from the files.
void remove_stores(const std::string& dir) {
    std::error_code ignored;
    std::vector<fs::path> stores;
    for (const auto& entry : fs::directory_iterator(dir + "/tmp", ignored))
        if (entry.path().filename().string().starts_with(".db.")) stores.push_back(entry.path());
    for (const fs::path& store : stores) fs::remove_all(store, ignored);
}

}  // namespace

bool account_options_valid(const Options& options) {
    std::vector<Account> accounts;
    std::vector<Group> groups;
    return collect_accounts(options, &accounts) && collect_groups(options, accounts, &groups);
}

bool lay_out_accounts(const Options& options) {
    const std::string& dir = options.dir;
    std::vector<Account> accounts;
    std::vector<Group> groups;
    if (!collect_accounts(options, &accounts) || !collect_groups(options, accounts, &groups)) return false;
    remove_stores(dir);
    bool written = write_user_files(dir, options, accounts) && write_mail_file(dir, accounts);
    if (written) {
        write_group_files(dir, groups);
        written = write_rsync_files(dir, options.build, *find_account(accounts, "admin")) &&
                  write_smb_conf(dir, accounts);
    }
    remove_stores(dir);
    if (!written) std::fprintf(stderr, "vexa-sim create: cannot lay out the accounts (vexaerr=0x%04X)\n", VLIBErrGet());
    return written;
}

}  // namespace sim
