/*
 * Builds fake md arrays in a temporary root, as /dev/mdN plus the attributes the kernel writes
 * under /sys/block/mdN. It then checks what VEXARaidInfoGet, VEXARaidDiskListGet and
 * VEXARaidRebuildStatusGet make of them. Array and Member hold one array's values, with defaults
 * for a clean three-disk raid5. lay_out writes those values, and each test changes only the fields
 * it is about. Parameterised suites cover summary status, level codes, rebuild states and the
 * first-disk number, while other tests cover member states, refused arguments, failures, syslog
 * lines and the order of device requests the root records.
 */
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "temp_root.hpp"
#include "vexa/error.h"
#include "vexa/raid.h"

namespace {

// One member directory, dev-<name>, holding its state and slot files. The faulty and spare
// constants below write "none" as the slot.
struct Member {
    std::string name;  // "sda3"
    std::string state;
    std::string slot = "0";
};

// The defaults give a clean, idle raid5 of three disks. 2097152 sectors of 512 bytes and a
// component size of 1048576 KiB are both 1 GiB.
struct Array {
    std::string level = "raid5";
    int raid_disks = 3;
    std::vector<Member> members;
    std::string array_state = "clean";
    std::string sync_action = "idle";
    std::string sync_completed = "none";
    long long sectors = 2097152;
    long long component_kb = 1048576;
};

class RaidTest : public testing::Test {
protected:
    // Lays out /dev/mdN and its sysfs attributes as the kernel writes them.
    void lay_out(int md, const Array& array) {
        const std::string dev = "/dev/md" + std::to_string(md);
        const std::string sys = "/sys/block/md" + std::to_string(md);
        // The device node is an empty regular file; MissingDeviceFailsToOpen removes it to make
        // opening fail.
        root.write(dev, "");
        root.write(sys + "/size", std::to_string(array.sectors) + "\n");
        root.write(sys + "/md/level", array.level + "\n");
        root.write(sys + "/md/raid_disks", std::to_string(array.raid_disks) + "\n");
        root.write(sys + "/md/array_state", array.array_state + "\n");
        root.write(sys + "/md/sync_action", array.sync_action + "\n");
        root.write(sys + "/md/sync_completed", array.sync_completed + "\n");
        root.write(sys + "/md/component_size", std::to_string(array.component_kb) + "\n");
        // Only listed members get a directory, so leaving a member out of the list is how the
        // status cases build a degraded array.
        for (const Member& member : array.members) {
            root.write(sys + "/md/dev-" + member.name + "/state", member.state + "\n");
            root.write(sys + "/md/dev-" + member.name + "/slot", member.slot + "\n");
        }
    }

    vexa::test::TempRoot root;
};

Member in_sync(const std::string& name, int slot) { return {name, "in_sync", std::to_string(slot)}; }

TEST_F(RaidTest, RecordOfAHealthyArray) {
    Array array;
    array.members = {in_sync("sda3", 0), in_sync("sdb3", 1), in_sync("sdc3", 2)};
    lay_out(0, array);

    VEXARAIDINFO* info = nullptr;
    // 1 means a record was produced; stopped arrays give 0 and errors give -1, as later tests
    // show.
    ASSERT_EQ(VEXARaidInfoGet("/dev/md0", &info), 1);
    EXPECT_EQ(info->md_num, 0);
    EXPECT_STREQ(info->path, "/dev/md0");
    EXPECT_EQ(info->level, RAID_LEVEL_5);
    EXPECT_EQ(info->status, RAID_STATUS_NORMAL);
    EXPECT_EQ(info->rebuild_state, RAID_REBUILD_NONE);
    // device_size matches the size attribute read as 512-byte sectors, 2097152 * 512 = 1073741824.
    // array_size comes from component_size in KiB, 1048576 * 1024, which is the same 1 GiB here.
    EXPECT_EQ(info->device_size, 2097152ULL * 512);
    EXPECT_EQ(info->array_size, 1048576ULL * 1024);
    EXPECT_EQ(info->raid_disks, 3);
    // The list runs in reverse order of the member directories' names.
    std::vector<std::string> paths;
    for (const VEXARAIDDISK* disk = info->disks; disk; disk = disk->next) {
        paths.push_back(disk->dev_path);
        EXPECT_EQ(disk->state, RAID_DISK_IN_SYNC);
    }
    EXPECT_EQ(paths, (std::vector<std::string>{"/dev/sdc3", "/dev/sdb3", "/dev/sda3"}));
    // Follows the list's head, sdc3: the letter c counts as 2 from a.
    EXPECT_EQ(info->first_disk, 2);
    VEXARaidInfoFree(info);

    // The root records each request made on the device, and one query makes exactly these three,
    // in this order.
    EXPECT_EQ(root.read("/sys/vexa/requests.log"), "GET_ARRAY_INFO md0\nBLKGETSIZE64 md0\nGET_SYNC_STATUS md0\n");
}

struct StatusCase {
    const char* name;
    const char* level;
    int raid_disks;
    std::vector<Member> members;
    int status;
};

class RaidStatusTest : public RaidTest, public testing::WithParamInterface<StatusCase> {};

TEST_P(RaidStatusTest, SummaryStatus) {
    const StatusCase& c = GetParam();
    Array array;
    array.level = c.level;
    array.raid_disks = c.raid_disks;
    array.members = c.members;
    lay_out(2, array);

    VEXARAIDINFO* info = nullptr;
    ASSERT_EQ(VEXARaidInfoGet("/dev/md2", &info), 1);
    EXPECT_EQ(info->status, c.status);
    VEXARaidInfoFree(info);
}

// The last member in four shapes: faulty with no slot, in error while keeping slot 2, a spare with
// no slot, and a spare holding slot 2, which counts as recovering.
const Member kFaulty{"sdc3", "faulty", "none"};
const Member kError{"sdc3", "error", "2"};
const Member kSpare{"sdd3", "spare", "none"};
const Member kRecovering{"sdc3", "spare", "2"};

// A complete array, one with an extra spare, and a linear array all expect 1. Raid5 short one
// member (missing, faulty or recovering) expects 2, as do raid1 with one member left and raid6
// missing two. Raid5 short two, raid5 with a member in error, raid6 missing three, raid0 missing
// one and an array with no members expect 3.
INSTANTIATE_TEST_SUITE_P(
    Arrays, RaidStatusTest,
    testing::Values(
        StatusCase{"Raid5Complete", "raid5", 3, {in_sync("sda3", 0), in_sync("sdb3", 1), in_sync("sdc3", 2)}, 1},
        StatusCase{"Raid5OneMissing", "raid5", 3, {in_sync("sda3", 0), in_sync("sdb3", 1)}, 2},
        StatusCase{"Raid5TwoMissing", "raid5", 3, {in_sync("sda3", 0)}, 3},
        StatusCase{"Raid5FaultyMember", "raid5", 3, {in_sync("sda3", 0), in_sync("sdb3", 1), kFaulty}, 2},
        StatusCase{"Raid5FaultyAndMissing", "raid5", 3, {in_sync("sda3", 0), kFaulty}, 3},
        StatusCase{"Raid5MemberInError", "raid5", 3, {in_sync("sda3", 0), in_sync("sdb3", 1), kError}, 3},
        StatusCase{"Raid5Recovering", "raid5", 3, {in_sync("sda3", 0), in_sync("sdb3", 1), kRecovering}, 2},
        StatusCase{"Raid5WithHotSpare", "raid5", 3,
                   {in_sync("sda3", 0), in_sync("sdb3", 1), in_sync("sdc3", 2), kSpare}, 1},
        StatusCase{"Raid1Degraded", "raid1", 2, {in_sync("sda3", 0)}, 2},
        StatusCase{"Raid1OneOfFour", "raid1", 4, {in_sync("sda3", 0)}, 2},
        StatusCase{"Raid6TwoMissing", "raid6", 4, {in_sync("sda3", 0), in_sync("sdb3", 1)}, 2},
        StatusCase{"Raid6ThreeMissing", "raid6", 4, {in_sync("sda3", 0)}, 3},
        StatusCase{"Raid0OneMissing", "raid0", 2, {in_sync("sda3", 0)}, 3},
        StatusCase{"Linear", "linear", 2, {in_sync("sda3", 0), in_sync("sdb3", 1)}, 1},
        StatusCase{"NoMembers", "raid1", 2, {}, 3}),
    [](const testing::TestParamInfo<StatusCase>& param) { return param.param.name; });

TEST_F(RaidTest, MemberStates) {
    Array array;
    // A state holding both faulty and in_sync counts as faulty. "blocked" with slot 3 counts as in
    // sync, and a spare without a slot counts as a spare.
    array.members = {in_sync("sda3", 0), {"sdb3", "faulty,in_sync", "1"}, kError, kSpare, {"sde3", "blocked", "3"}};
    lay_out(0, array);
    // md1 gets only a spare holding slot 2, which must be reported as recovering.
    array.members = {kRecovering};
    lay_out(1, array);

    struct Expected {
        const char* path;
        int state;
    };
    // The expected order runs from sde3 down to sda3, the reverse of the member names.
    const std::vector<Expected> md0 = {{"/dev/sde3", RAID_DISK_IN_SYNC},
                                       {"/dev/sdd3", RAID_DISK_SPARE},
                                       {"/dev/sdc3", RAID_DISK_ERROR},
                                       {"/dev/sdb3", RAID_DISK_FAULTY},
                                       {"/dev/sda3", RAID_DISK_IN_SYNC}};
    VEXARAIDDISK* list = nullptr;
    ASSERT_EQ(VEXARaidDiskListGet("/dev/md0", &list), 0);
    size_t i = 0;
    for (const VEXARAIDDISK* disk = list; disk; disk = disk->next, ++i) {
        ASSERT_LT(i, md0.size());
        EXPECT_STREQ(disk->dev_path, md0[i].path);
        EXPECT_EQ(disk->state, md0[i].state) << md0[i].path;
    }
    EXPECT_EQ(i, md0.size());
    VEXARaidDiskListFree(list);

    ASSERT_EQ(VEXARaidDiskListGet("/dev/md1", &list), 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->state, RAID_DISK_RECOVERING);
    VEXARaidDiskListFree(list);
}

TEST_F(RaidTest, ArrayWithoutMemberDirectoriesHasAnEmptyList) {
    lay_out(3, Array{});
    // list starts non-null, at its own address, so the test proves the call writes nullptr rather
    // than leaving the pointer untouched.
    VEXARAIDDISK* list = reinterpret_cast<VEXARAIDDISK*>(&list);
    EXPECT_EQ(VEXARaidDiskListGet("/dev/md3", &list), 0);
    EXPECT_EQ(list, nullptr);
}

TEST_F(RaidTest, UnreadableMemberFailsTheWholeList) {
    Array array;
    array.members = {in_sync("sda3", 0), in_sync("sdb3", 1)};
    lay_out(0, array);
    // Without one member's state file, the whole call fails instead of returning a shorter list,
    // and no partial list is handed back.
    std::filesystem::remove(root.path("/sys/block/md0/md/dev-sdb3/state"));

    VEXARAIDDISK* list = nullptr;
    EXPECT_EQ(VEXARaidDiskListGet("/dev/md0", &list), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_OPEN_FAILED);
    EXPECT_EQ(list, nullptr);

    VEXARAIDINFO* info = nullptr;
    // The info query builds on the disk list, so it fails the same way and logs the list failure
    // together with its error code.
    EXPECT_EQ(VEXARaidInfoGet("/dev/md0", &info), -1);
    EXPECT_EQ(info, nullptr);
    EXPECT_NE(root.syslog().find("raid_info_get:"), std::string::npos);
    EXPECT_NE(root.syslog().find(" Failed to get disk list for /dev/md0, errno=0X900\n"), std::string::npos);

    // A spare whose slot cannot be read, and a state file with nothing in it.
    root.write("/sys/block/md0/md/dev-sdb3/state", "spare\n");
    // A spare's slot is read, since the slot tells a spare from a recovering member, so a missing
    // slot file fails the open as well.
    std::filesystem::remove(root.path("/sys/block/md0/md/dev-sdb3/slot"));
    EXPECT_EQ(VEXARaidDiskListGet("/dev/md0", &list), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_OPEN_FAILED);
    // An empty state file opens but yields nothing, so it is reported as ERR_READ_FAILED rather
    // than ERR_OPEN_FAILED.
    root.write("/sys/block/md0/md/dev-sdb3/state", "");
    EXPECT_EQ(VEXARaidDiskListGet("/dev/md0", &list), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_READ_FAILED);
}

struct LevelCase {
    const char* level;
    int code;
};

class RaidLevelTest : public RaidTest, public testing::WithParamInterface<LevelCase> {};

TEST_P(RaidLevelTest, LevelCode) {
    Array array;
    array.level = GetParam().level;
    // One member and raid_disks 1 make every level complete, raid0 included, so the call returns
    // 1.
    array.raid_disks = 1;
    array.members = {in_sync("sda3", 0)};
    lay_out(0, array);
    VEXARAIDINFO* info = nullptr;
    ASSERT_EQ(VEXARaidInfoGet("/dev/md0", &info), 1);
    EXPECT_EQ(info->level, GetParam().code);
    VEXARaidInfoFree(info);
}

// Only raid0, raid1, raid5, raid6 and linear get codes of their own; raid10 and raid4 both map to
// RAID_LEVEL_OTHER.
INSTANTIATE_TEST_SUITE_P(Levels, RaidLevelTest,
                         testing::Values(LevelCase{"raid0", RAID_LEVEL_0}, LevelCase{"raid1", RAID_LEVEL_1},
                                         LevelCase{"raid5", RAID_LEVEL_5}, LevelCase{"raid6", RAID_LEVEL_6},
                                         LevelCase{"linear", RAID_LEVEL_LINEAR}, LevelCase{"raid10", RAID_LEVEL_OTHER},
                                         LevelCase{"raid4", RAID_LEVEL_OTHER}),
                         [](const testing::TestParamInfo<LevelCase>& param) { return std::string(param.param.level); });

TEST_F(RaidTest, UnsupportedLevelIsLogged) {
    Array array;
    array.level = "raid10";
    array.members = {in_sync("sda3", 0)};
    lay_out(0, array);
    VEXARAIDINFO* info = nullptr;
    ASSERT_EQ(VEXARaidInfoGet("/dev/md0", &info), 1);
    VEXARaidInfoFree(info);
    // A record is still produced, and the log names the level by its number, 10, not by the text
    // raid10.
    EXPECT_NE(root.syslog().find("7 raid_info_get:"), std::string::npos);
    EXPECT_NE(root.syslog().find(" Not supported RAID level: 10\n"), std::string::npos);
}

TEST_F(RaidTest, StoppedArrayGivesNoRecord) {
    for (const char* state : {"clear", "inactive"}) {
        Array array;
        array.array_state = state;
        array.members = {in_sync("sda3", 0)};
        lay_out(0, array);
        VEXARAIDINFO* info = nullptr;
        // Cleared first, so ERR_NO_SUCH_DEVICE below comes from this call.
        VLIBErrSetCode(0);
        // A clear or inactive array is no error: the call returns 0 and gives no record, yet it
        // still sets ERR_NO_SUCH_DEVICE.
        EXPECT_EQ(VEXARaidInfoGet("/dev/md0", &info), 0) << state;
        EXPECT_EQ(info, nullptr);
        EXPECT_EQ(VLIBErrGet(), ERR_NO_SUCH_DEVICE);
    }
    // An md device the kernel has no array for at all.
    root.write("/dev/md7", "");
    VEXARAIDINFO* info = nullptr;
    EXPECT_EQ(VEXARaidInfoGet("/dev/md7", &info), 0);
    EXPECT_EQ(info, nullptr);
}

TEST_F(RaidTest, RefusedArguments) {
    lay_out(0, Array{});
    VEXARAIDINFO* info = nullptr;
    VEXARAIDDISK* list = nullptr;
    // Only /dev/md followed by digits is accepted. These rows cover another prefix, a missing
    // number, a non-digit, a partition suffix, a negative number, a relative path, a space and the
    // empty string.
    for (const char* path : {"/dev/sda", "/dev/md", "/dev/mdx", "/dev/md0p1", "/dev/md-1", "md0", "/dev/md 0", ""}) {
        EXPECT_EQ(VEXARaidInfoGet(path, &info), -1) << path;
        EXPECT_EQ(VLIBErrGet(), ERR_BAD_MD_PATH) << path;
        EXPECT_EQ(VEXARaidDiskListGet(path, &list), -1) << path;
        EXPECT_EQ(VLIBErrGet(), ERR_BAD_MD_PATH) << path;
    }
    EXPECT_NE(root.syslog().find(" invalide path /dev/sda, errno="), std::string::npos);

    // Null inputs are told apart from bad paths by ERR_BAD_PARAMETERS, for the path, the output
    // pointers, VEXARaidDecideStatus and the rebuild-state pointer.
    EXPECT_EQ(VEXARaidInfoGet(nullptr, &info), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
    EXPECT_EQ(VEXARaidInfoGet("/dev/md0", nullptr), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
    EXPECT_EQ(VEXARaidDiskListGet("/dev/md0", nullptr), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
    int status = 0;
    EXPECT_EQ(VEXARaidDecideStatus(nullptr, nullptr, &status), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
    int progress[2];
    EXPECT_EQ(VEXARaidRebuildStatusGet(0, nullptr, progress), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
}

TEST_F(RaidTest, MissingDeviceFailsToOpen) {
    lay_out(0, Array{});
    std::filesystem::remove(root.path("/dev/md0"));
    VEXARAIDINFO* info = nullptr;
    EXPECT_EQ(VEXARaidInfoGet("/dev/md0", &info), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_OPEN_FAILED);
    EXPECT_NE(root.syslog().find(" Failed to open /dev/md0, errno="), std::string::npos);
}

// A root without the members' size stands for a mirror of the array's size.
TEST_F(RaidTest, ArraySizeWithoutComponentSize) {
    Array array;
    array.level = "raid1";
    array.raid_disks = 2;
    array.members = {in_sync("sda1", 0), in_sync("sdb1", 1)};
    lay_out(0, array);
    // With component_size gone, array_size falls back to the array's own size, 2097152 * 512
    // bytes, which equals device_size.
    std::filesystem::remove(root.path("/sys/block/md0/md/component_size"));
    VEXARAIDINFO* info = nullptr;
    ASSERT_EQ(VEXARaidInfoGet("/dev/md0", &info), 1);
    EXPECT_EQ(info->array_size, 2097152ULL * 512);
    EXPECT_EQ(info->device_size, 2097152ULL * 512);
    VEXARaidInfoFree(info);
}

TEST_F(RaidTest, MissingSizeFailsTheQuery) {
    Array array;
    array.members = {in_sync("sda3", 0)};
    lay_out(0, array);
    // Without the size attribute the size request fails. The call returns -1 with
    // ERR_NO_SUCH_DEVICE and logs the ioctl failure with that code.
    std::filesystem::remove(root.path("/sys/block/md0/size"));
    VEXARAIDINFO* info = nullptr;
    EXPECT_EQ(VEXARaidInfoGet("/dev/md0", &info), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_NO_SUCH_DEVICE);
    EXPECT_NE(root.syslog().find(" Failed to ioctl for raid size, errno=0X600\n"), std::string::npos);
}

// progress holds the two numbers expected from sync_completed, and they are compared only when
// state is RAID_REBUILD_PROGRESS.
struct RebuildCase {
    const char* name;
    const char* action;
    const char* completed;
    int state;
    int progress[2];
};

class RaidRebuildTest : public RaidTest, public testing::WithParamInterface<RebuildCase> {};

TEST_P(RaidRebuildTest, RebuildState) {
    const RebuildCase& c = GetParam();
    Array array;
    array.sync_action = c.action;
    array.sync_completed = c.completed;
    array.members = {in_sync("sda3", 0), in_sync("sdb3", 1), kRecovering};
    lay_out(0, array);

    const int fd = open(root.path("/dev/md0").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    int state = -1;
    int progress[2] = {-1, -1};
    EXPECT_EQ(VEXARaidRebuildStatusGet(fd, &state, progress), 0);
    close(fd);
    EXPECT_EQ(state, c.state);
    if (c.state == RAID_REBUILD_PROGRESS) {
        EXPECT_EQ(progress[0], c.progress[0]);
        EXPECT_EQ(progress[1], c.progress[1]);
    }

    VEXARAIDINFO* info = nullptr;
    ASSERT_EQ(VEXARaidInfoGet("/dev/md0", &info), 1);
    EXPECT_EQ(info->rebuild_state, c.state);
    VEXARaidInfoFree(info);
}

// idle and frozen mean no rebuild, and recover with "123 / 456" gives 123 of 456. resync with
// "none" or "delayed" is a rebuild without numbers. In LargeDisks both counts are divided by 8:
// 4294967296 / 8 = 536870912 and 8589934592 / 8 = 1073741824, which keeps the ratio and fits an
// int.
INSTANTIATE_TEST_SUITE_P(
    SyncStates, RaidRebuildTest,
    testing::Values(RebuildCase{"Idle", "idle", "none", RAID_REBUILD_NONE, {0, 0}},
                    RebuildCase{"Frozen", "frozen", "none", RAID_REBUILD_NONE, {0, 0}},
                    RebuildCase{"RecoverWithProgress", "recover", "123 / 456", RAID_REBUILD_PROGRESS, {123, 456}},
                    RebuildCase{"ResyncWithoutProgress", "resync", "none", RAID_REBUILD_NO_PROGRESS, {0, 0}},
                    RebuildCase{"ResyncDelayed", "resync", "delayed", RAID_REBUILD_NO_PROGRESS, {0, 0}},
                    // Sectors of large disks are scaled together into the driver's words.
                    RebuildCase{"LargeDisks", "recover", "4294967296 / 8589934592", RAID_REBUILD_PROGRESS,
                                {536870912, 1073741824}}),
    [](const testing::TestParamInfo<RebuildCase>& param) { return param.param.name; });

TEST_F(RaidTest, RebuildStatusOfStoppedArrayOrBadDescriptor) {
    Array array;
    array.array_state = "inactive";
    lay_out(0, array);
    const int fd = open(root.path("/dev/md0").c_str(), O_RDONLY);
    int state = -1;
    int progress[2];
    // Unlike VEXARaidInfoGet, which returns 0 for an inactive array, this call returns -1.
    EXPECT_EQ(VEXARaidRebuildStatusGet(fd, &state, progress), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_NO_SUCH_DEVICE);
    close(fd);

    // A descriptor of -1 makes the device request fail, which is reported as ERR_OPERATION_FAILED.
    EXPECT_EQ(VEXARaidRebuildStatusGet(-1, &state, progress), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_OPERATION_FAILED);
}

struct FirstDiskCase {
    const char* name;
    std::vector<std::string> members;
    int first_disk;
};

class RaidFirstDiskTest : public RaidTest, public testing::WithParamInterface<FirstDiskCase> {};

TEST_P(RaidFirstDiskTest, FirstDisk) {
    Array array;
    array.level = "raid1";
    array.raid_disks = 2;
    for (const std::string& name : GetParam().members) array.members.push_back(in_sync(name, 0));
    lay_out(0, array);
    VEXARAIDINFO* info = nullptr;
    ASSERT_EQ(VEXARaidInfoGet("/dev/md0", &info), 1);
    // The head's letter counts from a when its name is sd, one letter and one digit: sda1 gives 0
    // and sdd5 gives 3. sdb, sdb12, hda3 or no members give -1.
    EXPECT_EQ(info->first_disk, GetParam().first_disk);
    VEXARaidInfoFree(info);
}

// The list's head is the last member directory by name.
INSTANTIATE_TEST_SUITE_P(Members, RaidFirstDiskTest,
                         testing::Values(FirstDiskCase{"FirstPartition", {"sda1"}, 0},
                                         FirstDiskCase{"LastMemberByName", {"sda5", "sdd5"}, 3},
                                         FirstDiskCase{"WholeDisk", {"sdb"}, -1},
                                         FirstDiskCase{"TwoDigitPartition", {"sdb12"}, -1},
                                         FirstDiskCase{"NotScsi", {"hda3"}, -1}, FirstDiskCase{"NoMembers", {}, -1}),
                         [](const testing::TestParamInfo<FirstDiskCase>& param) { return param.param.name; });

}  // namespace
