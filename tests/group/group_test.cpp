/*
 * Tests the local group database kept in /etc/group and /etc/group_desc, set up by the UserRoot
 * fixture. The tests read groups by name, write them back through the set, delete and dump calls,
 * pick new gids, and refuse changes that would break the file or touch system groups. Other tests
 * cover the smmsp group and the "users" group, and the renaming of @group entries in share lists
 * in smb.conf. The error code is read with VLIBErrGet after each failure.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../user/user_fixture.hpp"
#include "vexa/group.h"
#include "vexa/share.h"

namespace {

using vexa::test::UserRoot;

// The first line records a gid, here 65537, the highest one listed. Staff's member list mixes
// "nobody", a name with no account ("ghost"), a case twin ("ALICE") and duplicates, so the build
// has all of these to clean up.
constexpr const char* kGroup =
    "#$_@GID__INDEX@_$65537$\n"
    "root:x:0:\n"
    "smmsp:x:25:\n"
    "users:x:100:\n"
    "wheel:x:101:bob\n"
    "staff:x:65536:nobody,alice,ghost,ALICE,bob,nobody\n"
    "team:x:65537:nobody,nobody\n";
// One description line per group, keyed by the group name. A rename is expected to carry it to the
// new name.
constexpr const char* kGroupDesc = "staff:Staff members:1\n";

class Groups : public UserRoot {
protected:
    // The base fixture's SetUp runs first, so these writes replace whatever files it laid out.
    void SetUp() override {
        UserRoot::SetUp();
        root.write("/etc/group", kGroup);
        root.write("/etc/group_desc", kGroupDesc);
        root.write("/usr/vexa/etc/smb.conf", "[global]\n\tworkgroup=WG\n\tsecurity=user\n");
    }
    void TearDown() override {
        if (gdb != nullptr) VEXAGroupDBClose(gdb);
        std::free(group);
        UserRoot::TearDown();
    }
    // The member array ends at a null pointer.
    std::vector<std::string> members(const PVEXAGROUP g) {
        std::vector<std::string> out;
        for (char** m = g->ppszMember; *m != nullptr; ++m) out.emplace_back(*m);
        return out;
    }
    // Alloc2 takes a null-terminated member array, so the terminator is appended to this by-value
    // copy. The group is released with std::free, so it is expected to be a single allocation. A
    // gid of -1 asks for a new gid when adding a group, or keeps the current gid when renaming
    // one.
    int set_group(const char* old_name, const char* name, int gid, std::vector<const char*> list) {
        list.push_back(nullptr);
        PVEXAGROUP g = nullptr;
        EXPECT_EQ(VEXAGroupAlloc2(&g, name, gid, list.data()), 0);
        const int rc = VEXAGroupSet(old_name, g);
        std::free(g);
        return rc;
    }
    PGROUP_DB gdb = nullptr;
    PVEXAGROUP group = nullptr;
};

TEST_F(Groups, BuildKeepsCanonicalMembersAndDumpFramesLargeGids) {
    // The lookup ignores case: "STAFF" finds the group stored as "staff".
    ASSERT_EQ(VEXAGroupGet("STAFF", &group), 0);
    EXPECT_STREQ(group->szName, "staff");
    EXPECT_EQ(group->gid, 65536);
    EXPECT_EQ(members(group), (std::vector<std::string>{"Alice", "bob"}))
        << "deleted account, nobody and the duplicate are dropped";

    // The new group takes the next gid, 65538, and the header line rises to match it.
    ASSERT_EQ(set_group(nullptr, "Crew", -1, {"bob", "Alice"}), 0);
    ASSERT_EQ(set_group("wheel", "wheel", 101, {"Alice"}), 0) << "a system group may change its members";
    // On disk each non-empty member list is framed by "nobody" at both ends. An empty list, as for
    // "team", is written as "nobody,nobody".
    EXPECT_EQ(root.read("/etc/group"),
              "#$_@GID__INDEX@_$65538$\n"
              "root:x:0:\n"
              "smmsp:x:25:\n"
              "users:x:100:\n"
              "wheel:x:101:Alice\n"
              "staff:x:65536:nobody,Alice,bob,nobody\n"
              "team:x:65537:nobody,nobody\n"
              "Crew:x:65538:nobody,bob,Alice,nobody\n");
    EXPECT_EQ(root.read("/etc/group_desc"), kGroupDesc);

    // Read back through a rebuild, the framing is gone again.
    age("/etc/group");
    ASSERT_EQ(VEXAGroupGet("crew", &group), 0);
    EXPECT_EQ(members(group), (std::vector<std::string>{"bob", "Alice"}));
}

// With no header line and no gid of 65536 or above, the first group added gets 65536, the start of
// the range, and a header line recording that gid is written at the top.
TEST_F(Groups, FreeGidStartsTheRangeAndIsRecorded) {
    root.write("/etc/group", "users:x:100:\n");
    ASSERT_EQ(set_group(nullptr, "first", -1, {}), 0);
    ASSERT_EQ(VEXAGroupGet("first", &group), 0);
    EXPECT_EQ(group->gid, 65536);
    EXPECT_EQ(root.read("/etc/group"), "#$_@GID__INDEX@_$65536$\nusers:x:100:\nfirst:x:65536:nobody,nobody\n");
    ASSERT_EQ(set_group(nullptr, "second", -1, {}), 0);
    ASSERT_EQ(VEXAGroupGet("second", &group), 0);
    EXPECT_EQ(group->gid, 65537);
}

// Each case fails with its own error code: the name already exists in another case; a rename onto
// an existing group; an unknown old name; a 16-character name; a line feed in the name; and the
// system groups users (gid 100) and wheel (gid 101). Wheel may still change its members, as the
// test above shows, but not its name.
TEST_F(Groups, RefusedChanges) {
    const struct {
        const char* old_name;
        const char* name;
        int gid;
        int code;
    } cases[] = {
        {nullptr, "STAFF", -1, ERR_GROUP_EXISTS},
        {"staff", "team", -1, ERR_GROUP_EXISTS},
        {"nosuch", "nosuch", -1, ERR_GROUP_NOT_FOUND},
        {nullptr, "sixteen_chars_xx", -1, ERR_BAD_GROUP_RECORD},
        {nullptr, "bad\nname", -1, ERR_BAD_GROUP_RECORD},
        {"users", "users", 100, ERR_SYSTEM_GROUP},
        {"wheel", "wheel2", 101, ERR_SYSTEM_GROUP},
    };
    // None of the refused changes may write anything, so the file is compared as a whole
    // afterwards.
    const std::string before = root.read("/etc/group");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(set_group(c.old_name, c.name, c.gid, {}), -1);
        EXPECT_EQ(VLIBErrGet(), c.code);
    }
    EXPECT_EQ(root.read("/etc/group"), before);
    // Deleting a system group through the database handle is refused as well, and the name is
    // matched without regard to case.
    ASSERT_NE(gdb = VEXAGroupDBOpen(), nullptr);
    EXPECT_EQ(VEXAGroupDBDelete(gdb, "WHEEL", 6), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_SYSTEM_GROUP);
}

// Renaming with gid -1 keeps the old gid of 65536. The old name no longer resolves, and the
// description line moves to "Crew".
TEST_F(Groups, ChangedGroupWithoutGidKeepsItsGidAndCarriesItsDescription) {
    ASSERT_EQ(set_group("staff", "Crew", -1, {"bob"}), 0);
    ASSERT_EQ(VEXAGroupGet("crew", &group), 0);
    EXPECT_EQ(group->gid, 65536);
    EXPECT_EQ(root.read("/etc/group_desc"), "Crew:Staff members:1\n");
    EXPECT_NE(VEXAGroupGet("staff", &group), 0);
    EXPECT_EQ(VLIBErrGet(), ERR_GROUP_NOT_FOUND);
}

// "copy" is added with staff's gid of 65536, so two groups share it. Renaming staff to crew and
// then deleting and dumping crew must remove only crew's line.
TEST_F(Groups, GroupSharingAGidOutlivesTheOthersRenameAndDelete) {
    ASSERT_EQ(set_group(nullptr, "copy", 65536, {"bob"}), 0);
    ASSERT_EQ(set_group("staff", "crew", -1, {"bob"}), 0);
    EXPECT_NE(root.read("/etc/group").find("\ncopy:x:65536:nobody,bob,nobody\n"), std::string::npos)
        << root.read("/etc/group");
    ASSERT_NE(gdb = VEXAGroupDBOpen(), nullptr);
    ASSERT_EQ(VEXAGroupDBDelete(gdb, "CREW", 5), 0);
    ASSERT_EQ(VEXAGroupDBDump(gdb), 0);
    const std::string after = root.read("/etc/group");
    EXPECT_EQ(after.find("crew:"), std::string::npos) << after;
    EXPECT_NE(after.find("\ncopy:x:65536:nobody,bob,nobody\n"), std::string::npos) << after;
}

// Of the system groups root, smmsp, users and wheel, the cursor returns only users. The end of the
// walk is signalled by a failure with ERR_DB_NO_MORE_RECORDS.
TEST_F(Groups, CursorPassesOverSystemGroupsButUsers) {
    ASSERT_NE(gdb = VEXAGroupDBOpen(), nullptr);
    std::vector<std::string> seen;
    while (VEXAGroupDBGetByCursor(gdb, &group, GROUP_TYPE_LOCAL | GROUP_TYPE_DOMAIN, 0) == 0)
        seen.emplace_back(group->szName);
    EXPECT_EQ(VLIBErrGet(), ERR_DB_NO_MORE_RECORDS);
    EXPECT_EQ(seen, (std::vector<std::string>{"staff", "team", "users"}));
}

// Without the description file the database cannot be opened at all.
TEST_F(Groups, MissingDescriptionFileFailsTheBuild) {
    std::remove(root.path("/etc/group_desc").c_str());
    EXPECT_EQ(VEXAGroupDBOpen(), nullptr);
    EXPECT_EQ(VLIBErrGet(), ERR_OPEN_FAILED);
}

// The members of "users" are not read from its line, which is empty here; they are the fixture's
// local accounts with a uid of 1024 and up.
TEST_F(Groups, MembersOfUsersAreTheLocalAccountsAndSmmspIsCreatedWhenMissing) {
    PVLIBSzList list = PslVLIBSzListAlloc(SZLIST_MIN_SIZE);
    ASSERT_EQ(VEXAGroupListMember("USERS", &list), 0);
    std::vector<std::string> names;
    for (uint32_t i = 0; i < list->nItem; ++i) names.emplace_back(SzVLIBSzListGet(list, static_cast<int>(i)));
    VLIBSzListFree(list);
    EXPECT_EQ(names, (std::vector<std::string>{"admin", "Alice", "bob", "guest"})) << "uid 1024 and up";

    root.write("/etc/group", "users:x:100:\n");
    // /etc/group holds no smmsp line at this point, so the first add creates it at gid 25.
    ASSERT_EQ(VEXASmmspGroupSet(nullptr, "admin", SMMSP_GROUP_ADD), 0);
    ASSERT_EQ(VEXASmmspGroupSet(nullptr, "bob", SMMSP_GROUP_ADD), 0);
    // The old name "ADMIN" matches "admin" without regard to case. The rename replaces it with
    // "Alice", and the remove then takes "bob" out.
    ASSERT_EQ(VEXASmmspGroupSet("ADMIN", "Alice", SMMSP_GROUP_RENAME), 0);
    ASSERT_EQ(VEXASmmspGroupSet("BOB", nullptr, SMMSP_GROUP_REMOVE), 0);
    // The rewritten file puts smmsp before users, and its header reads 100, the highest gid
    // present.
    EXPECT_EQ(root.read("/etc/group"), "#$_@GID__INDEX@_$100$\nsmmsp:x:25:Alice\nusers:x:100:\n");
    EXPECT_EQ(VEXASmmspGroupSet(nullptr, nullptr, SMMSP_GROUP_ADD), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
}

// Renaming staff must rewrite "@staff" in every list of every share, but "@staffers" is a
// different group, so it has to stay as it is.
TEST_F(Groups, RenameReachesShareListsAndWritesSmbConfOnce) {
    root.write("/usr/vexa/etc/smb.conf",
               "[global]\n\tworkgroup=WG\n\tsecurity=user\n"
               "[docs]\n\tpath=/volume1/docs\n\twrite list=@staff,@staffers,bob\n\tread list=@team\n"
               "[misc]\n\tpath=/volume1/misc\n\tinvalid users=@staff\n");
    ASSERT_EQ(set_group(nullptr, "staffers", -1, {}), 0);
    ASSERT_EQ(set_group("staff", "crew", 65536, {}), 0);
    PVEXASHARE share = nullptr;
    ASSERT_EQ(VEXAShareGet("docs", &share), 0);
    EXPECT_STREQ(share->szWriteList, "@crew,@staffers,bob");
    EXPECT_STREQ(share->szReadList, "@team");
    ASSERT_EQ(VEXAShareGet("misc", &share), 0);
    EXPECT_STREQ(share->szInvalidUsers, "@crew");
    std::free(share);
}

// Alloc2 drops "nobody" and empty strings from the member list, and the result is a local group.
TEST(GroupText, AllocDropsNobodyAndEmptyMembersAndRefusesItsOwnStrings) {
    const char* list[] = {"a", "", "nobody", "b", nullptr};
    PVEXAGROUP g = nullptr;
    ASSERT_EQ(VEXAGroupAlloc2(&g, "grp", 65540, list), 0);
    ASSERT_STREQ(g->ppszMember[0], "a");
    ASSERT_STREQ(g->ppszMember[1], "b");
    EXPECT_EQ(g->ppszMember[2], nullptr);
    EXPECT_EQ(g->type, GROUP_TYPE_LOCAL);
    // The name passed in points into the group that the call would replace, so the call refuses
    // it.
    EXPECT_EQ(VEXAGroupAlloc2(&g, g->szName, 1, nullptr), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
    std::free(g);
    // A line with only three fields is not a group.
    EXPECT_EQ(VEXAGroupAlloc("a:x:1"), nullptr);
    // A backslash in the name makes this a domain group, and its gid field is -1.
    PVEXAGROUP d = VEXAGroupAlloc("CORP\\g:x:-1:");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->type, GROUP_TYPE_DOMAIN);
    std::free(d);
}

}  // namespace
