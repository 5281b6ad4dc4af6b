/*
 * Each test lays out the sysfs files of an interface under a temporary root, then checks what the
 * network calls report, which files they rewrite, what they write to the syslog and which
 * interface requests are recorded in /sys/vexa/requests.log. VEXANetGetEthInfo and
 * VEXANetGetMtuSetting only read. VEXANetSetMtuEth writes the interface's mtu file, and
 * VEXANetConfSetMtuValue stores the "<name>_mtu" key in /etc/vexainfo.conf under the vexainfo
 * lock. VEXANetSetMtuValue always stores the key, and the link speed it queries decides whether
 * the MTU is also applied to the interface.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "temp_root.hpp"
#include "vexa/error.h"
#include "vexa/lock.h"
#include "vexa/net.h"

namespace {

using Clock = std::chrono::steady_clock;

// A 100 Mbit/s, full duplex, 1500 byte link unless a test says otherwise; a nullptr field means
// that file is not written at all.
struct Link {
    const char* speed = "100";  // nullptr: a driver without Ethernet tool support
    const char* duplex = "full";
    const char* mtu = "1500";
};

class NetTest : public testing::Test {
protected:
    // The interface folder is created even when every field is nullptr, so the interface exists
    // while its files are missing.
    void lay_out(const char* interface, const Link& link) {
        const std::string dir = std::string("/sys/class/net/") + interface;
        std::filesystem::create_directories(root.path(dir));
        if (link.speed) root.write(dir + "/speed", std::string(link.speed) + "\n");
        if (link.duplex) root.write(dir + "/duplex", std::string(link.duplex) + "\n");
        if (link.mtu) root.write(dir + "/mtu", std::string(link.mtu) + "\n");
    }
    // The value comes back with its trailing newline, so comparisons include "\n".
    std::string mtu_file(const char* interface = "eth0") const {
        return root.read(std::string("/sys/class/net/") + interface + "/mtu");
    }
    std::string requests() const { return root.read("/sys/vexa/requests.log"); }

    vexa::test::TempRoot root;
};

// expected lists speed, duplex and MTU in that order, as the cases and the checks read them.
struct InfoCase {
    const char* name;
    Link link;
    VEXAETHINFO expected;
};

class NetInfoTest : public NetTest, public testing::WithParamInterface<InfoCase> {};

TEST_P(NetInfoTest, SpeedDuplexAndMtu) {
    lay_out("eth0", GetParam().link);
    // Preset values show which fields a call leaves alone: in the NoEthernetTool case 7 and 8
    // survive.
    VEXAETHINFO info{7, 8, 9};
    ASSERT_EQ(VEXANetGetEthInfo(&info, "eth0"), 0);
    EXPECT_EQ(info.speed, GetParam().expected.speed);
    EXPECT_EQ(info.duplex, GetParam().expected.duplex);
    EXPECT_EQ(info.mtu, GetParam().expected.mtu);
}

// Speeds 1000, 100 and 10 pass through, while any other value, such as 2500 or -1, becomes -1;
// "full" gives 1, "half" gives 0 and "unknown" gives -1.
INSTANTIATE_TEST_SUITE_P(
    Links, NetInfoTest,
    testing::Values(InfoCase{"Gigabit", {"1000", "full", "9000"}, {1000, 1, 9000}},
                    InfoCase{"Fast", {"100", "half", "1500"}, {100, 0, 1500}},
                    InfoCase{"Ten", {"10", "full", "1500"}, {10, 1, 1500}},
                    InfoCase{"OtherSpeed", {"2500", "full", "1500"}, {-1, 1, 1500}},
                    InfoCase{"LinkDown", {"-1", "unknown", "1500"}, {-1, -1, 1500}},
                    // Speed and duplex stay as the caller set them.
                    InfoCase{"NoEthernetTool", {nullptr, nullptr, "1500"}, {7, 8, 1500}}),
    [](const testing::TestParamInfo<InfoCase>& param) { return param.param.name; });

// Without an mtu file the interface cannot be asked: the query fails and reports an MTU of -1,
// while the MTU setting reads as 0. A name with no folder at all fails with ERR_NO_SUCH_DEVICE.
TEST_F(NetTest, InterfaceThatCannotBeAsked) {
    lay_out("eth0", Link{"1000", "full", nullptr});
    VEXAETHINFO info{};
    EXPECT_EQ(VEXANetGetEthInfo(&info, "eth0"), -1);
    EXPECT_EQ(info.mtu, -1);
    EXPECT_EQ(VEXANetGetMtuSetting("eth0"), 0);

    EXPECT_EQ(VEXANetGetEthInfo(&info, "eth1"), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_NO_SUCH_DEVICE);
    EXPECT_EQ(VEXANetGetMtuSetting("eth1"), 0);
}

// Each call refuses a 16-character name with ERR_BAD_PARAMETERS and returns -1, and a null
// argument is refused the same way.
TEST_F(NetTest, RefusedArguments) {
    lay_out("eth0", Link{});
    const char* long_name = "eth0123456789abc";  // 16 characters: no room for the kernel's terminator
    VEXAETHINFO info{};
    EXPECT_EQ(VEXANetGetEthInfo(&info, long_name), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
    EXPECT_EQ(VEXANetGetMtuSetting(long_name), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
    EXPECT_NE(root.syslog().find(" interface name is too long\n"), std::string::npos);
    EXPECT_EQ(VEXANetSetMtuEth("9000", long_name), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
    EXPECT_EQ(VEXANetConfSetMtuValue("9000", long_name), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
    EXPECT_EQ(VEXANetSetMtuValue("9000", long_name), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);

    EXPECT_EQ(VEXANetGetEthInfo(nullptr, "eth0"), -1);
    EXPECT_EQ(VEXANetGetEthInfo(&info, nullptr), -1);
    EXPECT_EQ(VEXANetGetMtuSetting(nullptr), -1);
    EXPECT_EQ(VEXANetSetMtuEth(nullptr, "eth0"), -1);
    EXPECT_EQ(VEXANetConfSetMtuValue("9000", nullptr), -1);
    EXPECT_EQ(VEXANetSetMtuValue(nullptr, "eth0"), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);

    // 15 characters pass the check; no such interface exists.
    EXPECT_EQ(VEXANetGetMtuSetting("eth0123456789ab"), 0);
    // No refused call got as far as creating the settings file.
    EXPECT_FALSE(root.exists("/etc/vexainfo.conf"));
}

TEST_F(NetTest, SetMtuEthChangesOnlyTheNamedInterface) {
    lay_out("eth0", Link{"1000", "full", "1500"});
    EXPECT_EQ(VEXANetSetMtuEth("9000", "eth0"), 0);
    EXPECT_EQ(mtu_file(), "9000\n");
    EXPECT_EQ(VEXANetGetMtuSetting("eth0"), 9000);

    // A value that is not a number fails with ERR_OPERATION_FAILED and leaves the MTU as it was.
    EXPECT_EQ(VEXANetSetMtuEth("abc", "eth0"), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_OPERATION_FAILED);
    EXPECT_EQ(mtu_file(), "9000\n");

    // Names that would lead out of the interface folders name no interface.
    root.write("/etc/mtu", "keep\n");
    // Under /sys/class/net/<name>/mtu, "../../../etc" climbs to the root and would reach /etc/mtu;
    // the check that it still reads "keep" shows no such write happened.
    for (const char* name : {"../../../etc", "..", ".", "a/../../../etc"}) {
        EXPECT_EQ(VEXANetSetMtuEth("9000", name), -1) << name;
        EXPECT_EQ(VEXANetGetMtuSetting(name), 0) << name;
    }
    EXPECT_EQ(root.read("/etc/mtu"), "keep\n");
}

// The key is the interface name followed by "_mtu". An existing key is replaced in place, and a
// new key is added at the end with the other lines kept.
TEST_F(NetTest, ConfSetMtuValueStoresTheKey) {
    root.write("/etc/vexainfo.conf", "hostname=\"dock\"\neth0_mtu=\"1500\"\n");
    EXPECT_EQ(VEXANetConfSetMtuValue("9000", "eth0"), 0);
    EXPECT_EQ(root.read("/etc/vexainfo.conf"), "hostname=\"dock\"\neth0_mtu=\"9000\"\n");
    // Longer names keep their whole key.
    EXPECT_EQ(VEXANetConfSetMtuValue("4000", "bond0.1234"), 0);
    EXPECT_EQ(root.read("/etc/vexainfo.conf"), "hostname=\"dock\"\neth0_mtu=\"9000\"\nbond0.1234_mtu=\"4000\"\n");
    // The lock was released: another process takes it at once.
    const pid_t pid = fork();
    if (pid == 0) {
        // The child drops the lock files it inherited, so its non-blocking exclusive request
        // stands on its own; exit code 0 means the lock was free.
        VLIBFileCloseLockFiles();
        _exit(VLIBFileLock(LK_VEXAINFO | LOCK_EX | LOCK_NB, 0) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(NetTest, ConfSetMtuValueFailures) {
    // This process reads the settings under a shared lock: asking for it
    // exclusively is refused at once.
    ASSERT_EQ(VLIBFileLock(LK_VEXAINFO | LOCK_SH | LOCK_NB, 0), 0);
    EXPECT_EQ(VEXANetConfSetMtuValue("9000", "eth0"), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_LOCK_FAILED);
    EXPECT_NE(root.syslog().find(" Failed to lock vexainfo(400)\n"), std::string::npos);
    EXPECT_FALSE(root.exists("/etc/vexainfo.conf"));
    ASSERT_EQ(VLIBFileUnlock(LK_VEXAINFO), 0);

    // A settings file that cannot be rewritten.
    std::filesystem::create_directories(root.path("/etc/vexainfo.conf"));
    EXPECT_EQ(VEXANetConfSetMtuValue("9000", "eth0"), -1);
    EXPECT_NE(root.syslog().find(" Failed to set MTU value("), std::string::npos);
}

// Below gigabit speed, the setting is stored and the interface is never sent SIOCSIFMTU, so the
// call returns without the 5 second wait.
TEST_F(NetTest, SlowLinkOnlyStoresTheSetting) {
    lay_out("eth0", Link{"100", "full", "1500"});
    root.write("/etc/vexainfo.conf", "eth0_mtu=\"1500\"\n");
    const auto start = Clock::now();
    EXPECT_EQ(VEXANetSetMtuValue("9000", "eth0"), 0);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(root.read("/etc/vexainfo.conf"), "eth0_mtu=\"9000\"\n");
    EXPECT_EQ(mtu_file(), "1500\n");
    EXPECT_EQ(requests().find("SIOCSIFMTU"), std::string::npos);
}

// Without speed and duplex the link speed is unknown: the interface is asked but not changed.
TEST_F(NetTest, DriverWithoutEthernetToolOnlyStoresTheSetting) {
    lay_out("eth0", Link{nullptr, nullptr, "1500"});
    EXPECT_EQ(VEXANetSetMtuValue("9000", "eth0"), 0);
    EXPECT_EQ(root.read("/etc/vexainfo.conf"), "eth0_mtu=\"9000\"\n");
    EXPECT_EQ(mtu_file(), "1500\n");
    EXPECT_EQ(requests(), "SIOCETHTOOL eth0 ETHTOOL_GSET\nSIOCGIFMTU eth0\n");
}

// With no interface laid out the query fails and the call returns -1, yet the setting has already
// been stored.
TEST_F(NetTest, FailedQueryStillStoresTheSetting) {
    EXPECT_EQ(VEXANetSetMtuValue("9000", "eth0"), -1);
    EXPECT_EQ(root.read("/etc/vexainfo.conf"), "eth0_mtu=\"9000\"\n");
    EXPECT_NE(root.syslog().find("3 net_set_mtu_value:"), std::string::npos);
    EXPECT_NE(root.syslog().find(" Can not get EthInfo(600).\n"), std::string::npos);
}

// The one test that waits the 5 seconds a gigabit link is given to settle.
TEST_F(NetTest, GigabitLinkAppliesWaitsAndStores) {
    lay_out("eth0", Link{"1000", "full", "9000"});
    root.write("/etc/vexainfo.conf", "eth0_mtu=\"9000\"\n");
    const auto start = Clock::now();
    EXPECT_EQ(VEXANetSetMtuValue("1500", "eth0"), 0);
    EXPECT_GE(Clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(mtu_file(), "1500\n");
    EXPECT_EQ(root.read("/etc/vexainfo.conf"), "eth0_mtu=\"1500\"\n");
    // The order is a speed query, then an MTU query, then the change to 1500, followed by the
    // settle wait measured above.
    EXPECT_EQ(requests(), "SIOCETHTOOL eth0 ETHTOOL_GSET\nSIOCGIFMTU eth0\nSIOCSIFMTU eth0 1500\n");
}

}  // namespace
