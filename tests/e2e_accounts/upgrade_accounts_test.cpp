// Whole upgrades of appliances in use, laid out by vexa-sim with ordinary
// accounts, user-made groups and shares: what the configuration migration
// leaves in the account files, what the support tool then shows, and that
// names and texts the users chose never reach a shell.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.hpp"
#include "temp_root.hpp"

namespace {

namespace fs = std::filesystem;
using vexa::test::ProgramResult;
using vexa::test::run_program;
using vexa::test::TempRoot;

constexpr const char* kPasswd = "/etc/passwd";
constexpr const char* kShadow = "/etc/shadow";
constexpr const char* kGroup = "/etc/group";
constexpr const char* kGroupDesc = "/etc/group_desc";
constexpr const char* kUserConf = "/etc/vexauser.conf";
constexpr const char* kSmbPasswd = "/usr/vexa/etc/private/smbpasswd";
constexpr const char* kSmbConf = "/usr/vexa/etc/smb.conf";
constexpr const char* kAccountFiles[] = {kPasswd, kShadow, kGroup, kGroupDesc, kUserConf, kSmbPasswd, kSmbConf};

constexpr std::uint32_t kGroupCopyEvent = 0x11800602;
constexpr std::uint32_t kUserCopyEvent = 0x11800e02;

// The mail service accounts that every upgrade from below build 776 adds on top.
constexpr const char* kMailGroups = "dovecot:x:143:dovecot\nmaildrop:x:126:\npostfix:x:125:postfix\n";
constexpr const char* kMailUsers =
    "dovecot:x:143:143:Dovecot User:/nonexist:/sbin/nologin\npostfix:x:125:125:Postfix User:/nonexist:/sbin/nologin\n";
constexpr const char* kMailShadow = "dovecot:*:10933:0:99999:7:::\npostfix:*:10933:0:99999:7:::\n";

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> fields_of(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t colon; (colon = line.find(':', start)) != std::string::npos; start = colon + 1)
        fields.push_back(line.substr(start, colon - start));
    fields.push_back(line.substr(start));
    return fields;
}

// The line of an account file that belongs to name ("" when there is none).
std::string line_of(const std::string& text, const std::string& name) {
    for (const std::string& line : lines_of(text))
        if (line.starts_with(name + ":")) return line;
    return "";
}

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// Home directories as firmware after build 770 keeps them.
std::string homes_moved(std::string passwd) {
    const std::string old_homes = ":/volume1/homes/";
    for (std::size_t at; (at = passwd.find(old_homes)) != std::string::npos;)
        passwd.replace(at, old_homes.size(), ":/var/services/homes/");
    return passwd;
}

// One record of a system event log: its level, code and four texts.
struct Event {
    unsigned level;
    std::uint32_t code;
    std::vector<std::string> texts;
    bool operator==(const Event&) const = default;
};

void PrintTo(const Event& event, std::ostream* out) {
    *out << "{level " << event.level << ", code 0x" << std::hex << event.code << std::dec;
    for (const std::string& text : event.texts) *out << ", [" << text << "]";
    *out << "}";
}

// The events of an event log file, oldest first, following its ring.
std::vector<Event> read_events(const std::string& log) {
    const auto u16 = [&](std::size_t at) {
        return static_cast<std::size_t>(static_cast<unsigned char>(log[at])) |
               static_cast<std::size_t>(static_cast<unsigned char>(log[at + 1])) << 8;
    };
    const auto u32 = [&](std::size_t at) { return static_cast<std::uint32_t>(u16(at) | u16(at + 2) << 16); };
    std::vector<Event> events;
    if (log.size() < 16 || log.compare(0, 4, "VEXA") != 0) return events;
    const std::size_t end = u32(12);
    bool wrapped = false;
    for (std::size_t at = u32(8); at != end && at + 2 <= log.size();) {
        const std::size_t length = u16(at);
        if (length == 0 && !wrapped) {
            wrapped = true;
            at = 16;
            continue;
        }
        if (length < 24 || at + length > log.size()) break;
        Event event{static_cast<unsigned>(u16(at + 2)), u32(at + 12), {}};
        std::size_t text = at + 24 + u16(at + 8) + u16(at + 10);
        for (std::size_t i = 0; i < 4; ++i) {
            const std::size_t size = u16(at + 16 + 2 * i);
            event.texts.push_back(log.substr(text, size));
            text += size;
        }
        events.push_back(event);
        at += length;
    }
    return events;
}

class AccountsUpgrade : public testing::Test {
protected:
    // An empty root for the next appliance (the texts below name a file in it).
    void fresh_root() {
        root.reset();
        root = std::make_unique<TempRoot>();
    }

    // An appliance of old_build with the accounts that account_options names,
    // and a patch for build 950; the account files are kept as they were.
    void lay_out(const std::string& board, int old_build, const std::vector<std::string>& account_options) {
        std::vector<std::string> args = {"vexa-sim", "create", root->dir(), "--board",
                                         board,      "--build", std::to_string(old_build)};
        args.insert(args.end(), account_options.begin(), account_options.end());
        ASSERT_EQ(run_program(VEXA_SIM_PATH, args).exit_code, 0);
        ASSERT_EQ(run_program(VEXA_SIM_PATH, {"vexa-sim", "patch", root->dir(), "--build", "950"}).exit_code, 0);
        before.clear();
        for (const char* file : kAccountFiles) before[file] = root->read(file);
    }

    // Runs the updater as the web pages do and expects the run to complete
    // without a roll-back.
    void upgrade() {
        const std::string program = root->path("/volume1/upd@te/updater");
        first_day = std::time(nullptr) / 86400;
        ASSERT_EQ(run_program(program, {program}).exit_code, 0) << root->syslog();
        last_day = std::time(nullptr) / 86400;
        EXPECT_EQ(root->read("/tmp/update.progress"), "R:0:        ");
        EXPECT_FALSE(root->exists("/tmp/update.message")) << root->read("/tmp/update.message");
        EXPECT_NE(root->read("/var/log/vexaupdate.log").find("\tCongratulation!! The update has been completed!!\n"),
                  std::string::npos);
        const std::string image = root->read("/volume1/upd@te/zImage");
        EXPECT_EQ(root->read("/dev/mtd1").substr(0, image.size()), image);
        EXPECT_FALSE(root->exists("/volume1/upd@te/b@ckup"));
    }

    // Texts a user typed into a description or a mail address: a shell would
    // run the command in them and leave the file behind.
    std::string hostile() const { return "$(touch " + root->path("/pwned") + ")"; }
    std::string description() const { return "Ftp: \"shared\"; " + hostile() + " `id` 'x'"; }
    std::string mail() const { return "a\"" + hostile() + "\";b@example.org"; }
    // The description as the account files keep it (colon-encoded).
    std::string stored_description() const { return "Ftp;, \"shared\";; " + hostile() + " `id` 'x'"; }

    // The accounts of an office: alice with a mail address, the user
    // conflicting (carrying the description), and Mary Ann.
    std::vector<std::string> office(const std::string& conflicting) const {
        return {"--user",     "alice",  "--user",        conflicting, "--user", "Mary Ann",
                "--password", conflicting + "=Ftp-Pa55", "--description", conflicting + "=" + description(),
                "--mail",     "alice=" + mail(),         "--mail",        "Mary Ann=mary@example.org"};
    }

    // Gives a key of "/etc/vexainfo.conf" another value.
    void set_setting(const std::string& key, const std::string& value) const {
        std::string info = root->read("/etc/vexainfo.conf");
        const std::size_t at = info.find("\n" + key + "=") + 1;
        ASSERT_NE(at, 0u) << info;
        info.replace(at, info.find('\n', at) - at, key + "=\"" + value + "\"");
        root->write("/etc/vexainfo.conf", info);
    }

    void expect_nothing_ran() const {
        EXPECT_FALSE(root->exists("/pwned"));
        EXPECT_EQ(root->read("/sys/vexa/commands.log").find("pwned"), std::string::npos)
            << root->read("/sys/vexa/commands.log");
    }

    ProgramResult vexa_user(std::vector<std::string> args) const {
        args.insert(args.begin(), "vexa-user");
        return run_program(VEXA_USER_TOOL_PATH, args);
    }

    std::unique_ptr<TempRoot> root;
    std::map<std::string, std::string> before;
    long first_day = 0, last_day = 0;
};

// Firmware from build 230 on needs the FTP system group "ftp" and the users
// "ftp" and "anonymous". An ordinary account or a user-made group that holds
// one of those names stays as it is, and gets a copy under the first free
// name: the copied user keeps its password (shadow and SMB hashes), the copied
// group its members. Only the names still free become system accounts.
TEST_F(AccountsUpgrade, OldBuildsGetTheFtpAccountsBesideTheUsersOwn) {
    struct Case {
        const char* what;
        std::vector<std::string> extra;  // besides office(conflicting)
        const char* conflicting;         // the ordinary user with a system name
        const char* user_copy;
        int copy_uid;
        const char* group_copy;          // the copy of a user-made group "ftp", or ""
        const char* top_passwd;          // the system accounts added on top
        const char* top_shadow;
        const char* top_group;
        const char* groups;              // /etc/group below the lines added on top
        const char* user_conf;           // /etc/vexauser.conf
    };
    const Case cases[] = {
        {"ordinary user ftp, user ftp1 and a user-made group ftp",
         {"--user", "ftp1", "--group", "ftp=alice,ftp"},
         "ftp",
         "ftp2",
         1030,
         "ftp1",
         "anonymous:x:21:21:Anonymous FTP User:/nonexist:/sbin/nologin\n",
         "anonymous:*:10933:0:99999:7:::\n",
         "",
         // The group copy writes /etc/group from the group store, which keeps
         // canonical members: the empty one the pre-flash step left is gone.
         // The copy shares the group's gid, and so its files.
         "#$_@GID__INDEX@_$65537$\nroot:x:0:\nsmmsp:x:25:admin\nusers:x:100:\nadministrators:x:101:admin\n"
         "staff:x:65536:nobody,admin,alice,ftp,Mary Ann,ftp1,nobody\nftp:x:65537:nobody,alice,ftp,nobody\n"
         "ftp1:x:65537:nobody,alice,ftp,nobody\n",
         "#$_@UID__INDEX@_$1030$\n# record user misc, format \"user_name:user_privilege:user_mail\"\n"
         "alice:11:MAIL\nftp:11:\nftp1:11:\nftp2:11:\nMary Ann:11:mary@example.org\n"},
        {"ordinary user anonymous, no group ftp",
         {},
         "anonymous",
         "anonymous1",
         1029,
         "",
         "ftp:x:21:21:Anonymous FTP User:/nonexist:/sbin/nologin\n",
         "ftp:*:10933:0:99999:7:::\n",
         "ftp:x:21:nobody,ftp,nobody\n",
         "#$_@GID__INDEX@_$65536$\nroot:x:0:\nsmmsp:x:25:,admin\nusers:x:100:\nadministrators:x:101:admin\n"
         "staff:x:65536:nobody,admin,alice,anonymous,Mary Ann,nobody\n",
         "#$_@UID__INDEX@_$1029$\n# record user misc, format \"user_name:user_privilege:user_mail\"\n"
         "alice:11:MAIL\nanonymous:11:\nanonymous1:11:\nMary Ann:11:mary@example.org\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_root();
        std::vector<std::string> options = office(c.conflicting);
        options.insert(options.end(), c.extra.begin(), c.extra.end());
        ASSERT_NO_FATAL_FAILURE(lay_out("standard", 229, options));
        ASSERT_NO_FATAL_FAILURE(upgrade());
        const std::string original = c.conflicting;
        const std::string copy = c.user_copy;

        const std::string copy_line = copy + ":x:" + std::to_string(c.copy_uid) + ":100:" + stored_description() +
                                      ":/var/services/homes/" + copy + ":/bin/csh\n";
        EXPECT_EQ(root->read(kPasswd),
                  kMailUsers + std::string(c.top_passwd) + homes_moved(before[kPasswd]) + copy_line);
        EXPECT_EQ(root->read(kGroup), kMailGroups + std::string(c.top_group) + c.groups);

        // Every hash of the original goes with its copy, which was made today.
        const std::string shadow = root->read(kShadow);
        const std::vector<std::string> copied = fields_of(line_of(shadow, copy));
        ASSERT_EQ(copied.size(), 9u) << shadow;
        EXPECT_GE(std::stol(copied[2]), first_day);
        EXPECT_LE(std::stol(copied[2]), last_day);
        const std::vector<std::string> original_shadow = fields_of(line_of(before[kShadow], original));
        ASSERT_EQ(original_shadow.size(), 9u) << before[kShadow];
        const std::string& original_hash = original_shadow[1];
        EXPECT_EQ(shadow, kMailShadow + std::string(c.top_shadow) + before[kShadow] + copy + ":" + original_hash +
                              ":" + copied[2] + ":0:99999:7:::\n");

        const std::string smb = root->read(kSmbPasswd);
        const std::vector<std::string> old_smb = fields_of(line_of(before[kSmbPasswd], original));
        const std::vector<std::string> new_smb = fields_of(line_of(smb, copy));
        ASSERT_EQ(old_smb.size(), 7u) << before[kSmbPasswd];
        ASSERT_EQ(new_smb.size(), 7u) << smb;
        EXPECT_NE(old_smb[2], "AAD3B435B51404EEAAD3B435B51404EE");  // the hash of a real password
        EXPECT_TRUE(new_smb[5].starts_with("LCT-") && new_smb[5].size() == 12) << new_smb[5];
        EXPECT_EQ(smb, before[kSmbPasswd] + copy + ":" + std::to_string(c.copy_uid) + ":" + old_smb[2] + ":" +
                           old_smb[3] + ":[U          ]:" + new_smb[5] + ":\n");
        EXPECT_TRUE(fs::is_directory(root->path("/volume1/homes/" + copy)));

        std::string user_conf = c.user_conf;
        user_conf.replace(user_conf.find("MAIL"), 4, mail());
        EXPECT_EQ(root->read(kUserConf), user_conf);
        EXPECT_EQ(root->read(kSmbConf), before[kSmbConf]);
        EXPECT_EQ(root->read(kGroupDesc), before[kGroupDesc]);

        std::vector<Event> expected = {{1, kUserCopyEvent, {original, copy, " ", " "}}};
        if (*c.group_copy)
            expected.insert(expected.begin(), Event{1, kGroupCopyEvent, {"ftp", c.group_copy, " ", " "}});
        EXPECT_EQ(read_events(root->read("/var/log/vexasys.log")), expected);
        expect_nothing_ran();
    }
}

// Builds 230 to 770 have their FTP accounts already: the accounts stay as they
// are, home directories move to the homes service folder and the user
// attribute file is written anew from the users, with the privilege that the
// download switch gives and the mail address of "/etc/mail".
TEST_F(AccountsUpgrade, BuildsUpTo770MoveHomesAndRewriteUserAttributes) {
    struct Case {
        const char* board;
        int old_build;
        const char* download_enabled;
        int privilege;
    };
    const Case cases[] = {
        {"msys", 230, "yes", 11}, {"msys", 620, "yes", 11}, {"standard", 770, "yes", 11}, {"standard", 770, "YES", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "build " << c.old_build << " on " << c.board << ", downloads "
                                        << c.download_enabled);
        fresh_root();
        std::vector<std::string> options = office("ftp");
        options.insert(options.end(), {"--group", "ftp=alice,ftp"});
        ASSERT_NO_FATAL_FAILURE(lay_out(c.board, c.old_build, options));
        set_setting("download_enabled", c.download_enabled);
        ASSERT_NO_FATAL_FAILURE(upgrade());

        EXPECT_EQ(root->read(kPasswd), kMailUsers + homes_moved(before[kPasswd]));
        EXPECT_EQ(root->read(kShadow), kMailShadow + before[kShadow]);
        EXPECT_EQ(root->read(kGroup), kMailGroups + before[kGroup]);
        for (const char* file : {kSmbPasswd, kGroupDesc, kSmbConf}) EXPECT_EQ(root->read(file), before[file]) << file;
        const std::string p = std::to_string(c.privilege);
        EXPECT_EQ(root->read(kUserConf), "#$_@UID__INDEX@_$1028$\n"
                                         "# record user misc, format \"user_name:user_privilege:user_mail\"\n"
                                         "alice:" + p + ":" + mail() + "\nftp:" + p + ":\nMary Ann:" + p +
                                             ":mary@example.org\n");
        EXPECT_EQ(read_events(root->read("/var/log/vexasys.log")), std::vector<Event>{});
        expect_nothing_ran();
    }
}

// From build 771 on the attribute file and the home directories are in their
// new form already and stay as they are.
TEST_F(AccountsUpgrade, LaterBuildsKeepTheUserAttributes) {
    struct Case {
        int old_build;
        bool mail_accounts_added;
    };
    for (const Case c : {Case{771, true}, Case{900, false}}) {
        SCOPED_TRACE(testing::Message() << "build " << c.old_build);
        fresh_root();
        std::vector<std::string> options = office("ftp");
        options.insert(options.end(), {"--group", "ftp=alice,ftp"});
        ASSERT_NO_FATAL_FAILURE(lay_out("standard", c.old_build, options));
        ASSERT_NE(before[kUserConf].find("\nalice:3:" + mail() + "\n"), std::string::npos) << before[kUserConf];
        ASSERT_NO_FATAL_FAILURE(upgrade());

        EXPECT_EQ(root->read(kUserConf), before[kUserConf]);
        EXPECT_EQ(root->read(kPasswd), (c.mail_accounts_added ? kMailUsers : "") + before[kPasswd]);
        EXPECT_EQ(root->read(kShadow), (c.mail_accounts_added ? kMailShadow : "") + before[kShadow]);
        EXPECT_EQ(root->read(kGroup), (c.mail_accounts_added ? kMailGroups : "") + before[kGroup]);
        for (const char* file : {kSmbPasswd, kGroupDesc, kSmbConf}) EXPECT_EQ(root->read(file), before[file]) << file;
        expect_nothing_ran();
    }
}

// Right after an upgrade (before the restart), the support tool answers from
// the account stores: they must hold what the account files hold, including
// the lines the migration wrote into the files directly.
TEST_F(AccountsUpgrade, ToolShowsTheAccountsGroupsAndSharesOfTheFiles) {
    struct Case {
        const char* board;
        int old_build;
    };
    for (const Case c : {Case{"standard", 229}, Case{"standard", 770}}) {
        SCOPED_TRACE(testing::Message() << "build " << c.old_build);
        fresh_root();
        std::vector<std::string> options = office("ftp");
        options.insert(options.end(), {"--group", "ftp=alice,ftp"});
        ASSERT_NO_FATAL_FAILURE(lay_out(c.board, c.old_build, options));
        ASSERT_NO_FATAL_FAILURE(upgrade());

        // One line per account (name, uid, gid, type, home) and per group
        // (name, gid, type, members without "nobody"), by upper-cased name.
        std::map<std::string, std::string> accounts, groups;
        for (const std::string& line : lines_of(root->read(kPasswd))) {
            const std::vector<std::string> f = fields_of(line);
            ASSERT_EQ(f.size(), 7u) << line;
            accounts[upper(f[0])] = f[0] + "\t" + f[2] + "\t" + f[3] + "\tlocal\t" + f[5] + "\n";
        }
        for (const std::string& line : lines_of(root->read(kGroup))) {
            if (line.starts_with("#")) continue;
            const std::vector<std::string> f = fields_of(line);
            ASSERT_EQ(f.size(), 4u) << line;
            std::string members = "," + f[3] + ",";
            for (std::size_t at; (at = members.find(",nobody,")) != std::string::npos;) members.erase(at, 7);
            members = members.size() > 1 ? members.substr(1, members.size() - 2) : "";
            groups[upper(f[0])] = f[0] + "\t" + f[2] + "\tlocal\t" + members + "\n";
        }
        std::string expected_accounts, expected_groups;
        for (const auto& [key, line] : accounts) expected_accounts += line;
        for (const auto& [key, line] : groups) expected_groups += line;

        const ProgramResult users = vexa_user({"list"});
        EXPECT_EQ(users.exit_code, 0);
        EXPECT_EQ(users.out, expected_accounts);
        const ProgramResult listed_groups = vexa_user({"group", "list"});
        EXPECT_EQ(listed_groups.exit_code, 0);
        EXPECT_EQ(listed_groups.out, expected_groups);
        const ProgramResult shares = vexa_user({"share", "list"});
        EXPECT_EQ(shares.exit_code, 0);
        EXPECT_EQ(shares.out,
                  "homes\t/volume1/homes\tno access\noffice\t/volume1/office\tno access\n"
                  "public\t/volume1/public\tread-write\n");
    }
}

}  // namespace
