/*
 * Checks how the library reads backup set files: counting section headers, parsing the attributes
 * of network and local sets along with the defaults of absent keys, the error codes and log lines
 * of failed reads, filling records from a hash, and freeing lists. Each test writes a file into
 * the fixture's temporary root and reads it back through nets() or locals(). These copy the
 * records into values that compare as wholes. Logged text comes from the root's syslog capture, so
 * several tests also check what was logged and what was kept out of the log.
 */
#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bkpset_fixture.hpp"
#include "vexa/hash.h"
#include "vexa/syslog.h"

namespace {

using vexa::test::BkpsetTest;
using vexa::test::kLocalConf;
using vexa::test::kNetConf;
using vexa::test::Local;
using vexa::test::Net;

TEST_F(BkpsetTest, SectionCountCountsHeaderLines) {
    struct Row {
        const char* name;
        const char* content;  // null: no file
        int count;
    };
    // Trailing spaces, a tab and a carriage return after "]" still leave a header, and the last
    // line needs no line feed. "[]" counts as a header. "[a] b" does not, because text follows the
    // bracket, and a bracket that does not open the line does not make a header either.
    const Row rows[] = {
        {"no file", nullptr, 0},
        {"empty file", "", 0},
        {"entries only", "a=1\nb=2\n", 0},
        {"two sets", "[one]\n\tssh=\"1\"\n[two]\n", 2},
        {"white space after the bracket, no line feed", "[one]  \t\r\n[two]", 2},
        {"empty name is a header", "[]\n", 1},
        {"not headers", "[open\n x[a]\n[a] b\n[\n", 0},
        {"same name twice", "[a]\n[a]\n", 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The file is removed before every row, so the "no file" row does not see a file left by
        // an earlier row.
        std::filesystem::remove(root.path(kNetConf));
        if (row.content) root.write(kNetConf, row.content);
        EXPECT_EQ(VEXABackupConfSectionCount(kNetConf), row.count);
    }
}

TEST_F(BkpsetTest, SectionCountFailsOnFilesItCannotRead) {
    EXPECT_EQ(VEXABackupConfSectionCount(nullptr), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
    root.write("/etc/plain", "x");
    // A path through a regular file cannot be opened at all, giving ERR_OPEN_FAILED; a directory
    // can be opened but not read, giving ERR_READ_FAILED.
    EXPECT_EQ(VEXABackupConfSectionCount("/etc/plain/vexanetbkp.conf"), -1) << "exists as no file can";
    EXPECT_EQ(VLIBErrGet(), ERR_OPEN_FAILED);
    std::filesystem::create_directories(root.path("/etc/dir.conf"));
    EXPECT_EQ(VEXABackupConfSectionCount("/etc/dir.conf"), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_READ_FAILED);
}

// Every attribute of a network set, written the ways a hand or an older
// firmware writes them, and the defaults of absent keys.
TEST_F(BkpsetTest, ReadsEveryNetworkSetAttribute) {
    // In this file, keys before the first header are ignored, spaces around "=" and a value
    // without quotes are accepted, and "-" reads as 0. "12abc" reads as its leading digits, a
    // repeated key keeps its last value, and a line without "=" is passed over. Out-of-range
    // numbers clamp to INT_MAX and INT_MIN. A name of BKPSET_NAME_MAX bytes is kept, but a longer
    // name and an empty name drop the whole section. "[a]b] " names the set "a]b".
    root.write(kNetConf,
               "# lines before the first set belong to none\n"
               "ssh=\"7\"\n"
               "[full]\n"
               "\tbkp_server=\"backup host\"\n"
               "\tbkp_ip=\"10.0.0.2\"\n"
               "\tbkp_auth_user=\"rsync\"\n"
               "\tserver_pass=\"pa=ss \"\n"
               "\tlast_bkp_time=\"2009/01/02 03:04\"\n"
               "\tbkp_module=\"NetBackup\"\n"
               "\tserver_pass2=\"\"\n"
               "\tbkp_shares=\"public,photo\"\n"
               "\tbkp_apps=\"pgsql\"\n"
               "  last_bkp_status = 3\n"
               "\tssh=\"1\"\n"
               "\tserver_type=\"0\"\n"
               "\tblockbkp=\"-\"\n"
               "\tincrbkp=\"12abc\"\n"
               "\n"
               "\tbkp_module=\"later wins\"\n"
               "\tno equals sign\n"
               "[defaults]\n"
               "[]\n"
               "\tssh=\"1\"\n"
               "[" + std::string(BKPSET_NAME_MAX + 1, 'n') + "]\n"
               "\tssh=\"1\"\n"
               "[" + std::string(BKPSET_NAME_MAX, 'm') + "]\r\n"
               "\tssh=\"99999999999\"\n"
               "\tincrbkp=\"-99999999999\"\n"
               "[a]b] \n"
               "\tbkp_ip=\"x\"");
    // The quoted server_pass keeps its "=" and its trailing space, and the empty server_pass2
    // reads as an empty string.
    Net full{"full", 3, 1, 0, 12, 0, "backup host", "10.0.0.2", "rsync", "pa=ss ", "2009/01/02 03:04", "later wins", "",
             "public,photo", "pgsql"};
    Net longest{std::string(BKPSET_NAME_MAX, 'm')};
    longest.ssh = INT_MAX;
    longest.incrBkp = INT_MIN;
    Net odd{"a]b"};
    odd.ip = "x";
    // Sets come back in file order, each valid header giving one set even when it has no keys.
    EXPECT_EQ(nets(), (std::vector<Net>{full, Net{"defaults"}, longest, odd}));
    // The sets without a usable name were passed over, and said so.
    EXPECT_NE(log().find("Failed to parse section name[[nnn"), std::string::npos);
}

// A dest_type value matches a known name only when it is exactly equal: different case, a trailing
// space, an empty value and an absent key all read as LOCALBKP_DEST_NONE.
TEST_F(BkpsetTest, ReadsTheDestinationTypeOfLocalSetsExactly) {
    struct Row {
        const char* line;  // null: no key
        int type;
    };
    const Row rows[] = {
        {"internal", LOCALBKP_DEST_INTERNAL}, {"usb", LOCALBKP_DEST_USB},       {"esata", LOCALBKP_DEST_ESATA},
        {"usbbkp", LOCALBKP_DEST_USBBKP},     {"esatabkp", LOCALBKP_DEST_ESATABKP}, {"USB", LOCALBKP_DEST_NONE},
        {"usb ", LOCALBKP_DEST_NONE},         {"", LOCALBKP_DEST_NONE},         {nullptr, LOCALBKP_DEST_NONE},
    };
    std::string content;
    std::vector<Local> expected;
    for (const Row& row : rows) {
        // The names set0, set1 and so on come from the count so far, one set for each row.
        const std::string name = "set" + std::to_string(expected.size());
        content += "[" + name + "]\n";
        if (row.line) content += std::string("\tdest_type=\"") + row.line + "\"\n";
        content += "\tdest_id=\"id-" + name + "\"\n\tdest_share=\"usbbackup\"\n\tbkp_shares=\"a,b\"\n"
                   "\tbkp_apps=\"x\"\n\tlast_bkp_time=\"t\"\n\tlast_bkp_result=\"ok\"\n\tincrbkp=\"1\"\n";
        // Every field except destType is the same in each row, so a wrong type is the only way a
        // row can differ.
        expected.push_back({name, row.type, 1, "id-" + name, "usbbackup", "a,b", "x", "t", "ok"});
    }
    root.write(kLocalConf, content);
    EXPECT_EQ(locals(), expected);
}

TEST_F(BkpsetTest, NoFileOrNoNamedSetIsNoList) {
    struct Row {
        const char* name;
        const char* content;  // null: no file
    };
    // "[]" is a header to VEXABackupConfSectionCount but yields no set, so a file holding only
    // that section still reads as no list.
    const Row rows[] = {{"no file", nullptr}, {"no section", "ssh=1\n"}, {"only an empty name", "[]\na=1\n"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove(root.path(kNetConf));
        if (row.content) root.write(kNetConf, row.content);
        EXPECT_EQ(nets(), std::vector<Net>{});
    }
}

TEST_F(BkpsetTest, ReadFailuresReturnNoList) {
    // A null list pointer is refused before the file is touched.
    EXPECT_EQ(VEXABackupConfGetAll(nullptr, BACKUP_TYPE_NETBKP), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);

    std::filesystem::create_directories(root.path(kNetConf));
    // list starts as a non-null stale pointer, to show that a failed read sets it back to null.
    PNETBKP_CONF stale[1] = {};
    PNETBKP_CONF* list = stale;
    EXPECT_EQ(VEXABackupConfGetAll(&list, BACKUP_TYPE_NETBKP), -1);
    EXPECT_EQ(list, nullptr);
    // The count failure is logged together with its error code.
    EXPECT_NE(log().find("VEXABackupConfSectionCount() failed!! errno=[0x0A00]"), std::string::npos);
}

// A line that is no attribute may be the rest of a password an older firmware
// split over two lines: it is passed over without being logged.
TEST_F(BkpsetTest, LinesThatAreNoAttributeArePassedOverUnshown) {
    // server_pass keeps its lone opening quote, because no closing quote follows on that line. The
    // line after it has no "=", the next has an empty key, and "bad\rkey" matches no attribute, so
    // each of them is passed over.
    root.write(kNetConf,
               "[net]\n"
               "\tserver_pass=\"first half\n"
               "second half-Zq9\"\n"
               "\t=\"value-Zq9\"\n"
               "\tbad\rkey=\"x\"\n"
               "\tssh=\"1\"\n");
    Net net{"net"};
    net.pass = "\"first half";
    net.ssh = 1;
    EXPECT_EQ(nets(), std::vector<Net>{net});
    // The marker Zq9 appears only in the skipped lines, so finding it in the log would mean a
    // secret was logged.
    const std::string text = log();
    EXPECT_NE(text.find("VLIBStrSepPair ["), std::string::npos);
    EXPECT_EQ(text.find("Zq9"), std::string::npos) << text;

    // Local sets hold no secret: their lines are shown, control bytes escaped.
    root.write(kLocalConf, "[local]\n\tstray\x01line\n");
    EXPECT_EQ(locals(), std::vector<Local>{Local{"local"}});
    EXPECT_NE(log().find("VLIBStrSepPair [stray\\x01line] failed!!"), std::string::npos);
}

TEST(BkpsetAlloc, FillsRecordsFromAHashAndRefusesMissingArguments) {
    PVLIBSzHash hash = VLIBSzHashAlloc(1024);
    ASSERT_NE(hash, nullptr);
    // With an empty hash, every field takes its default, so the record equals Net{"set"}.
    PNETBKP_CONF net = VEXANetBkpConfAlloc("set", hash);
    ASSERT_NE(net, nullptr);
    EXPECT_EQ(vexa::test::value(*net), Net{"set"});
    VEXANetBkpConfFree(net);

    ASSERT_GE(VLIBSzHashSetValue(&hash, "dest_type", "esata"), 0);
    ASSERT_GE(VLIBSzHashSetValue(&hash, "dest_id", "disk-1"), 0);
    PLOCALBKP_CONF local = VEXALocalBkpConfAlloc("local", hash);
    ASSERT_NE(local, nullptr);
    Local expected{"local", LOCALBKP_DEST_ESATA};
    expected.destId = "disk-1";
    EXPECT_EQ(vexa::test::value(*local), expected);
    VEXALocalBkpConfFree(local);

    struct Row {
        const char* name;
        const VLIBSzHash* hash;
    };
    // The rows read hash after the VLIBSzHashSetValue calls, which take it by address. A null
    // name, an empty name and a null hash are each refused by both allocators with
    // ERR_BAD_PARAMETERS.
    for (const Row& row : {Row{nullptr, hash}, Row{"", hash}, Row{"set", nullptr}}) {
        SCOPED_TRACE(row.name ? row.name : "(null)");
        EXPECT_EQ(VEXANetBkpConfAlloc(row.name, row.hash), nullptr);
        EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
        EXPECT_EQ(VEXALocalBkpConfAlloc(row.name, row.hash), nullptr);
        EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
    }
    VLIBSzHashFree(hash);
}

TEST_F(BkpsetTest, FreeAllOfAnUnknownTypeFreesNothing) {
    root.write(kNetConf, "[a]\n[b]\n");
    PNETBKP_CONF* list = nullptr;
    ASSERT_EQ(VEXABackupConfGetAll(&list, BACKUP_TYPE_NETBKP), 2);
    // Type 2 is neither known kind: the call logs and frees nothing, which is why list[1] can
    // still be read on the next lines.
    VEXABackupConfFreeAll(list, 2, 2);
    EXPECT_NE(log().find("Failed to free backup conf struct due to bad backup type [2]!"), std::string::npos);
    EXPECT_STREQ(list[1]->szName, "b") << "still there";
    // A zero count and a null list are both passed over, so the last call frees the list exactly
    // once.
    VEXABackupConfFreeAll(list, 0, BACKUP_TYPE_NETBKP);
    VEXABackupConfFreeAll(nullptr, 2, BACKUP_TYPE_NETBKP);
    VEXABackupConfFreeAll(list, 2, BACKUP_TYPE_NETBKP);
}

}  // namespace
