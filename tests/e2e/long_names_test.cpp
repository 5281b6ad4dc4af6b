// Names the run cannot hold whole are refused before anything is touched, and
// the names it does hold never reach a shell.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "run_program.hpp"
#include "temp_root.hpp"

namespace {

using vexa::test::run_program;
using vexa::test::TempRoot;

namespace fs = std::filesystem;

// A simulated appliance of build 900 with the patch of 950 in "/volume1/upd@te".
void lay_out(const std::string& dir) {
    ASSERT_EQ(run_program(VEXA_SIM_PATH, {"vexa-sim", "create", dir, "--build", "900"}).exit_code, 0);
    ASSERT_EQ(run_program(VEXA_SIM_PATH, {"vexa-sim", "patch", dir, "--build", "950"}).exit_code, 0);
}

// Every flash device of the root and the kernel's partition list.
std::map<std::string, std::string> flash(const TempRoot& root) {
    std::map<std::string, std::string> files{{"/proc/mtd", root.read("/proc/mtd")}};
    for (const auto& entry : fs::directory_iterator(root.path("/dev"))) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("mtd", 0) == 0) files["/dev/" + name] = root.read("/dev/" + name);
    }
    return files;
}

// Moves the unpacked patch to another system directory.
void move_patch(const TempRoot& root, const std::string& system_dir) {
    fs::create_directories(fs::path(root.path(system_dir)).parent_path());
    fs::rename(root.path("/volume1/upd@te"), root.path(system_dir));
}

TEST(LongNames, VolumeThatDoesNotFitIsRefusedAsABadOption) {
    // The 31-byte volume holds the patch; the 32-byte one would be cut to it.
    const std::string fits = "/volume1/" + std::string(22, 'v');
    const std::string too_long = fits + "w";
    ASSERT_EQ(fits.size(), 31u);
    struct Case {
        std::string volume;
        int code;
        bool written;
    };
    const Case cases[] = {{fits, 0, true}, {too_long, 255, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "-v of " << c.volume.size() << " bytes");
        TempRoot root;
        lay_out(root.dir());
        move_patch(root, fits + "/upd@te");
        const auto before = flash(root);

        const auto result = run_program(VEXA_UPDATER_PATH, {"updater", "-v", c.volume});
        EXPECT_EQ(result.exit_code, c.code) << root.syslog();
        EXPECT_EQ(flash(root) != before, c.written);
        const bool refused = root.syslog().find("updater: the volume for -v [" + too_long +
                                                "] is longer than 31 bytes") != std::string::npos;
        EXPECT_EQ(refused, !c.written);
        if (!c.written) {
            EXPECT_EQ(root.read("/tmp/update.progress"), "A:0:      ");
            EXPECT_TRUE(root.exists(fits + "/upd@te/zImage"));
        }
    }
}

TEST(LongNames, PatchDirectoryThatDoesNotFitIsRefusedWithCode3) {
    // "/volume1/" and components of 49 bytes and a slash, padded to the length.
    const auto directory_of = [](std::size_t length) {
        std::string dir = "/volume1";
        while (dir.size() + 50 < length) dir += "/" + std::string(49, 'd');
        return dir + "/" + std::string(length - dir.size() - 1, 'p');
    };
    struct Case {
        std::size_t length;
        int code;
    };
    for (const Case c : {Case{255, 0}, Case{256, 3}, Case{400, 3}}) {
        SCOPED_TRACE(testing::Message() << "patch directory of " << c.length << " bytes");
        TempRoot root;
        lay_out(root.dir());
        const std::string dir = directory_of(c.length);
        ASSERT_EQ(dir.size(), c.length);
        move_patch(root, dir);
        const std::string program = root.path(dir) + "/updater";
        const auto before = flash(root);

        const auto result = run_program(program, {program});
        EXPECT_EQ(result.exit_code, c.code) << root.syslog();
        const bool refused = c.code != 0;
        EXPECT_EQ(flash(root) == before, refused);
        EXPECT_EQ(root.syslog().find("the patch directory [" + dir + "] is longer than 255 bytes") !=
                      std::string::npos,
                  refused);
        if (refused) {
            EXPECT_EQ(root.read("/tmp/update.progress").substr(0, 5), "A:-3:");
            EXPECT_NE(root.read("/var/log/vexaupdate.log").find("Failed to accomplish the update! (errno = 3)"),
                      std::string::npos);
            EXPECT_FALSE(root.exists(dir + "/b@ckup"));
        }
    }
}

// The clean-shutdown mark of a system booted without "/initrd" mounts the
// system partition and touches the mark in it. The appliance's root here has
// shell syntax in its name: each path must arrive as one argument.
TEST(LongNames, ShutdownMarkRunsNoShell) {
    TempRoot outer;
    const std::string dir = outer.dir() + "/a;b $(touch x) 'q\"";
    fs::create_directories(dir);
    lay_out(dir);
    setenv("VEXA_ROOT", dir.c_str(), 1);  // TempRoot puts it back to unset on leaving
    fs::remove_all(dir + "/initrd");
    fs::create_directories(dir + "/tmpRoot");
    const std::string args = outer.dir() + "/mount.args";
    // A mount that records its arguments one a line and fails, so the logged command shows.
    fs::remove(dir + "/bin/mount");
    outer.write("/" + fs::path(dir).filename().string() + "/bin/mount",
                "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + args + "'; done\nexit 1\n", 0755);
    const std::string program = dir + "/volume1/upd@te/updater";

    const auto result = run_program(program, {program});
    EXPECT_EQ(result.exit_code, 0) << outer.syslog();
    const std::string recorded = TempRoot::slurp(args);
    const std::string device = recorded.substr(0, recorded.find('\n'));
    EXPECT_TRUE(device == dir + "/dev/hda1" || device == dir + "/dev/md0") << recorded;
    EXPECT_EQ(recorded, device + "\n" + dir + "/tmpRoot\n");
    EXPECT_NE(outer.syslog().find("failed to execute cmd=[mount " + device + " " + dir + "/tmpRoot]"),
              std::string::npos);
    EXPECT_TRUE(fs::exists(dir + "/tmpRoot/.NormalShutdown"));
    for (const std::string& place :
         {dir + "/volume1/upd@te/x", outer.dir() + "/x", fs::current_path().string() + "/x"}) {
        EXPECT_FALSE(fs::exists(place)) << place;
    }
}

}  // namespace
