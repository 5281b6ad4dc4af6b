// Whole runs of the built updater on appliances laid out by vexa-sim: the
// outcomes the web pages see, and what the flash and the settings hold after.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "run_program.hpp"
#include "temp_root.hpp"

namespace {

using vexa::test::run_program;
using vexa::test::TempRoot;

// Each test runs the updater on an appliance that vexa-sim builds; SetUp lays out build 900 with a
// patch for build 950, and a case that needs another layout calls lay_out again.
class WholeRun : public testing::Test {
protected:
    void SetUp() override { lay_out(900, 950); }

    // Runs vexa-sim create for old_build on the given board and then vexa-sim patch for new_build
    // in the same root; an ASSERT failure here leaves only this helper.
    void lay_out(int old_build, int new_build, const std::string& board = "standard") {
        ASSERT_EQ(run_program(VEXA_SIM_PATH, {"vexa-sim", "create", root.dir(), "--board", board, "--build",
                                              std::to_string(old_build)})
                      .exit_code,
                  0);
        ASSERT_EQ(run_program(VEXA_SIM_PATH, {"vexa-sim", "patch", root.dir(), "--build", std::to_string(new_build)})
                      .exit_code,
                  0);
    }
    // Starts the updater that the patch placed in /volume1/upd@te and passes its full path as the
    // first argument, which is where the run takes its patch directory from; returns only the exit
    // code.
    int run_updater(std::vector<std::string> options = {}) {
        const std::string program = root.path("/volume1/upd@te/updater");
        options.insert(options.begin(), program);
        return run_program(program, options).exit_code;
    }
    std::string progress() const { return root.read("/tmp/update.progress"); }
    std::string message() const { return root.read("/tmp/update.message"); }
    std::string update_log() const { return root.read("/var/log/vexaupdate.log"); }
    bool logged(const std::string& text) const { return root.syslog().find(text) != std::string::npos; }

    TempRoot root;
};

TEST_F(WholeRun, PatchIsWrittenAndTheRunEndsReadyToRestart) {
    // The flash is read before the run so the test can show that the kernel partition changed and
    // the ramdisk partition did not.
    const std::string kernel_before = root.read("/dev/mtd1");
    const std::string ramdisk_before = root.read("/dev/mtd2");
    EXPECT_EQ(run_updater(), 0) << root.syslog();
    EXPECT_EQ(progress(), "R:0:        ");
    EXPECT_NE(update_log().find("\tUpgrade from version 3.1.s.900 to version 3.1.s.950\n"), std::string::npos);
    EXPECT_NE(update_log().find("\tCongratulation!! The update has been completed!!\n"), std::string::npos);
    const std::string image = root.read("/volume1/upd@te/zImage");
    // The partition can be longer than the image, so only its first image.size() bytes are
    // compared.
    EXPECT_EQ(root.read("/dev/mtd1").substr(0, image.size()), image);
    EXPECT_NE(root.read("/dev/mtd1"), kernel_before);
    EXPECT_EQ(root.read("/dev/mtd2"), ramdisk_before);
    EXPECT_FALSE(root.exists("/volume1/upd@te/b@ckup"));
    EXPECT_TRUE(root.exists("/.NormalShutdown"));
    // The hold of eth0 at 1500 is undone at the end.
    EXPECT_NE(root.read("/etc/vexainfo.conf").find("eth0_mtu=\"9000\""), std::string::npos);
    EXPECT_TRUE(logged("Start of the updater..."));
}

// A web server or service manager may start the run with SIGCHLD ignored,
// which lets the kernel reap children before anyone waits: the run must
// still see every command's status and end exactly like a normal run.
TEST_F(WholeRun, IgnoredChildSignalChangesNothing) {
    const std::string program = root.path("/volume1/upd@te/updater");
    // The shell ignores SIGCHLD and then execs the updater, passed as $0; an ignored signal stays
    // ignored across exec, so the updater starts with it ignored.
    const auto result = run_program("/bin/sh", {"sh", "-c", "trap '' CHLD; exec \"$0\"", program});
    EXPECT_EQ(result.exit_code, 0) << root.syslog();
    EXPECT_EQ(progress(), "R:0:        ");
    const std::string image = root.read("/volume1/upd@te/zImage");
    EXPECT_EQ(root.read("/dev/mtd1").substr(0, image.size()), image);
    EXPECT_FALSE(logged("failed to execute")) << root.syslog();
    EXPECT_FALSE(root.exists("/volume1/upd@te/b@ckup"));
}

TEST_F(WholeRun, RefusedPatchesEndInTheAnalysisWithTheirCodes) {
    const std::string patch_version = "/volume1/upd@te/VERSION";
    struct Case {
        int code;
        int old_build;
        std::function<void(const TempRoot&)> arrange;
    };
    // Each case lays out an appliance at old_build and breaks one input; the run must refuse with
    // that code, show it in progress and the log, and leave the kernel partition untouched.
    const Case cases[] = {
        {6, 900, [](const TempRoot& r) { r.write("/etc.defaults/VERSION", "majorversion=\"3\"\n"); }},
        {7, 900, [&](const TempRoot& r) { r.write(patch_version, ""); }},
        {8, 900, [](const TempRoot& r) { r.write("/etc.defaults/vexainfo.conf", "supportraid=\"no\"\n"); }},
        {9, 900, [&](const TempRoot& r) { r.write(patch_version, "majorversion=\"3\"\nbuildnumber=\"950\"\n"); }},
        {10, 950, [](const TempRoot&) {}},
        {12, 900,
         [](const TempRoot& r) { r.write("/etc.defaults/vexainfo.conf", "unique=\"pelmora_ixp420_1hd\"\n"); }},
        {13, 900, [](const TempRoot& r) {
             r.write("/etc.defaults/VERSION",
                     "majorversion=\"1\"\nminorversion=\"1\"\nbuildphase=\"s\"\nbuildnumber=\"900\"\n");
         }},
        {16, 900, [&](const TempRoot& r) {
             std::string text = r.read(patch_version);
             // The 19 replaced characters are exactly extractsize="20480" (11 for the key, 1 for
             // '=', 7 for the quoted number), so the patch then asks for a far larger extract
             // size.
             text.replace(text.find("extractsize=\"20480\""), 19, "extractsize=\"9999999999\"");
             r.write(patch_version, text);
         }},
        {22, 250, [](const TempRoot& r) {
             // For the build 250 case the settings file becomes a directory of the same name, so
             // the path exists but cannot be read or written as a file.
             std::filesystem::create_directories(r.path("/writeable"));
             std::filesystem::remove(r.path("/etc/vexainfo.conf"));
             std::filesystem::create_directories(r.path("/etc/vexainfo.conf"));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << " from build " << c.old_build);
        lay_out(c.old_build, 950);
        c.arrange(root);
        const std::string kernel_before = root.read("/dev/mtd1");
        EXPECT_EQ(run_updater(), c.code);
        // The prefix is "A:-", then the code's digits, then ":": for code 16 that is the 6
        // characters "A:-16:".
        EXPECT_EQ(progress().substr(0, 4 + std::to_string(c.code).size()), "A:-" + std::to_string(c.code) + ":");
        EXPECT_NE(update_log().find("Failed to accomplish the update! (errno = " + std::to_string(c.code) + ")"),
                  std::string::npos);
        EXPECT_EQ(root.read("/dev/mtd1"), kernel_before);
    }
}

TEST_F(WholeRun, ArchiveOfTheSystemPartitionMovesToTheVolume) {
    // An archive of the system partition placed in the patch directory must end up unchanged as
    // the upgrade archive on the volume root and be gone from the patch directory.
    root.write("/volume1/upd@te/hda1.tgz", "archive");
    EXPECT_EQ(run_updater(), 0);
    EXPECT_EQ(root.read("/volume1/VexaUpgrade.tar.gz"), "archive");
    EXPECT_FALSE(root.exists("/volume1/upd@te/hda1.tgz"));
}

TEST_F(WholeRun, FlashBufferRefusedByTheKernelAsksForAReboot) {
    // With this content in the flash buffer file the run must stop with 23, write the reboot
    // request to the message file and leave the kernel partition as it was.
    root.write("/sys/vexa/flash_buffer", "12\n");
    const std::string kernel_before = root.read("/dev/mtd1");
    EXPECT_EQ(run_updater(), 23);
    EXPECT_EQ(progress().substr(0, 6), "A:-23:");
    EXPECT_EQ(message(), "extramsg=\"Please reboot the system and upgrade immediately.\"\n");
    EXPECT_EQ(root.read("/dev/mtd1"), kernel_before);
}

TEST_F(WholeRun, KernelWithoutFlashBufferServiceIsNoObstacle) {
    // Without the flash buffer file, both the allocation and the release are logged as failed, and
    // the run still completes with 0.
    std::filesystem::remove(root.path("/sys/vexa/flash_buffer"));
    EXPECT_EQ(run_updater(), 0);
    EXPECT_TRUE(logged("fail to malloc mtd driver buffer, error = 38"));
    EXPECT_TRUE(logged("fail to free mtd driver buffer, error = 38"));
}

TEST_F(WholeRun, OldSystemUpTooLongMustRebootFirst) {
    struct Case {
        const char* uptime;
        bool refused;
    };
    // The two uptimes lie on either side of the limit for a build 350 system: 301.00 seconds must
    // give 24 and the reboot message, and 300.99 seconds any other code.
    for (const Case c : {Case{"301.00 10.00\n", true}, Case{"300.99 10.00\n", false}}) {
        SCOPED_TRACE(testing::Message() << "uptime " << c.uptime);
        lay_out(350, 950);
        // Removes the message that the previous case left, so the check sees only this run's
        // message.
        std::filesystem::remove(root.path("/tmp/update.message"));
        root.write("/proc/uptime", c.uptime);
        const int code = run_updater();
        EXPECT_EQ(code == 24, c.refused) << "gave " << code;
        if (c.refused) {
            EXPECT_EQ(message(), "extramsg=\"To perform upgrade task, you have to REBOOT your Disk Dock first.\"\n");
        }
    }
}

TEST_F(WholeRun, HardMigrationFailureRollsTheFlashBack) {
    // A directory in place of manutil.conf makes the run fail with 17 in the "C" progress state,
    // and both the kernel partition and mtd7 must then hold their earlier bytes.
    std::filesystem::create_directories(root.path("/usr/vexa/etc/manutil.conf"));
    const std::string kernel_before = root.read("/dev/mtd1");
    const std::string directory_before = root.read("/dev/mtd7");
    EXPECT_EQ(run_updater(), 17);
    EXPECT_EQ(progress().substr(0, 6), "C:-17:");
    EXPECT_EQ(root.read("/dev/mtd1"), kernel_before);
    EXPECT_EQ(root.read("/dev/mtd7"), directory_before);
    EXPECT_FALSE(root.exists("/volume1/upd@te/b@ckup"));
    EXPECT_NE(update_log().find("Failed to accomplish the update! (errno = 17)"), std::string::npos);
}

TEST_F(WholeRun, GroupUpdateSkipsAnalysisBackupAndMigration) {
    // With -g the same obstruction as in the roll-back test does not matter, and the log has no
    // version line because the analysis is skipped too.
    std::filesystem::create_directories(root.path("/usr/vexa/etc/manutil.conf"));
    EXPECT_EQ(run_updater({"-g"}), 0);
    EXPECT_EQ(progress(), "R:0:        ");
    EXPECT_EQ(update_log().find("Upgrade from version"), std::string::npos);
    EXPECT_FALSE(logged("UPDTBackupOldPartition"));
}

TEST_F(WholeRun, RaidBoardMeasuresRoomOnTheArray) {
    // Marks the board as supporting RAID but not MTU changes, then describes md0 through its
    // sysfs-style files as a clean, idle two-disk raid1 array.
    root.write("/etc.defaults/vexainfo.conf",
               "unique=\"tessarin_ixp420_1hd\"\nsupportraid=\"yes\"\nsupportMTU=\"no\"\n");
    root.write("/dev/md0", "");
    root.write("/sys/block/md0/md/level", "raid1\n");
    root.write("/sys/block/md0/md/raid_disks", "2\n");
    root.write("/sys/block/md0/md/array_state", "clean\n");
    root.write("/sys/block/md0/md/sync_action", "idle\n");
    root.write("/sys/block/md0/md/sync_completed", "none\n");
    root.write("/sys/block/md0/md/component_size", "30720\n");  // KB: 20480 needed plus the 10240 margin
    root.write("/sys/block/md0/size", "61440\n");
    for (const char* disk : {"sda1", "sdb1"}) {
        root.write(std::string("/sys/block/md0/md/dev-") + disk + "/state", "in_sync\n");
        root.write(std::string("/sys/block/md0/md/dev-") + disk + "/slot", "0\n");
    }
    EXPECT_EQ(run_updater(), 0) << root.syslog();

    lay_out(900, 950);
    root.write("/etc.defaults/vexainfo.conf",
               "unique=\"tessarin_ixp420_1hd\"\nsupportraid=\"yes\"\nsupportMTU=\"no\"\n");
    // 30719 KB is one short of the 20480 KB needed plus the 10240 KB margin, so the run refuses
    // with 16 and says the system volume is too small.
    root.write("/sys/block/md0/md/component_size", "30719\n");
    EXPECT_EQ(run_updater(), 16);
    EXPECT_NE(message().find("System volume is insufficient"), std::string::npos);
}

}  // namespace
