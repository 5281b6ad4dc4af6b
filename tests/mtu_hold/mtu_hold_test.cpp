#include <string>

#include <gtest/gtest.h>

#include "mtu_hold.hpp"
#include "temp_root.hpp"

namespace {

struct HoldCase {
    const char* name;
    const char* support;  // "supportMTU" of the factory settings, nullptr: absent
    const char* stored;   // "eth0_mtu", nullptr: absent
    bool held;
};

class MtuHoldTest : public testing::TestWithParam<HoldCase> {
protected:
    vexa::test::TempRoot root;
};

// On a 100 Mbit/s link the hold only stores the setting, so no case waits for
// the link to settle.
TEST_P(MtuHoldTest, HoldsAndRestores) {
    const HoldCase& c = GetParam();
    root.write("/sys/class/net/eth0/speed", "100\n");
    root.write("/sys/class/net/eth0/mtu", "1500\n");
    root.write("/etc.defaults/vexainfo.conf", c.support ? std::string("supportMTU=\"") + c.support + "\"\n" : "");
    const std::string settings = c.stored ? std::string("eth0_mtu=\"") + c.stored + "\"\n" : "";
    root.write("/etc/vexainfo.conf", settings);

    std::string restore = "stale";
    UPDTHoldEth0Mtu(&restore);
    if (!c.held) {
        EXPECT_EQ(restore, "");
        EXPECT_EQ(root.read("/etc/vexainfo.conf"), settings);
        EXPECT_FALSE(root.exists("/sys/vexa/requests.log"));
        return;
    }
    EXPECT_EQ(restore, c.stored);
    EXPECT_EQ(root.read("/etc/vexainfo.conf"), "eth0_mtu=\"1500\"\n");
    UPDTRestoreEth0Mtu(restore);
    EXPECT_EQ(root.read("/etc/vexainfo.conf"), settings);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, MtuHoldTest,
    testing::Values(HoldCase{"Jumbo", "yes", "9000", true}, HoldCase{"SupportInCapitals", "YES", "9000", true},
                    HoldCase{"AlreadyStandard", "yes", "1500", false},
                    HoldCase{"NotSupported", "no", "9000", false},
                    HoldCase{"SupportKeyAbsent", nullptr, "9000", false},
                    HoldCase{"SettingAbsent", "yes", nullptr, false},
                    // Nothing to put back at the end: the setting is left alone.
                    HoldCase{"SettingEmpty", "yes", "", false},
                    HoldCase{"SupportValueTooLong", "yes-indeed", "9000", false}),
    [](const testing::TestParamInfo<HoldCase>& param) { return param.param.name; });

TEST(MtuHold, FailedResetIsStillRestored) {
    vexa::test::TempRoot root;
    // No interface to ask: the reset reports a failure but has stored "1500".
    root.write("/etc.defaults/vexainfo.conf", "supportMTU=\"yes\"\n");
    root.write("/etc/vexainfo.conf", "eth0_mtu=\"9000\"\n");
    std::string restore;
    UPDTHoldEth0Mtu(&restore);
    EXPECT_EQ(root.read("/etc/vexainfo.conf"), "eth0_mtu=\"1500\"\n");
    EXPECT_EQ(restore, "9000");
    UPDTRestoreEth0Mtu(restore);
    EXPECT_EQ(root.read("/etc/vexainfo.conf"), "eth0_mtu=\"9000\"\n");
}

}  // namespace
