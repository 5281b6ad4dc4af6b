// The FTP passive port range: at most 128 ports, cut at the upper end.
#include <string>

#include "preflash_fixture.hpp"
#include "preflash_steps.hpp"

namespace {

using vexa::test::kVexaInfo;
using vexa::test::PreFlashTest;

TEST_F(PreFlashTest, FtpPortRangeIsCutTo128Ports) {
    struct Case {
        const char* ports;  // the port lines of vexainfo
        const char* after;  // "" when unchanged
    };
    const Case cases[] = {
        {"ftplowport=\"500\"\nftphighport=\"627\"\n", ""},  // exactly 128
        {"ftplowport=\"500\"\nftphighport=\"628\"\n", "ftplowport=\"500\"\nftphighport=\"627\"\n"},
        {"ftplowport=\"55536\"\nftphighport=\"65535\"\n", "ftplowport=\"55536\"\nftphighport=\"55663\"\n"},
        {"", ""},  // neither key
        {"ftphighport=\"600\"\n", "ftphighport=\"127\"\n"},
        {"ftplowport=\"700\"\nftphighport=\"600\"\n", ""},  // upside down: no range to cut
        {"ftplowport=\"-9999999999999999999999\"\nftphighport=\"9999999999999999999999\"\n",
         "ftplowport=\"-9999999999999999999999\"\nftphighport=\"-2147483521\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ports);
        const std::string before = std::string("hostname=\"DiskDock\"\n") + c.ports + "codepage=\"enu\"\n";
        root->write(kVexaInfo, before);
        EXPECT_TRUE(preflash::UpdateFTPPassivePortRange()) << root->syslog();
        const std::string after = *c.after ? std::string("hostname=\"DiskDock\"\n") + c.after + "codepage=\"enu\"\n"
                                           : before;
        EXPECT_EQ(root->read(kVexaInfo), after);
    }
}

}  // namespace
