// The pre-flash sequence as the run calls it: which steps an old build takes,
// and the one step whose failure ends the run before anything else runs.
#include <filesystem>
#include <string>

#include "preflash.hpp"
#include "preflash_fixture.hpp"

namespace {

using vexa::test::kGroup;
using vexa::test::kOldVexaInfo;
using vexa::test::kRsyncdConf;
using vexa::test::kSecrets;
using vexa::test::kVexaInfo;
using vexa::test::PreFlashTest;

// Step 6 ran: this root has no factory settings to take the share count from.
constexpr const char* kUsbStepLine =
    "VLIBFileGetKeyValue() failed!! szFile=[/etc.defaults/vexainfo.conf], szKey=[maxshares]";
constexpr const char* kNoChrootConf =
    "uid = root\nlock file = /var/run/rsyncd.lock\nuse chroot = no\nauth users = root\n"
    "secrets file = /etc/rsyncd.secrets\n";

// Which steps an old build number takes, seen in the files each converts.
TEST_F(PreFlashTest, EachStepRunsBelowItsBuild) {
    struct Case {
        int build;
        bool ftp, rsyncd_conf, secrets, smmsp, usb_logged, codepage;
    };
    const Case cases[] = {
        {483, true, true, true, true, true, true},
        {484, true, false, true, true, true, true},
        {552, true, false, true, true, true, true},
        {553, true, false, false, true, true, true},
        {555, true, false, false, true, true, true},
        {556, true, false, false, false, true, true},
        {659, true, false, false, false, true, true},
        {660, false, false, false, false, true, true},
        {681, false, false, false, false, true, true},
        {682, false, false, false, false, false, true},
        {770, false, false, false, false, false, true},
        {771, false, false, false, false, false, true},
        {807, false, false, false, false, false, true},
        {808, false, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.build);
        fresh_root();
        lay_out_old_settings();
        old_build(c.build);
        EXPECT_EQ(UPDTRunPreFlashSteps(ctx), 0) << root->syslog();

        std::string info = "hostname=\"DiskDock\"\nftplowport=\"500\"\n";
        info += c.ftp ? "ftphighport=\"627\"\n" : "ftphighport=\"700\"\n";
        info += c.codepage ? "codepage=\"chs\"\ncodepage_mediaservice=\"jpn\"\n"
                           : "codepage=\"936\"\ncodepage_mediaservice=\"932\"\ncodepage_apple=\"10000\"\n";
        EXPECT_EQ(root->read(kVexaInfo), info);
        EXPECT_EQ(root->read(kRsyncdConf), c.rsyncd_conf ? kNoChrootConf : vexa::test::kOldRsyncdConf);
        EXPECT_EQ(root->read(kSecrets), c.secrets ? "root:tbweHASHHASH1|U2VzYW1lMQA=\n" : vexa::test::kOldSecrets);
        EXPECT_EQ(root->read(kGroup), c.smmsp ? "root:x:0:\nsmmsp:x:25:postfix,admin,nobody\nusers:x:100:\n"
                                              : vexa::test::kOldGroup);
        EXPECT_EQ(logged(kUsbStepLine), c.usb_logged);
        EXPECT_FALSE(logged("not available in this build"));
    }
}

// The FTP port step is the only settings step that can stop the run: it ends
// with 21 and nothing after it has run, whatever the later steps would do.
TEST_F(PreFlashTest, FailedFtpPortStepEndsTheRunWith21) {
    const std::string too_long(200, '5');
    struct Case {
        const char* what;
        std::string vexainfo;  // "" keeps the old one
        bool lock_dir_blocked;
        const char* message;
    };
    const Case cases[] = {
        {"low port unreadable", std::string("ftplowport=\"") + too_long + "\"\nftphighport=\"700\"\ncodepage=\"936\"\n",
         false, "(UpdateFTPPassivePortRange) VLIBFileGetKeyValue(SZF_VEXA_INFO, SZK_FTP_LOW_PORT) fail"},
        {"high port unreadable", std::string("ftplowport=\"500\"\nftphighport=\"") + too_long + "\"\ncodepage=\"936\"\n",
         false, "(UpdateFTPPassivePortRange) VLIBFileGetKeyValue(SZF_VEXA_INFO, SZK_FTP_HIGH_PORT) fail"},
        {"settings file missing", "-", false,
         "(UpdateFTPPassivePortRange) VLIBFileGetKeyValue(SZF_VEXA_INFO, SZK_FTP_LOW_PORT) fail"},
        {"settings lock unavailable", "", true,
         "(UpdateFTPPassivePortRange) VEXAINFOSetKeyValue(SZK_FTP_HIGH_PORT, szBuf=[627]) fail"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_root();
        lay_out_old_settings();
        if (c.vexainfo == "-") {
            std::filesystem::remove(root->path(kVexaInfo));
        } else if (!c.vexainfo.empty()) {
            root->write(kVexaInfo, c.vexainfo);
        }
        if (c.lock_dir_blocked) root->write("/tmp/lock", "");
        const auto before = settings();
        old_build(483);  // every later step would change its file

        EXPECT_EQ(UPDTRunPreFlashSteps(ctx), 21);
        EXPECT_TRUE(logged(c.message)) << root->syslog();
        EXPECT_EQ(settings(), before);
        EXPECT_FALSE(logged("not available in this build")) << root->syslog();
    }
}

// A second run over converted settings changes nothing but the code pages,
// which it reads as codes converted before.
TEST_F(PreFlashTest, SecondRunLeavesConvertedSettings) {
    old_build(483);
    ASSERT_EQ(UPDTRunPreFlashSteps(ctx), 0);
    const auto first = settings();
    ASSERT_NE(first.at(kVexaInfo), kOldVexaInfo);
    EXPECT_EQ(UPDTRunPreFlashSteps(ctx), 0);
    auto expected = first;
    expected[kVexaInfo] =
        "hostname=\"DiskDock\"\nftplowport=\"500\"\nftphighport=\"627\"\ncodepage=\"enu\"\n"
        "codepage_mediaservice=\"enu\"\n";
    EXPECT_EQ(settings(), expected);
}

}  // namespace
