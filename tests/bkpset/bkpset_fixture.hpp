// Backup set files in a temporary root, and the sets as plain values: built
// into records for writing, taken from the records the library reads.
#ifndef VEXA_TESTS_BKPSET_FIXTURE_HPP
#define VEXA_TESTS_BKPSET_FIXTURE_HPP

#include <sys/stat.h>

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "temp_root.hpp"
#include "vexa/bkpset.h"
#include "vexa/error.h"

namespace vexa::test {

// Paths of the network and local set files as the library names them; tests pass them to the
// library unchanged and to root to reach the same file inside the temporary root.
inline constexpr const char* kNetConf = SZF_NETBKP_CONF;
inline constexpr const char* kLocalConf = SZF_LOCALBKP_CONF;

// A network set; the defaults are those of a section without keys.
struct Net {
    std::string name;
    // lastBkpStatus starts at -1 and serverType at 1, so a default-constructed Net equals what the
    // library reads from a section with no keys.
    int lastBkpStatus = -1, ssh = 0, blockBkp = 0, incrBkp = 0, serverType = 1;
    std::string server = {}, ip = {}, user = {}, pass = {}, time = {}, module = {}, pass2 = {}, shares = {}, apps = {};
    // Defaulted equality compares every field, so EXPECT_EQ on vectors of sets checks each
    // attribute and also the order of the sets.
    bool operator==(const Net&) const = default;
};

// Every field is printed so that gtest shows which attribute differs when two sets compare
// unequal.
inline std::ostream& operator<<(std::ostream& out, const Net& n) {
    return out << "[" << n.name << "] status=" << n.lastBkpStatus << " ssh=" << n.ssh << " block=" << n.blockBkp
               << " incr=" << n.incrBkp << " type=" << n.serverType << " server=" << n.server << " ip=" << n.ip
               << " user=" << n.user << " pass=" << n.pass << " time=" << n.time << " module=" << n.module
               << " pass2=" << n.pass2 << " shares=" << n.shares << " apps=" << n.apps;
}

// A local set.
struct Local {
    std::string name;
    // destType starts at LOCALBKP_DEST_NONE, the value the tests expect for an absent, empty or
    // unknown dest_type.
    int destType = LOCALBKP_DEST_NONE, incrBkp = 0;
    std::string destId = {}, destShare = {}, shares = {}, apps = {}, time = {}, result = {};
    bool operator==(const Local&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Local& l) {
    return out << "[" << l.name << "] dest=" << l.destType << " incr=" << l.incrBkp << " id=" << l.destId
               << " share=" << l.destShare << " shares=" << l.shares << " apps=" << l.apps << " time=" << l.time
               << " result=" << l.result;
}

// Returns the string's own buffer as the non-const pointer the C records hold; the pointer is
// valid only while that string lives unchanged.
inline char* text(const std::string& s) { return const_cast<char*>(s.c_str()); }

// Records pointing into the value's strings.
inline NETBKP_CONF record(const Net& n) {
    // Aggregate initialization fills the record by position, so the values follow the member order
    // of NETBKP_CONF; the record borrows n's strings and must not outlive n.
    return {n.lastBkpStatus, n.ssh,      n.blockBkp,     n.incrBkp,    n.serverType, text(n.name),
            text(n.server),  text(n.ip), text(n.user),   text(n.pass), text(n.time), text(n.module),
            text(n.pass2),   text(n.shares), text(n.apps)};
}
inline LOCALBKP_CONF record(const Local& l) {
    return {l.destType,       l.incrBkp,     text(l.name), text(l.destId), text(l.destShare),
            text(l.shares),   text(l.apps),  text(l.time), text(l.result)};
}

// Each C string of a read record is copied into an owned std::string, so the Net stays valid after
// the library frees the list.
inline Net value(const NETBKP_CONF& c) {
    return {c.szName,     c.lastBkpStatus, c.ssh,        c.blockBkp,   c.incrBkp,
            c.serverType, c.szServer,      c.szServerIP, c.szAuthUser, c.szServerPass,
            c.szLastBkpTime, c.szModule,   c.szServerPass2, c.szBkpShares, c.szBkpApps};
}
inline Local value(const LOCALBKP_CONF& c) {
    return {c.szName,      c.destType,    c.incrBkp,     c.szDestId,     c.szDestShare,
            c.szBkpShares, c.szBkpApps,   c.szLastBkpTime, c.szLastBkpResult};
}

// Each test gets a fresh TempRoot; the helpers read and write the set files only through the
// library and inspect the results through root.
class BkpsetTest : public testing::Test {
protected:
    // Every set of the kind through VEXABackupConfGetAll; fails the test when
    // the read fails.
    template <class Value, class Record>
    std::vector<Value> read_all(int type) {
        Record** list = nullptr;
        const int count = VEXABackupConfGetAll(&list, type);
        EXPECT_GE(count, 0) << "vexaerr=" << std::hex << VLIBErrGet();
        // A failed or empty read must leave list null, and a read of one or more sets must return
        // a list; the two cases are checked together.
        EXPECT_EQ(list == nullptr, count <= 0) << "a list exactly when there are sets";
        std::vector<Value> out;
        // Each record is copied into a value before the free on the next line, so nothing returned
        // points into the freed list.
        for (int i = 0; i < count; ++i) out.push_back(value(*list[i]));
        VEXABackupConfFreeAll(list, count, type);
        return out;
    }
    std::vector<Net> nets() { return read_all<Net, NETBKP_CONF>(BACKUP_TYPE_NETBKP); }
    std::vector<Local> locals() { return read_all<Local, LOCALBKP_CONF>(BACKUP_TYPE_LOCALBKP); }

    // A null old_name asks the library for a new set; the record lives on this frame and points
    // into n. Returns what VEXANetBkpConfSetOne returns: 0 or -1 in these tests.
    int set(const char* old_name, const Net& n) {
        const NETBKP_CONF conf = record(n);
        return VEXANetBkpConfSetOne(old_name, &conf);
    }
    int set(const char* old_name, const Local& l) {
        const LOCALBKP_CONF conf = record(l);
        return VEXALocalBkpConfSetOne(old_name, &conf);
    }

    // A failed stat records a test failure but still returns the zeroed struct, so the caller's
    // checks fail instead of reading garbage.
    struct stat status(const char* system_path) const {
        struct stat st {};
        EXPECT_EQ(stat(root.path(system_path).c_str(), &st), 0) << system_path;
        return st;
    }
    // Gives the captured syslog text, or an empty string when nothing was ever logged into the
    // root.
    std::string log() const { return root.exists("/syslog.capture") ? root.syslog() : ""; }

    TempRoot root;
};

}  // namespace vexa::test

#endif
