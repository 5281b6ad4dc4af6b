// The run's start: options, the patch directory and the exit codes of its
// first steps, through the built program in a simulated root.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "run_program.hpp"
#include "temp_root.hpp"

namespace {

using vexa::test::run_program;
using vexa::test::TempRoot;

// Each test starts from a root holding a board setting in the defaults config and an empty patch
// directory on the first volume, and then removes from or adds to that layout.
class RunStart : public testing::Test {
protected:
    void SetUp() override {
        root.write("/etc.defaults/vexainfo.conf", "unique=\"tessarin_ixp420_1hd\"\n");
        std::filesystem::create_directories(root.path("/volume1/upd@te"));
    }
    // Links the built updater into system_dir inside the root and returns that path, so a run
    // started through it has that directory in its program path.
    std::string install_updater(const std::string& system_dir) {
        const std::string program = root.path(system_dir) + "/updater";
        std::filesystem::create_directories(root.path(system_dir));
        std::filesystem::create_symlink(VEXA_UPDATER_PATH, program);
        return program;
    }
    std::string progress() const { return root.read("/tmp/update.progress"); }
    std::string update_log() const { return root.read("/var/log/vexaupdate.log"); }

    TempRoot root;
};

// The progress and update log checks show that the start of the run is recorded before the usage
// text ends it with 0.
TEST_F(RunStart, HelpPrintsBannerAndUsageAfterTheStartIsLogged) {
    const auto result = run_program(VEXA_UPDATER_PATH, {"updater", "-h"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_NE(result.out.find("2008"), std::string::npos);
    EXPECT_NE(result.out.find("updater [-h][-g][-v vol]\n -g: for group update\n"
                              " -v: specify an avaible volume for upgrade task.\n"),
              std::string::npos);
    EXPECT_EQ(progress(), "A:0:      ");
    EXPECT_NE(update_log().find("\tStart of the update...\n"), std::string::npos);
}

TEST_F(RunStart, OptionErrorsExit255WithProgressStillAtStart) {
    struct Case {
        std::vector<std::string> args;
        const char* logged;
    };
    const Case cases[] = {
        {{"updater", "-x"}, "updater: invalid option [x]"},
        {{"updater", "-v"}, "updater: invalid option for -v [mount_point]"},
    };
    // An unknown option and a -v with no volume must both stop the run with 255 before any failure
    // line reaches the update log, and leave progress at its starting "A:0:" state.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        const auto result = run_program(VEXA_UPDATER_PATH, c.args);
        EXPECT_EQ(result.exit_code, 255);
        EXPECT_EQ(progress(), "A:0:      ");
        EXPECT_NE(root.syslog().find(c.logged), std::string::npos);
        EXPECT_EQ(update_log().find("Failed to accomplish"), std::string::npos);
    }
}

TEST_F(RunStart, BareProgramNameUsesTheVolumesPatchDirectory) {
    // Removes the patch directory that SetUp made, so a bare name, which carries no directory,
    // finds none: exit 3, progress "A:-3:" and the errno line in the log.
    std::filesystem::remove_all(root.path("/volume1/upd@te"));
    const auto missing = run_program(VEXA_UPDATER_PATH, {"updater"});
    EXPECT_EQ(missing.exit_code, 3);
    EXPECT_EQ(progress().substr(0, 5), "A:-3:");
    EXPECT_NE(update_log().find("\tFailed to accomplish the update! (errno = 3)\n"), std::string::npos);

    // -v names another volume; its patch directory exists, so the run gets past the directory.
    std::filesystem::create_directories(root.path("/volume2/upd@te"));
    // This only requires the run to fail later than the directory check, with a code that is
    // neither 3 nor 0.
    const auto other = run_program(VEXA_UPDATER_PATH, {"updater", "-v", "/volume2"});
    EXPECT_NE(other.exit_code, 3);
    EXPECT_NE(other.exit_code, 0);
}

TEST_F(RunStart, ProgramPathGivesThePatchDirectory) {
    // The linked program lives only in /volume3/upd@te, and the run must not end with 3; the mtd
    // partition line in syslog shows that it got further.
    const std::string program = install_updater("/volume3/upd@te");
    const auto result = run_program(program, {program, "-g"});
    EXPECT_NE(result.exit_code, 3);
    EXPECT_NE(root.syslog().find("This is not bantam, gszDevMtdPartition=[/dev/mtd7]"), std::string::npos);
}

TEST_F(RunStart, UpdateLogIsEmptiedOnlyPastTenThousandBytes) {
    struct Case {
        size_t size;
        bool emptied;
    };
    for (const Case c : {Case{10000, false}, Case{10001, true}}) {
        SCOPED_TRACE(testing::Message() << "log of " << c.size << " bytes");
        // Writes size-1 'x' characters and a newline, so the file is exactly c.size bytes: at
        // 10000 bytes it is kept and appended to, at 10001 it is emptied before the new start
        // lines.
        root.write("/var/log/vexaupdate.log", std::string(c.size - 1, 'x') + "\n");
        run_program(VEXA_UPDATER_PATH, {"updater", "-h"});
        const std::string log = update_log();
        // An emptied log holds only this run's lines, which are shorter than the old size and
        // contain no 'x'; a kept log grows past that size and keeps its 'x's.
        EXPECT_EQ(log.size() < c.size, c.emptied);
        EXPECT_EQ(log.find('x') == std::string::npos, c.emptied);
    }
}

}  // namespace
