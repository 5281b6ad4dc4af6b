/*
 * Checks how the library writes backup sets: values that must read back unchanged, replacing,
 * renaming or appending a set in an existing file, refusing values that could split a line, the
 * owner and mode of the two files, and keeping passwords out of the log. Each write goes through
 * the fixture's set(), which builds a record pointing into a value and passes it with an old name
 * to VEXANetBkpConfSetOne or VEXALocalBkpConfSetOne. Reads go back through nets() and locals(), so
 * a round trip compares whole values. A refused write must return -1 with ERR_BAD_PARAMETERS and
 * leave the file bytes as they were.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bkpset_fixture.hpp"
#include "vexa/hash.h"
#include "vexa/section.h"

namespace {

using vexa::test::BkpsetTest;
using vexa::test::kLocalConf;
using vexa::test::kNetConf;
using vexa::test::Local;
using vexa::test::Net;
using Names = std::vector<std::string>;

// Values a section line must carry back unchanged: quotes at either end,
// "=", brackets, comment marks, white space at the ends, UTF-8.
TEST_F(BkpsetTest, NetworkSetsReadBackAsWritten) {
    // The password holds both a quote and "=", which must survive being written inside a quoted
    // value.
    Net everything{"My Backup Set", 3, 1, 1, 1, 0, "host", "10.0.0.2", "rsync", "p\"w=d", "2009/01/02 03:04",
                   "NetBackup", "second", "public,photo", "pgsql"};
    // The name has exactly the maximum length, and the numbers reach INT_MIN, INT_MAX and a
    // negative serverType, so numbers round-trip whatever their meaning.
    Net wide{std::string(BKPSET_NAME_MAX, 'w'), INT_MIN, INT_MAX, 10, 12345, -7};
    wide.pass = "\"quoted\"";
    wide.pass2 = "\"";
    wide.server = " lead and trail ";
    wide.module = "[not a header]";
    wide.shares = "#not a comment";
    wide.apps = ";nor this";
    // Values made only of quotes must come back byte for byte, so reading may strip only the
    // quotes the writer itself added.
    wide.ip = "\"\"";
    // The name holds "]", "=", "[" and a space, so a header has to be found by its last "]" and
    // not its first.
    Net odd{"a]b=c [x"};
    odd.user = "Ünïcødé";
    odd.time = "=";
    // " spaced " keeps its leading and trailing spaces inside the brackets, unlike the white space
    // after a header, which reading drops.
    const std::vector<Net> sets{Net{"defaults"}, everything, wide, odd, Net{" spaced "}, Net{"Ünïcødé set"}};
    for (const Net& n : sets) {
        SCOPED_TRACE(n.name);
        // With a null old name, each set is appended as a new set, so the file keeps the order of
        // sets.
        ASSERT_EQ(set(nullptr, n), 0) << "vexaerr=" << std::hex << VLIBErrGet();
    }
    EXPECT_EQ(nets(), sets);
    // The file holds one header for each set written, and no extra ones.
    EXPECT_EQ(VEXABackupConfSectionCount(kNetConf), static_cast<int>(sets.size()));
    // An absent status is written whole and so reads back as absent.
    EXPECT_NE(root.read(kNetConf).find("[defaults]\n"), std::string::npos);
    // The default status of -1 is written out as a value rather than left out.
    EXPECT_NE(root.read(kNetConf).find("\tlast_bkp_status=\"-1\"\n"), std::string::npos);
}

TEST_F(BkpsetTest, LocalSetsReadBackAsWritten) {
    std::vector<Local> sets;
    for (const int type : {LOCALBKP_DEST_NONE, LOCALBKP_DEST_INTERNAL, LOCALBKP_DEST_USB, LOCALBKP_DEST_ESATA,
                           LOCALBKP_DEST_USBBKP, LOCALBKP_DEST_ESATABKP}) {
        const std::string n = std::to_string(type);
        // Each destination type gets a different incrBkp and different strings, so a set read back
        // under the wrong type or mixed with another set would not compare equal.
        sets.push_back({"set " + n, type, type + 1, "id" + n, "share" + n, "a,b" + n, "app" + n, "t" + n, "r" + n});
    }
    for (const Local& l : sets) {
        SCOPED_TRACE(l.name);
        ASSERT_EQ(set(nullptr, l), 0) << "vexaerr=" << std::hex << VLIBErrGet();
    }
    // An unknown type is written empty; absent strings are written empty.
    LOCALBKP_CONF bare{7, 0, const_cast<char*>("bare"), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    // The bare record has type 7, which no known destination uses, and null strings; it must still
    // be accepted and read back as Local{"bare"}.
    ASSERT_EQ(VEXALocalBkpConfSetOne(nullptr, &bare), 0);
    sets.push_back(Local{"bare"});
    EXPECT_EQ(locals(), sets);
    EXPECT_NE(root.read(kLocalConf).find("[bare]\n"), std::string::npos);
    EXPECT_NE(root.read(kLocalConf).find("\tdest_type=\"\"\n"), std::string::npos);
}

// Each row starts from the same file. The network backup step of an upgrade
// writes every set back under its own name; the web pages rename sets.
TEST_F(BkpsetTest, SetOneReplacesRenamesOrAppends) {
    // The starting file holds a key no record field knows, a comment between sets, and a last set
    // with no keys, so each row shows what a rewrite preserves.
    const std::string start =
        "[keep]\n"
        "\tssh=\"1\"\n"
        "[old]\n"
        "\tbkp_ip=\"1.2.3.4\"\n"
        "\tfuture_key=\"kept\"\n"
        "# a comment\n"
        "[other]\n"
        "\tssh=\"0\"\n"
        "[empty]\n";
    struct Row {
        const char* what;
        const char* old_name;
        const char* name;
        Names names;  // empty: refused, file unchanged
    };
    // Renaming or rewriting keeps the set in its place, while a new set is appended at the end. A
    // name already held by another set is refused, and so is a set with no keys under its own
    // name, because such a set counts as absent.
    const Row rows[] = {
        {"rename in place", "old", "new", {"keep", "new", "other", "empty"}},
        {"rewrite under the same name", "old", "old", {"keep", "old", "other", "empty"}},
        {"old name gone: a new set", "gone", "fresh", {"keep", "old", "other", "empty", "fresh"}},
        {"empty old name: a new set", "", "fresh", {"keep", "old", "other", "empty", "fresh"}},
        {"a set without keys counts as gone", "empty", "filled", {"keep", "old", "other", "empty", "filled"}},
        {"rename onto another set", "old", "other", {}},
        {"new set under a taken name", nullptr, "other", {}},
        {"a set without keys under its own name", "empty", "empty", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The file is written afresh with mode 0600 for every row, so rows do not see each other's
        // changes.
        root.write(kNetConf, start, 0600);
        Net n{row.name};
        n.ip = "5.6.7.8";
        if (row.names.empty()) {
            EXPECT_EQ(set(row.old_name, n), -1);
            EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
            EXPECT_EQ(root.read(kNetConf), start);
            continue;
        }
        ASSERT_EQ(set(row.old_name, n), 0) << "vexaerr=" << std::hex << VLIBErrGet();
        Names names;
        for (const Net& read : nets()) {
            names.push_back(read.name);
            if (read.name == row.name) {
                EXPECT_EQ(read, n);
            }
        }
        EXPECT_EQ(names, row.names);
        // What the record does not know stays with the set.
        const std::string text = root.read(kNetConf);
        // Every row that reaches this point has a non-null old name, so building a string from it
        // is defined.
        if (std::string(row.old_name) == "old") {
            PVLIBSzHash hash = VLIBSzHashAlloc(1024);
            // The raw section is read back, which shows the unknown key future_key carried over
            // under the set's new or same name.
            ASSERT_GT(VLIBFileGetSection(kNetConf, row.name, &hash), 0);
            EXPECT_STREQ(SzVLIBSzHashGetValue(hash, "future_key"), "kept");
            VLIBSzHashFree(hash);
            // The comment stays directly before the following header, so a rewrite does not move
            // lines that belong to no attribute.
            EXPECT_NE(text.find("\n# a comment\n[other]\n"), std::string::npos) << text;
        }
    }
}

TEST_F(BkpsetTest, ValuesThatWouldSplitALineAreRefused) {
    // Line feeds, carriage returns, tabs and other control bytes could split a line; the last
    // value would inject a forged section if it were written.
    const char* const bad[] = {"a\nb", "a\rb", "a\tb", "\x1f", "\n[forged]\n\tssh=\"1\""};
    // Member pointers let each string field be made bad in turn, on a record that is otherwise
    // valid.
    std::vector<char* NETBKP_CONF::*> net_strings{
        &NETBKP_CONF::szName,        &NETBKP_CONF::szServer,   &NETBKP_CONF::szServerIP,
        &NETBKP_CONF::szAuthUser,    &NETBKP_CONF::szServerPass, &NETBKP_CONF::szLastBkpTime,
        &NETBKP_CONF::szModule,      &NETBKP_CONF::szServerPass2, &NETBKP_CONF::szBkpShares,
        &NETBKP_CONF::szBkpApps};
    std::vector<char* LOCALBKP_CONF::*> local_strings{
        &LOCALBKP_CONF::szName,      &LOCALBKP_CONF::szDestId,  &LOCALBKP_CONF::szDestShare,
        &LOCALBKP_CONF::szBkpShares, &LOCALBKP_CONF::szBkpApps, &LOCALBKP_CONF::szLastBkpTime,
        &LOCALBKP_CONF::szLastBkpResult};
    const std::string too_long(BKPSET_NAME_MAX + 1, 'n');
    const Net good_net{"net"};
    const Local good_local{"local"};
    // Each check runs with and without existing files: a refused write must neither change a file
    // nor create one.
    for (const bool file_exists : {true, false}) {
        SCOPED_TRACE(file_exists ? "file exists" : "no file");
        std::filesystem::remove(root.path(kNetConf));
        std::filesystem::remove(root.path(kLocalConf));
        if (file_exists) {
            root.write(kNetConf, "[net]\n\tssh=\"1\"\n", 0600);
            root.write(kLocalConf, "[local]\n\tincrbkp=\"1\"\n");
        }
        const auto unchanged = [&] {
            EXPECT_EQ(root.exists(kNetConf), file_exists);
            EXPECT_EQ(root.exists(kLocalConf), file_exists);
            if (file_exists) {
                EXPECT_EQ(root.read(kNetConf), "[net]\n\tssh=\"1\"\n");
                EXPECT_EQ(root.read(kLocalConf), "[local]\n\tincrbkp=\"1\"\n");
            }
        };
        for (const char* value : bad) {
            for (size_t i = 0; i < net_strings.size(); ++i) {
                SCOPED_TRACE("net field " + std::to_string(i) + ": " + value);
                NETBKP_CONF conf = vexa::test::record(good_net);
                conf.*net_strings[i] = const_cast<char*>(value);
                EXPECT_EQ(VEXANetBkpConfSetOne("net", &conf), -1);
                EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
            }
            for (size_t i = 0; i < local_strings.size(); ++i) {
                SCOPED_TRACE("local field " + std::to_string(i) + ": " + value);
                LOCALBKP_CONF conf = vexa::test::record(good_local);
                conf.*local_strings[i] = const_cast<char*>(value);
                EXPECT_EQ(VEXALocalBkpConfSetOne(nullptr, &conf), -1);
                EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
            }
            SCOPED_TRACE(std::string("old name ") + value);
            // An old name holding the same bytes is refused as well, before any lookup.
            EXPECT_EQ(set(value, good_net), -1);
            EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
        }
        // An empty name and a name one byte over BKPSET_NAME_MAX are refused; the longer name
        // would also be dropped on reading.
        for (const char* name : {"", too_long.c_str()}) {
            SCOPED_TRACE(std::string("name of ") + std::to_string(std::string(name).size()) + " bytes");
            EXPECT_EQ(set(nullptr, Net{name}), -1);
            EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
            EXPECT_EQ(set(nullptr, Local{name}), -1);
            EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
        }
        NETBKP_CONF unnamed = vexa::test::record(good_net);
        unnamed.szName = nullptr;
        EXPECT_EQ(VEXANetBkpConfSetOne(nullptr, &unnamed), -1);
        EXPECT_EQ(VEXANetBkpConfSetOne(nullptr, nullptr), -1);
        EXPECT_EQ(VEXALocalBkpConfSetOne(nullptr, nullptr), -1);
        // Only the error code of the last refusal is checked here.
        EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
        unchanged();
    }
}

// The network file holds server passwords: it is created readable by its
// owner alone, whatever the process's file-creation mask. A file that exists
// keeps its owner and mode through every rewrite.
TEST_F(BkpsetTest, NewFilesGetTheirModeAndOldFilesKeepTheirs) {
    // A zero mask shows that the mode of a new file, 0600 for network and 0644 for local, comes
    // from the library and not from the mask.
    const mode_t old_mask = umask(0);
    Net net{"net"};
    net.pass = "secret";
    EXPECT_EQ(set("gone", net), 0) << "an old name in a missing file is a new set";
    EXPECT_EQ(set(nullptr, Local{"local"}), 0);
    // The process mask is restored before any assertion can end the test.
    umask(old_mask);
    EXPECT_EQ(status(kNetConf).st_mode & 07777, 0600u);
    EXPECT_EQ(status(kLocalConf).st_mode & 07777, 0644u);
    EXPECT_EQ(nets(), std::vector<Net>{net});

    for (const char* file : {kNetConf, kLocalConf}) {
        // Each file gets an owner, group and mode that differ from the ones the library gives new
        // files, so the rewrites below must carry them over.
        ASSERT_EQ(chown(root.path(file).c_str(), 1234, 25), 0);
        ASSERT_EQ(chmod(root.path(file).c_str(), 0640), 0);
    }
    net.name = "renamed";
    // A rename, an append and a same-name rewrite each go through the rewrite path.
    ASSERT_EQ(set("net", net), 0);
    ASSERT_EQ(set(nullptr, Net{"second"}), 0);
    ASSERT_EQ(set("local", Local{"local"}), 0);
    for (const char* file : {kNetConf, kLocalConf}) {
        SCOPED_TRACE(file);
        const struct stat st = status(file);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 25u);
    }
    EXPECT_EQ(nets(), (std::vector<Net>{net, Net{"second"}}));
    // Nothing but the two set files was left in /etc.
    Names left;
    for (const auto& entry : std::filesystem::directory_iterator(root.path("/etc")))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (Names{"vexalocalbkp.conf", "vexanetbkp.conf"}));
}

// Successful writes, refusals and read failures all reach the log, but the password markers never
// do.
TEST_F(BkpsetTest, PasswordsAreNeverLogged) {
    Net net{"net"};
    net.pass = "pass-Zq9";
    net.pass2 = "pass2-Zq9";
    ASSERT_EQ(set(nullptr, net), 0);
    ASSERT_EQ(set(nullptr, Net{"other"}), 0);
    EXPECT_EQ(set(nullptr, net), -1) << "exists";
    EXPECT_EQ(set("other", net), -1) << "rename onto another set";
    std::filesystem::remove(root.path(kNetConf));
    // A directory in place of the file makes the write fail while it reads the existing sets.
    std::filesystem::create_directories(root.path(kNetConf));
    EXPECT_EQ(set("net", net), -1) << "no file can be read";
    EXPECT_FALSE(log().empty());
    EXPECT_EQ(log().find("Zq9"), std::string::npos) << log();
}

}  // namespace
