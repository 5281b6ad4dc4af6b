// The built vexa-user on appliances laid out by vexa-sim: what the support
// tool prints of the accounts, what it never prints, and that its stores
// follow the account files.
#include <gtest/gtest.h>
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

class UserTool : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(
            run_program(VEXA_SIM_PATH, {"vexa-sim", "create", root.dir(), "--board", "standard", "--build", "900"})
                .exit_code,
            0);
    }
    ProgramResult user_tool(std::vector<std::string> args) const {
        args.insert(args.begin(), "vexa-user");
        return run_program(VEXA_USER_TOOL_PATH, args);
    }
    std::vector<std::string> store_files() const {
        std::vector<std::string> stores;
        for (const auto& entry : std::filesystem::directory_iterator(root.path("/tmp"))) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with(".db.user.") && name.ends_with(".0839")) stores.push_back(name);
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
    EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), std::ssize(lines)) << listed.out;
}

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
        EXPECT_EQ(shown.out.find(kAdminHash), std::string::npos) << shown.out;
        EXPECT_EQ(shown.out.find("VxSalt42"), std::string::npos) << shown.out;
        EXPECT_EQ(shown.out.find("Qm7pLr9ZkT2wYc8NbH3sJ0"), std::string::npos) << shown.out;
    }
}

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

TEST_F(UserTool, AccountAddedAfterTheFirstRunShowsUpInTheNextList) {
    const ProgramResult before = user_tool({"list"});
    ASSERT_EQ(before.exit_code, 0) << root.syslog();
    ASSERT_EQ(before.out.find("carol"), std::string::npos) << before.out;
    ASSERT_EQ(store_files().size(), 5u);

    root.write("/etc/passwd", root.read("/etc/passwd") + "carol:x:1026:100:Carol:/var/services/homes/carol:/bin/sh\n");
    root.write("/etc/shadow", root.read("/etc/shadow") + "carol::10933:0:99999:7:::\n", 0600);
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

}  // namespace
