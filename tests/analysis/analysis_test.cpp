/*
 * Tests the update analysis ErrUPDTIAnalyze_WholeSystem in a temporary root filled with VERSION
 * files, settings files and an executable partition script, checking the refusal code each setup
 * produces. The fixture builds an accepted default (system build 500, patch build 600, same board,
 * a large first partition), and each case changes one part of it. SetUp is called again inside
 * table loops so every row starts from that default. Further tests cover the parsing of the
 * partition tool's output by RCPartitionConfigs and the build bounds of UPDTSetMigrationFlags.
 */
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <string>

#include "analysis.hpp"
#include "context.hpp"
#include "analysis.hpp"
#include "temp_root.hpp"

namespace {

using vexa::test::TempRoot;

// Minor version 1 and phase "s" are fixed, so major 3 with build 500 reads as version 3.1.s.500 in
// the update log. The extractsize value is written as given, so it can be any decimal text.
std::string version_file(int major, int build, const std::string& unique, const std::string& extract = "1000") {
    return "majorversion=\"" + std::to_string(major) + "\"\nminorversion=\"1\"\nbuildphase=\"s\"\nbuildnumber=\"" +
           std::to_string(build) + "\"\nunique=\"" + unique + "\"\nextractsize=\"" + extract + "\"\n";
}

// A disk whose first partition has the given sectors and whose third starts at third_start.
std::string sfdisk_stand_in(long long first_sectors, long long third_start) {
    // The script picks its output from its third argument. Each line gives device, start, a third
    // field, sector count, id and type. Partition 1 starts at 63 with first_sectors sectors, and
    // partition 3 starts at third_start with 100 sectors. Any other request exits with 1.
    return "#!/bin/sh\n"
           "case \"$3\" in\n"
           "  -N1) echo \"/dev/hda1 63 99 " + std::to_string(first_sectors) + " 83 Linux\" ;;\n"
           "  -N3) echo \"/dev/hda3 " + std::to_string(third_start) + " 99 100 83 Linux\" ;;\n"
           "  *) exit 1 ;;\n"
           "esac\n";
}

class Analysis : public testing::Test {
public:
    // ctx is reset here, but the temp root is not. Files left by an earlier row stay unless a
    // helper below writes them again. The VERSION files, vexainfo.conf and the partition script
    // are rewritten on each call.
    void SetUp() override {
        ctx = UPDTCONTEXT{};
        std::filesystem::create_directories(root.path("/volume1/upd@te"));
        std::snprintf(ctx.szPatchDir, sizeof ctx.szPatchDir, "%s", "/volume1/upd@te");
        system_at(3, 500);
        patch_at(3, 600);
        root.write("/initrd/.keep", "");
        disk(2000000, 0);
    }
    // The unique id goes into both the VERSION file and vexainfo.conf, so one call changes the
    // board everywhere the system side records it.
    void system_at(int major, int build, const std::string& unique = "tessarin_ixp420_1hd") {
        root.write("/etc.defaults/VERSION", version_file(major, build, unique));
        root.write("/etc.defaults/vexainfo.conf", "unique=\"" + unique + "\"\n");
    }
    void patch_at(int major, int build, const std::string& unique = "tessarin_ixp420_1hd",
                  const std::string& extract = "1000") {
        root.write("/volume1/upd@te/VERSION", version_file(major, build, unique, extract));
    }
    // Mode 0755 makes the script executable so it can be run as the partition tool.
    void disk(long long first_sectors, long long third_start) {
        root.write("/sbin/sfdisk", sfdisk_stand_in(first_sectors, third_start), 0755);
    }
    // The file where a refusal leaves its message for the user.
    std::string message() const { return root.read("/tmp/update.message"); }

    TempRoot root;
    UPDTCONTEXT ctx;
};

// Codes seen here: 10 for a patch build not newer than the system build, 12 for a different board,
// 8 and 9 for an over-long system or patch id, 13 for major version 1 on either side, 6 for an
// unusable system VERSION, and 7 for an unusable patch VERSION.
TEST_F(Analysis, RefusalsCarryTheirCodes) {
    struct Case {
        const char* what;
        std::function<void(Analysis&)> arrange;
        int code;
    };
    // 33 characters; both ids of this length are refused.
    const std::string long_id(33, 'x');
    const Case cases[] = {
        {"accepted", [](Analysis&) {}, 0},
        {"same build", [](Analysis& t) { t.patch_at(3, 500); }, 10},
        {"older build", [](Analysis& t) { t.patch_at(3, 499); }, 10},
        {"board differs only in case", [](Analysis& t) { t.patch_at(3, 600, "TESSARIN_IXP420_1HD"); }, 0},
        {"other board", [](Analysis& t) { t.patch_at(3, 600, "pelmora_ixp420_1hd"); }, 12},
        {"system id too long", [=](Analysis& t) { t.system_at(3, 500, long_id); }, 8},
        {"patch id too long", [=](Analysis& t) { t.patch_at(3, 600, long_id); }, 9},
        {"old major 1", [](Analysis& t) { t.system_at(1, 500); }, 13},
        {"new major 1", [](Analysis& t) { t.patch_at(1, 600); }, 13},
        {"system build 0", [](Analysis& t) { t.system_at(3, 0); }, 6},
        {"patch build 0", [](Analysis& t) { t.patch_at(3, 0); }, 7},
        {"empty patch VERSION", [](Analysis& t) { t.root.write("/volume1/upd@te/VERSION", ""); }, 7},
        {"no patch VERSION",
         [](Analysis& t) { std::filesystem::remove(t.root.path("/volume1/upd@te/VERSION")); }, 7},
        {"patch VERSION not owner-readable",
         [](Analysis& t) { std::filesystem::permissions(t.root.path("/volume1/upd@te/VERSION"),
                                                        std::filesystem::perms::owner_read,
                                                        std::filesystem::perm_options::remove); },
         7},
        {"no system VERSION", [](Analysis& t) { std::filesystem::remove(t.root.path("/etc.defaults/VERSION")); }, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Resets the context and rewrites the default files, so each row changes only what its
        // arrange step does.
        SetUp();
        c.arrange(*this);
        EXPECT_EQ(ErrUPDTIAnalyze_WholeSystem(ctx), c.code) << c.what;
    }
}

// The log names both the function and the full path of the file it could not use.
TEST_F(Analysis, EmptyPatchVersionIsNamedInTheLog) {
    root.write("/volume1/upd@te/VERSION", "");
    EXPECT_EQ(ErrUPDTIAnalyze_WholeSystem(ctx), 7);
    EXPECT_NE(root.syslog().find("ErrUPDTIAnalyze_WholeSystem(" ), std::string::npos);
    EXPECT_NE(root.syslog().find("the file [" + root.path("/volume1/upd@te/VERSION") + "]"), std::string::npos);
}

// The log line is built from major.minor.phase.build of each side, with a leading tab and a
// trailing newline.
TEST_F(Analysis, AcceptedPatchLogsTheUpgradeLine) {
    EXPECT_EQ(ErrUPDTIAnalyze_WholeSystem(ctx), 0) << root.syslog();
    EXPECT_NE(root.read("/var/log/vexaupdate.log").find("\tUpgrade from version 3.1.s.500 to version 3.1.s.600\n"),
              std::string::npos);
}

// Accepted when the extract size is at most the capacity in KB less 10240. For example, 2000000
// sectors give 1000000 KB, so 989760 passes and 989761 is refused with 16. LLONG_MAX is also
// refused, so a huge size does not wrap into a pass.
TEST_F(Analysis, RoomIsCapacityLessTenMegabytes) {
    // 2000000 sectors are 1000000 KB; the margin is 10240 KB.
    struct Case {
        long long first_sectors;
        long long third_start;
        long long extract;
        int code;
    };
    // The 273042-sector rows show a switch: with the third partition starting at 1333332 the room
    // is 530082 / 2 - 10240 KB. One sector earlier, only 273042 / 2 - 10240 KB is allowed.
    const Case cases[] = {
        {2000000, 0, 1000000 - 10240, 0},
        {2000000, 0, 1000000 - 10240 + 1, 16},
        // the small first partition counts as resized when the third starts late enough
        {273042, 1333332, 530082 / 2 - 10240, 0},
        {273042, 1333331, 530082 / 2 - 10240, 16},
        {273042, 1333331, 273042 / 2 - 10240, 0},
        {2000000, 0, LLONG_MAX, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "first_sectors " << c.first_sectors << ", third_start " << c.third_start
                                        << ", extract " << c.extract);
        SetUp();
        // Removed first so the check below sees only the message written for this row.
        std::filesystem::remove(root.path("/tmp/update.message"));
        disk(c.first_sectors, c.third_start);
        patch_at(3, 600, "tessarin_ixp420_1hd", std::to_string(c.extract));
        EXPECT_EQ(ErrUPDTIAnalyze_WholeSystem(ctx), c.code) << c.first_sectors << " " << c.extract;
        // Only refusals are expected to leave the message; accepted rows are not checked.
        if (c.code == 16) {
            EXPECT_EQ(message(),
                      "extramsg=\"System volume is insufficient to extract upgrade patch, please backup all files "
                      "and restore to factory default.\"\n");
        }
    }
}

// A tool that fails for every partition gives the same code as too little room, and the failed
// partition is logged.
TEST_F(Analysis, FailingPartitionToolCountsAsNoRoom) {
    root.write("/sbin/sfdisk", "#!/bin/sh\nexit 1\n", 0755);
    EXPECT_EQ(ErrUPDTIAnalyze_WholeSystem(ctx), 16);
    EXPECT_NE(root.syslog().find("RCPartitionConfigs(/dev/hda1) failed"), std::string::npos);
}

// Tabs and repeated spaces between fields are accepted. The return is the fourth field (4905),
// start is the second, and the id is read as hex, so "8e" gives 0x8e. The shorter line asked with
// a "/dev/hda" disk gives -1, and partition 0 gives -1.
TEST_F(Analysis, PartitionToolLineIsParsed) {
    root.write("/sbin/sfdisk", "#!/bin/sh\necho \"/dev/hda2\t4096  9000 4905 8e Linux LVM\"\n", 0755);
    unsigned long start = 0;
    int id = 0;
    EXPECT_EQ(RCPartitionConfigs(2, "hda", &start, &id), 4905);
    EXPECT_EQ(start, 4096u);
    EXPECT_EQ(id, 0x8e);
    root.write("/sbin/sfdisk", "#!/bin/sh\necho \"/dev/hda2 4096 9000 4905 8e\"\n", 0755);
    EXPECT_EQ(RCPartitionConfigs(2, "/dev/hda", &start, &id), -1);
    EXPECT_EQ(RCPartitionConfigs(0, "hda", &start, &id), -1);
}

// A system at build 261 with /writeable gets defaultfs="reiserfs" appended to its vexainfo.conf,
// after the lines already there. 4194304 free bytes on /writeable pass, while 2097151 are refused
// with 16.
TEST_F(Analysis, EarlyBoardGetsItsDefaultFileSystem) {
    system_at(3, 261);
    patch_at(3, 600);
    root.write("/writeable/.keep", "");
    root.write("/etc/vexainfo.conf", "hostname=\"dock\"\n");
    root.write("/sys/vexa/free_bytes", "/writeable 4194304\n");
    EXPECT_EQ(ErrUPDTIAnalyze_WholeSystem(ctx), 0);
    EXPECT_TRUE(ctx.migration.earlyBoard);
    EXPECT_EQ(root.read("/etc/vexainfo.conf"), "hostname=\"dock\"\ndefaultfs=\"reiserfs\"\n");

    // Second part: back to the defaults, keeping build 261 and /writeable, with too few free
    // bytes.
    SetUp();
    system_at(3, 261);
    root.write("/writeable/.keep", "");
    root.write("/sys/vexa/free_bytes", "/writeable 2097151\n");
    EXPECT_EQ(ErrUPDTIAnalyze_WholeSystem(ctx), 16);
}

// The flash buffer is off for an old build of 350 and on from 351.
TEST_F(Analysis, FlashBufferAndRecoveryFlagsFollowTheOldBuild) {
    system_at(3, 350);
    EXPECT_EQ(ErrUPDTIAnalyze_WholeSystem(ctx), 0);
    EXPECT_EQ(ctx.blUseFlashBuffer, 0);

    SetUp();
    system_at(3, 351);
    EXPECT_EQ(ErrUPDTIAnalyze_WholeSystem(ctx), 0);
    EXPECT_EQ(ctx.blUseFlashBuffer, 1);

    // With blBantam set, a board at build 284 and no /initrd, recovery is flagged.
    SetUp();
    ctx.blBantam = 1;
    system_at(3, 284, "tessarin_powerpc_q20r+_1hd");
    patch_at(3, 600, "tessarin_powerpc_q20r+_1hd");
    std::filesystem::remove_all(root.path("/initrd"));
    EXPECT_EQ(ErrUPDTIAnalyze_WholeSystem(ctx), 0);
    EXPECT_TRUE(ctx.migration.fisRecovery);
    EXPECT_FALSE(ctx.migration.upTo308);  // installer environment: no migration flags
}

// Each flag is checked at the highest build that sets it and at one build higher, where it must be
// clear. The migration flags are reset before each call, so only that call's result is seen.
TEST(MigrationFlags, EachFlagAtItsBound) {
    UPDTCONTEXT ctx;
    struct Case {
        const char* name;
        // A pointer to an int member of MigrationFlags, so one loop can check any flag through
        // ctx.migration.*flag.
        int MigrationFlags::*flag;
        int last_set;  // highest b that sets it
    };
    const Case cases[] = {
        {"107", &MigrationFlags::upTo107, 107},          {"210", &MigrationFlags::upTo210, 210},
        {"229", &MigrationFlags::upTo229, 229},          {"250", &MigrationFlags::upTo250, 250},
        {"251", &MigrationFlags::upTo251, 251},          {"308", &MigrationFlags::upTo308, 308},
        {"<660", &MigrationFlags::below660, 659},        {"620", &MigrationFlags::upTo620, 620},
        {"<484", &MigrationFlags::below484, 483},        {"537", &MigrationFlags::upTo537, 537},
        {"<548", &MigrationFlags::below548, 547},        {"552", &MigrationFlags::upTo552, 552},
        {"<556", &MigrationFlags::below556, 555},        {"681", &MigrationFlags::upTo681, 681},
        {"702", &MigrationFlags::upTo702, 702},          {"770", &MigrationFlags::upTo770, 770},
        {"770b", &MigrationFlags::upTo770Second, 770},   {"<776", &MigrationFlags::below776, 775},
        {"770n", &MigrationFlags::upTo770NetBackup, 770}, {"<808", &MigrationFlags::below808, 807},
        {"826", &MigrationFlags::upTo826, 826},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ctx.migration = {};
        UPDTSetMigrationFlags(ctx.migration, c.last_set);
        EXPECT_EQ(ctx.migration.*c.flag, 1) << c.name;
        ctx.migration = {};
        UPDTSetMigrationFlags(ctx.migration, c.last_set + 1);
        EXPECT_EQ(ctx.migration.*c.flag, 0) << c.name;
    }
    struct Mask {
        int b;
        int mask;
    };
    // pgsqlMask is 0 up to 400, 3 from 401 to 424, 2 from 425 to 481, and 0 again from 482.
    for (const Mask m : {Mask{400, 0}, Mask{401, 3}, Mask{424, 3}, Mask{425, 2}, Mask{481, 2}, Mask{482, 0}}) {
        SCOPED_TRACE(testing::Message() << "build " << m.b);
        ctx.migration = {};
        UPDTSetMigrationFlags(ctx.migration, m.b);
        EXPECT_EQ(ctx.migration.pgsqlMask, m.mask) << m.b;
    }
}

}  // namespace
