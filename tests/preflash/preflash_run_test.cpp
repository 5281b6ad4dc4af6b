// Whole runs of the built updater from old firmware on the standard board:
// the settings are converted before the flash is written, and a failed FTP
// port step ends the run with 21 before anything is written.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "run_program.hpp"
#include "temp_root.hpp"

namespace {

using vexa::test::run_program;
using vexa::test::TempRoot;

// Each test builds an appliance in a temporary root with the vexa-sim tool and runs its updater as
// a separate process.
class OldFirmwareRun : public testing::Test {
protected:
    // A standard-board appliance at old_build with a wide FTP port range and
    // plain rsync secrets, and a patch for build 950.
    void lay_out(int old_build, const std::string& high_port) {
        // A failed ASSERT here only returns from lay_out, so each caller wraps the call in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(run_program(VEXA_SIM_PATH, {"vexa-sim", "create", root.dir(), "--board", "standard", "--build",
                                              std::to_string(old_build)})
                      .exit_code,
                  0);
        ASSERT_EQ(run_program(VEXA_SIM_PATH, {"vexa-sim", "patch", root.dir(), "--build", "950"}).exit_code, 0);
        std::string info;
        std::istringstream lines(root.read("/etc/vexainfo.conf"));
        // Any existing port lines are dropped and the chosen range is appended, so the FTP step
        // has exactly one pair to act on.
        for (std::string line; std::getline(lines, line);)
            if (!line.starts_with("ftplowport=") && !line.starts_with("ftphighport=")) info += line + "\n";
        root.write("/etc/vexainfo.conf", info + "ftplowport=\"55536\"\nftphighport=\"" + high_port + "\"\n");
        // The secrets file holds a plain password after the bar, and the run must convert it.
        root.write("/etc/rsyncd.secrets", "root:tbweHASHHASH1|Sesame1\n", 0640);
    }
    int run_updater() {
        const std::string program = root.path("/volume1/upd@te/updater");
        return run_program(program, {program}).exit_code;
    }
    bool has(const std::string& text, const std::string& part) const { return text.find(part) != std::string::npos; }

    TempRoot root;
};

// Starting from 55536, the port range is cut to 128 ports and ends at 55663.
TEST_F(OldFirmwareRun, SettingsAreConvertedAndTheUpgradeCompletes) {
    ASSERT_NO_FATAL_FAILURE(lay_out(500, "65535"));
    EXPECT_EQ(run_updater(), 0) << root.syslog();
    // The progress file must hold exactly this text when the run succeeds.
    EXPECT_EQ(root.read("/tmp/update.progress"), "R:0:        ");
    const std::string image = root.read("/volume1/upd@te/zImage");
    // Only the image's length is compared, because the partition keeps its full size after the
    // write.
    EXPECT_EQ(root.read("/dev/mtd1").substr(0, image.size()), image);
    const std::string info = root.read("/etc/vexainfo.conf");
    EXPECT_TRUE(has(info, "\nftphighport=\"55663\"\n")) << info;
    EXPECT_TRUE(has(info, "\ncodepage_mediaservice=\"enu\"\n")) << info;
    EXPECT_EQ(root.read("/etc/rsyncd.secrets"), "root:tbweHASHHASH1|U2VzYW1lMQA=\n");
    EXPECT_FALSE(has(root.syslog(), "Sesame1"));
    EXPECT_FALSE(has(root.syslog(), "not available in this build"));
}

TEST_F(OldFirmwareRun, FailedFtpPortStepStopsTheRunWith21) {
    // A 200-digit high port makes the FTP step fail.
    ASSERT_NO_FATAL_FAILURE(lay_out(500, std::string(200, '6')));
    const std::string kernel_before = root.read("/dev/mtd1");
    const std::string info_before = root.read("/etc/vexainfo.conf");
    EXPECT_EQ(run_updater(), 21);
    EXPECT_EQ(root.read("/tmp/update.progress").substr(0, 6), "A:-21:");
    EXPECT_TRUE(has(root.read("/var/log/vexaupdate.log"), "Failed to accomplish the update! (errno = 21)"));
    // The flash, vexainfo and secrets all stay as they were, because the run stops before any of
    // them is written.
    EXPECT_EQ(root.read("/dev/mtd1"), kernel_before);
    EXPECT_EQ(root.read("/etc/vexainfo.conf"), info_before);
    EXPECT_EQ(root.read("/etc/rsyncd.secrets"), "root:tbweHASHHASH1|Sesame1\n");
    EXPECT_FALSE(has(root.syslog(), "not available in this build"));
}

}  // namespace
