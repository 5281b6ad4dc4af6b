// The built vexa-user on appliances laid out by vexa-sim: what the support
// tool prints of the accounts, groups and shares, what it never prints or
// runs, and that its stores follow the text files.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <utime.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "run_program.hpp"
#include "temp_root.hpp"

namespace {

using vexa::test::ProgramResult;
using vexa::test::run_program;
using vexa::test::TempRoot;

// A hash no account of a fresh appliance has; none of its text may be shown.
constexpr const char* kAdminHash = "$1$VxSalt42$Qm7pLr9ZkT2wYc8NbH3sJ0";

// Each test gets a fresh appliance laid out by vexa-sim in its own TempRoot and runs the built
// vexa-user against it.
class UserTool : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(
            run_program(VEXA_SIM_PATH, {"vexa-sim", "create", root.dir(), "--board", "standard", "--build", "900"})
                .exit_code,
            0);
    }
    // The program name goes in as argv[0] ahead of the caller's arguments.
    ProgramResult user_tool(std::vector<std::string> args) const {
        args.insert(args.begin(), "vexa-user");
        return run_program(VEXA_USER_TOOL_PATH, args);
    }
    // Both streams of a run, each read from a file of its own.
    struct Streams {
        int exit_code = -1;
        std::string out;
        std::string err;
    };
    // Runs vexa-user with standard output and standard error opened on two files under the root's
    // /tmp, truncated on each run, then reads both back. The exit code stays -1 when the spawn
    // fails or the child does not exit normally.
    Streams user_tool_streams(std::vector<std::string> args) const {
        args.insert(args.begin(), "vexa-user");
        std::vector<char*> argv;
        // data() gives the non-const pointers argv needs. args lives until the spawn returns, so
        // the pointers stay valid, and the trailing null ends the list.
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        const std::string out = root.path("/tmp/tool.out");
        const std::string err = root.path("/tmp/tool.err");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = -1;
        Streams result;
        // The child inherits this process's environment unchanged.
        if (posix_spawn(&pid, VEXA_USER_TOOL_PATH, &actions, nullptr, argv.data(), environ) == 0) {
            int status = 0;
            if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
        }
        posix_spawn_file_actions_destroy(&actions);
        result.out = TempRoot::slurp(out);
        result.err = TempRoot::slurp(err);
        return result;
    }
    // Lists the names in /tmp that start with the prefix and end with .0839. The default prefix
    // counts the user stores.
    std::vector<std::string> store_files(std::string_view prefix = ".db.user.") const {
        std::vector<std::string> stores;
        for (const auto& entry : std::filesystem::directory_iterator(root.path("/tmp"))) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with(prefix) && name.ends_with(".0839")) stores.push_back(name);
        }
        return stores;
    }
    // Moves a file's times ahead, so that a change made within the second of
    // the last build still counts as a change.
    void touch_ahead(std::string_view system_path, int seconds) const {
        const time_t later = std::time(nullptr) + seconds;
        const utimbuf times{later, later};
        ASSERT_EQ(utime(root.path(system_path).c_str(), &times), 0) << system_path;
    }

    TempRoot root;
};

// The first check builds the five user stores and prints built, and the second finds them current.
TEST_F(UserTool, CheckBuildsTheStoresThenFindsThemUpToDate) {
    const ProgramResult first = user_tool({"check"});
    EXPECT_EQ(first.exit_code, 0) << root.syslog();
    EXPECT_EQ(first.out, "built\n");
    EXPECT_EQ(store_files().size(), 5u);

    const ProgramResult second = user_tool({"check"});
    EXPECT_EQ(second.exit_code, 0) << root.syslog();
    EXPECT_EQ(second.out, "up to date\n");
}

TEST_F(UserTool, ListShowsEveryLocalAccountOfThePasswdFile) {
    const ProgramResult listed = user_tool({"list"});
    ASSERT_EQ(listed.exit_code, 0) << root.syslog();
    const char* const lines[] = {
        "root\t0\t0\tlocal\t/root\n",
        "admin\t1024\t100\tlocal\t/var/services/homes/admin\n",
        "guest\t1025\t100\tlocal\t/nonexist\n",
    };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        EXPECT_NE(listed.out.find(line), std::string::npos) << listed.out;
    }
    // The line count must equal the three expected lines, so no other account may be listed.
    EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), std::ssize(lines)) << listed.out;
}

// admin's shadow entry is given kAdminHash. get must report the password only as set or none, for
// root's * and guest's empty field alike. No part of the hash may be printed, whether the name is
// asked in upper or lower case.
TEST_F(UserTool, GetShowsTheAccountButNeverItsPasswordHash) {
    root.write("/etc/shadow",
               std::string("root:*:10933:0:99999:7:::\nadmin:") + kAdminHash +
                   ":10933:0:99999:7:::\nguest::10933:0:99999:7:::\n",
               0600);
    struct Case {
        const char* asked;
        const char* name;
        const char* uid;
        const char* home;
        const char* password;
    };
    const Case cases[] = {
        {"admin", "admin", "1024", "/var/services/homes/admin", "set"},
        {"ADMIN", "admin", "1024", "/var/services/homes/admin", "set"},
        {"guest", "guest", "1025", "/nonexist", "none"},
        {"root", "root", "0", "/root", "set"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        const ProgramResult shown = user_tool({"get", c.asked});
        ASSERT_EQ(shown.exit_code, 0) << root.syslog();
        EXPECT_NE(shown.out.find(std::string("name:        ") + c.name + "\n"), std::string::npos) << shown.out;
        EXPECT_NE(shown.out.find(std::string("uid:         ") + c.uid + "\n"), std::string::npos) << shown.out;
        EXPECT_NE(shown.out.find(std::string("home:        ") + c.home + "\n"), std::string::npos) << shown.out;
        EXPECT_NE(shown.out.find(std::string("password:    ") + c.password + "\n"), std::string::npos)
            << shown.out;
        // The whole hash, its salt and its remainder are each checked apart, so no fragment of
        // them may be printed either.
        EXPECT_EQ(shown.out.find(kAdminHash), std::string::npos) << shown.out;
        EXPECT_EQ(shown.out.find("VxSalt42"), std::string::npos) << shown.out;
        EXPECT_EQ(shown.out.find("Qm7pLr9ZkT2wYc8NbH3sJ0"), std::string::npos) << shown.out;
    }
}

// A missing or partial name exits 1. A missing or extra argument, an unknown command or no
// arguments exits 2. Nothing reaches standard output in any case.
TEST_F(UserTool, MissingAccountOrWrongUseFails) {
    struct Case {
        std::vector<std::string> args;
        int exit_code;
    };
    const Case cases[] = {
        {{"get", "nobody"}, 1},
        {{"get", "admi"}, 1},
        {{"get"}, 2},
        {{"list", "admin"}, 2},
        {{"remove", "admin"}, 2},
        {{}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const ProgramResult result = user_tool(c.args);
        EXPECT_EQ(result.exit_code, c.exit_code);
        EXPECT_EQ(result.out, "");
    }
}

// The first list builds the five stores. After carol is appended to both files, the next list must
// rebuild, show her among four accounts, and let get find her.
TEST_F(UserTool, AccountAddedAfterTheFirstRunShowsUpInTheNextList) {
    const ProgramResult before = user_tool({"list"});
    ASSERT_EQ(before.exit_code, 0) << root.syslog();
    ASSERT_EQ(before.out.find("carol"), std::string::npos) << before.out;
    ASSERT_EQ(store_files().size(), 5u);

    root.write("/etc/passwd", root.read("/etc/passwd") + "carol:x:1026:100:Carol:/var/services/homes/carol:/bin/sh\n");
    root.write("/etc/shadow", root.read("/etc/shadow") + "carol::10933:0:99999:7:::\n", 0600);
    // Five seconds ahead, so the edit counts as a change even if it falls in the same second as
    // the build.
    touch_ahead("/etc/passwd", 5);
    touch_ahead("/etc/shadow", 5);

    const ProgramResult after = user_tool({"list"});
    ASSERT_EQ(after.exit_code, 0) << root.syslog();
    EXPECT_NE(after.out.find("carol\t1026\t100\tlocal\t/var/services/homes/carol\n"), std::string::npos)
        << after.out;
    EXPECT_NE(after.out.find("admin\t1024\t100\tlocal\t/var/services/homes/admin\n"), std::string::npos)
        << after.out;
    EXPECT_EQ(std::count(after.out.begin(), after.out.end(), '\n'), 4) << after.out;

    const ProgramResult shown = user_tool({"get", "carol"});
    EXPECT_EQ(shown.exit_code, 0) << root.syslog();
    EXPECT_NE(shown.out.find("name:        carol\n"), std::string::npos) << shown.out;
}

// ---- groups and shares ----

constexpr const char* kGroups =
    "#$_@GID__INDEX@_$65536$\nroot:x:0:\nusers:x:100:\nadministrators:x:101:admin\n"
    "staff:x:65536:nobody,admin,guest,nobody\n";
// office lets guest read and staff and admin write, but it has guest ok=no, so the list shows no
// access. public has guest ok=yes and is writeable, so it shows read-write.
constexpr const char* kSmbConf =
    "[global]\n\tworkgroup=WG\n\tsecurity=user\n"
    "[office]\n\tcomment=\"office files\"\n\tpath=/volume1/office\n\tread list=guest\n"
    "\twrite list=@staff,admin\n\tguest ok=no\n\twriteable=no\n"
    "[public]\n\tpath=/volume1/public\n\tguest ok=yes\n\twriteable=yes\n\tbrowseable=no\n";
// staff's members nobody,admin,guest,nobody list as admin,guest, with nobody and its duplicate
// left out. Groups come sorted by name.
constexpr const char* kGroupList =
    "administrators\t101\tlocal\tadmin\nroot\t0\tlocal\t\nstaff\t65536\tlocal\tadmin,guest\n"
    "users\t100\tlocal\t\n";
constexpr const char* kShareList = "office\t/volume1/office\tno access\npublic\t/volume1/public\tread-write\n";

// The appliance with groups and shares of its own, their stores not built yet.
class GroupShareTool : public UserTool {
protected:
    // The files are written after vexa-sim, so no group or share store exists until the tool first
    // runs.
    void SetUp() override {
        UserTool::SetUp();
        root.write("/etc/group", kGroups);
        root.write("/etc/group_desc", "staff:Staff\n");
        root.write("/usr/vexa/etc/smb.conf", kSmbConf);
    }
};

// The first list must create three group stores or one share store and leave standard error empty.
// check then reports them current, and a repeat list prints the same.
TEST_F(GroupShareTool, FirstListBuildsTheStoresAndCheckThenFindsThemUpToDate) {
    struct Case {
        const char* area;
        const char* store_prefix;
        size_t stores;
        const char* listed;
    };
    const Case cases[] = {
        {"group", ".db.group.", 3, kGroupList},
        {"share", ".db.vexashare.", 1, kShareList},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.area);
        ASSERT_TRUE(store_files(c.store_prefix).empty());
        const Streams first = user_tool_streams({c.area, "list"});
        EXPECT_EQ(first.exit_code, 0) << first.err << root.syslog();
        EXPECT_EQ(first.out, c.listed);
        EXPECT_EQ(first.err, "");
        EXPECT_EQ(store_files(c.store_prefix).size(), c.stores);

        const ProgramResult checked = user_tool({c.area, "check"});
        EXPECT_EQ(checked.exit_code, 0) << root.syslog();
        EXPECT_EQ(checked.out, "up to date\n");
        EXPECT_EQ(user_tool({c.area, "list"}).out, c.listed);
    }
}

// Names match whatever their case and print as stored. A share's settings that are missing show as
// empty, and browseable shows yes when it is unset.
TEST_F(GroupShareTool, GetShowsOneGroupOrShareWhateverTheCaseAsked) {
    struct Case {
        std::vector<std::string> args;
        const char* shown;
    };
    const Case cases[] = {
        {{"group", "get", "STAFF"}, "name:    staff\ngid:     65536\ntype:    local\nmembers: admin,guest\n"},
        {{"group", "get", "users"}, "name:    users\ngid:     100\ntype:    local\nmembers: \n"},
        {{"share", "get", "Office"},
         "name:           office\ncomment:        office files\npath:           /volume1/office\n"
         "guest access:   no access\nbrowseable:     yes\nftp write only: no\ninvalid users:  \n"
         "write list:     @staff,admin\nread list:      guest\n"},
        {{"share", "get", "PUBLIC"},
         "name:           public\ncomment:        \npath:           /volume1/public\n"
         "guest access:   read-write\nbrowseable:     no\nftp write only: no\ninvalid users:  \n"
         "write list:     \nread list:      \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const ProgramResult shown = user_tool(c.args);
        EXPECT_EQ(shown.exit_code, 0) << root.syslog();
        EXPECT_EQ(shown.out, c.shown);
    }
}

// Appending a group or share and moving the file's time ahead must make the next list show one
// more line. team's members leave out nobody, and get must find the new name.
TEST_F(GroupShareTool, GroupOrShareAddedBehindTheToolsBackShowsUpInTheNextList) {
    struct Case {
        const char* area;
        const char* file;
        const char* added;
        const char* listed;  // the line the next list adds
        const char* name;
    };
    const Case cases[] = {
        {"group", "/etc/group", "team:x:65537:nobody,admin,nobody\n", "team\t65537\tlocal\tadmin\n", "team"},
        {"share", "/usr/vexa/etc/smb.conf", "[media]\n\tpath=/volume1/media\n\twrite list=@users\n",
         "media\t/volume1/media\tread-write\n", "media"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.area);
        const ProgramResult before = user_tool({c.area, "list"});
        ASSERT_EQ(before.exit_code, 0) << root.syslog();
        ASSERT_EQ(before.out.find(c.name), std::string::npos) << before.out;

        root.write(c.file, root.read(c.file) + c.added);
        touch_ahead(c.file, 5);

        const ProgramResult after = user_tool({c.area, "list"});
        ASSERT_EQ(after.exit_code, 0) << root.syslog();
        EXPECT_NE(after.out.find(c.listed), std::string::npos) << after.out;
        // Exactly one line more, so the rebuild neither drops nor doubles any existing entry.
        EXPECT_EQ(std::count(after.out.begin(), after.out.end(), '\n'),
                  std::count(before.out.begin(), before.out.end(), '\n') + 1)
            << after.out;
        const ProgramResult shown = user_tool({c.area, "get", c.name});
        EXPECT_EQ(shown.exit_code, 0) << root.syslog();
        EXPECT_NE(shown.out.find(std::string(c.name) + "\n"), std::string::npos) << shown.out;
    }
}

// A name that is not found, including the partial name staf and a 200-character share name, exits
// 1 with one message naming the area. Wrong use exits 2 with the usage text. Standard output stays
// empty in every case.
TEST_F(GroupShareTool, MissingNameOrWrongUseFailsWithTheReasonOnStandardError) {
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        const char* err;  // how standard error begins
    };
    const Case cases[] = {
        {{"group", "get", "nosuch"}, 1, "vexa-user: group get failed (vexaerr=0x1800)\n"},
        {{"group", "get", "staf"}, 1, "vexa-user: group get failed (vexaerr=0x1800)\n"},
        {{"share", "get", "nosuch"}, 1, "vexa-user: share get failed (vexaerr=0x1400)\n"},
        {{"share", "get", std::string(200, 'x')}, 1, "vexa-user: share get failed"},
        {{"group", "get"}, 2, "usage: vexa-user"},
        {{"group"}, 2, "usage: vexa-user"},
        {{"share", "list", "office"}, 2, "usage: vexa-user"},
        {{"share", "check", "office"}, 2, "usage: vexa-user"},
        {{"share", "delete", "office"}, 2, "usage: vexa-user"},
        {{"groups", "list"}, 2, "usage: vexa-user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const Streams result = user_tool_streams(c.args);
        EXPECT_EQ(result.exit_code, c.exit_code);
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(result.err.starts_with(c.err)) << result.err;
    }
}

// Group names and share settings hold shell syntax, quotes and a tab. The tool must print them
// literally, showing the tab as \x09. Every touch names a file starting with pwned, so the final
// walk over the root finds none only if nothing was run.
TEST_F(GroupShareTool, HostileNamesArePrintedAsDataAndNeverRun) {
    const std::string trap = root.dir() + "/pwned";
    root.write("/etc/group", std::string(kGroups) + "we;rd:x:65537:admin\n$(touch " + trap +
                                 "-group):x:65538:\nq\"uo'te:x:65539:\ntab\tbed:x:65540:\n");
    root.write("/usr/vexa/etc/smb.conf", std::string(kSmbConf) + "[hostile]\n\tcomment=\"; touch " + trap +
                                             "-comment; $(touch " + trap + "-comment) 'q'\"\n\tpath=/volume1/`touch " +
                                             trap + "-path`;x\n\tguest ok=yes\n\twriteable=no\n");
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        std::vector<std::string> lines;  // lines of the output
    };
    // Names given on the command line that hold shell syntax, a quote or a line feed are not found
    // and exit 1.
    const Case cases[] = {
        {{"group", "list"},
         0,
         {"$(touch " + trap + "-group)\t65538\tlocal\t", "q\"uo'te\t65539\tlocal\t", "tab\\x09bed\t65540\tlocal\t",
          "we;rd\t65537\tlocal\tadmin"}},
        {{"group", "get", "$(touch " + trap + "-group)"}, 0, {"name:    $(touch " + trap + "-group)"}},
        {{"group", "get", "tab\tbed"}, 0, {"name:    tab\\x09bed"}},
        {{"group", "get", "we;rd"}, 0, {"members: admin"}},
        {{"share", "list"}, 0, {"hostile\t/volume1/`touch " + trap + "-path`;x\tread-only"}},
        {{"share", "get", "hostile"},
         0,
         {"comment:        ; touch " + trap + "-comment; $(touch " + trap + "-comment) 'q'",
          "path:           /volume1/`touch " + trap + "-path`;x"}},
        {{"group", "get", "x; touch " + trap + "-arg"}, 1, {}},
        {{"share", "get", "x'; touch " + trap + "-arg #"}, 1, {}},
        {{"group", "get", "staff\nroot"}, 1, {}},
        {{"share", "get", "office\n$(touch " + trap + "-arg)"}, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const Streams result = user_tool_streams(c.args);
        EXPECT_EQ(result.exit_code, c.exit_code) << result.err << root.syslog();
        for (const std::string& line : c.lines) {
            SCOPED_TRACE(line);
            // A line feed put in front lets the first output line match as a whole line, like the
            // rest.
            EXPECT_NE(("\n" + result.out).find("\n" + line + "\n"), std::string::npos) << result.out;
        }
        // A failure prints nothing on standard output and one line on standard error, even when
        // the name asked held a line feed.
        if (c.exit_code != 0) {
            EXPECT_EQ(result.out, "");
            // One line, whatever the name held.
            EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        }
    }
    // Walks the whole root, so a file created anywhere by a command that ran is found.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root.dir())) {
        EXPECT_FALSE(entry.path().filename().string().starts_with("pwned")) << entry.path();
    }
}

}  // namespace
