/*
 * Tests two download-settings calls: one signals the scheduler named in a pid file, and one writes
 * the download settings into /etc/vexainfo.conf. A Scheduler forks a child that only pauses. Its
 * pid is written into the pid file, and after the call ended_by reports which signal, if any,
 * ended the child. DownloadTest turns signalling on or off by writing support_download into the
 * defaults file under its TempRoot.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "temp_root.hpp"
#include "vexa/download.h"
#include "vexa/error.h"

namespace {

using vexa::test::TempRoot;

// The path under the root where the call looks up the pid to signal; each test writes it only
// after forking the Scheduler it must name.
constexpr const char* kPidFile = "/var/run/scheduler.pid";

// A child that waits to be signalled; reaped (and killed if still alive) by
// the destructor.
class Scheduler {
public:
    Scheduler() {
        // The child only pauses, so it lives until a signal whose default action ends it, as
        // SIGUSR1, SIGHUP and SIGKILL do.
        pid_ = fork();
        if (pid_ == 0) {
            for (;;) pause();
        }
    }
    ~Scheduler() {
        // Once ended_by has reaped the child its pid may name another process, so the kill is sent
        // only while the child is unreaped.
        if (!reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }
    // The signal that ended the child within a second, or 0 if it still runs.
    int ended_by() {
        // 100 polls, 10 ms apart, make up the one second; WNOHANG keeps each poll from blocking,
        // and -1 means the child exited rather than being signalled.
        for (int i = 0; i < 100; ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                reaped_ = true;
                return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
            }
            usleep(10000);
        }
        return 0;
    }

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
};

class DownloadTest : public testing::Test {
protected:
    void supported(const char* value) const {
        root.write("/etc.defaults/vexainfo.conf", std::string("support_download=\"") + value + "\"\n");
    }
    TempRoot root;
};

TEST_F(DownloadTest, SignalReachesTheSchedulerOnlyWhenSupported) {
    struct Row {
        const char* name;
        const char* defaults;  // null: no key at all
        bool delivered;
    };
    // "YES" shows that the value is compared without regard to case; the "no" row and the row with
    // no key leave the child running.
    const Row rows[] = {
        {"supported", "yes", true},
        {"supported, other case", "YES", true},
        {"not supported", "no", false},
        {"no key", nullptr, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The file is still written without the key, so the row tests a missing key rather than a
        // missing file.
        if (row.defaults) supported(row.defaults);
        else root.write("/etc.defaults/vexainfo.conf", "other=\"1\"\n");
        Scheduler scheduler;
        root.write(kPidFile, std::to_string(scheduler.pid()) + "\n");
        // The call returns 0 whether or not it signals, so only the child's fate tells the rows
        // apart.
        EXPECT_EQ(VEXADownDockSignalScheduler(SIGUSR1), 0);
        EXPECT_EQ(scheduler.ended_by(), row.delivered ? SIGUSR1 : 0);
    }
}

TEST_F(DownloadTest, PidFileThatNamesNoProcessSendsNothing) {
    supported("yes");
    EXPECT_EQ(VEXADownDockSignalScheduler(SIGUSR1), 0) << "no pid file";

    // The child is reaped before its pid is written, so the pid names no living process.
    pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    root.write(kPidFile, std::to_string(gone));
    EXPECT_EQ(VEXADownDockSignalScheduler(SIGUSR1), 0) << "process already gone";

    // Of all the texts tried, only an empty file makes the call return -1; the rows below must
    // each return 0.
    root.write(kPidFile, "");
    EXPECT_EQ(VEXADownDockSignalScheduler(SIGUSR1), -1) << "empty pid file";

    // Pid 0 would signal the caller's whole process group: run the rows in a
    // child leading a group of its own, which such a signal would end.
    pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        for (const char* text : {"0", "abc", "12abc", "99999999999999999999"}) {
            root.write(kPidFile, text);
            if (VEXADownDockSignalScheduler(SIGUSR1) != 0) _exit(10);
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Being signalled means a signal reached the whole group; exit code 10 means some row returned
    // non-zero.
    ASSERT_TRUE(WIFEXITED(status)) << "signalled: " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The fields carry distinct values so each key in the expected file can be traced back. blEnabled
// of 7 is written as "yes", and the password's quote and equals sign appear in the file as they
// are.
DOWNDOCK_INFO sample() {
    DOWNDOCK_INFO info{};
    info.blEnabled = 7;
    std::strcpy(info.szWhen, "01:00-06:00");
    info.order = DOWNLOAD_ORDER_USER;
    info.ulRate = 10, info.dlRate = -1, info.startPort = 6881, info.endPort = 6889;
    info.blPortMap = 0, info.seedingRatio = 150, info.seedingInterval = 48;
    info.blDHT = 1, info.dhtPort = 6890, info.btMaxPeers = 60, info.btEncrypt = DOWNLOAD_BTENCRYPT_ALWAYS;
    info.maxTasks = 20, info.blAmule = 0, info.amuleUlRate = 1, info.amuleDlRate = 2;
    info.amuleTcpPort = 4662, info.amuleUdpPort = 4672, info.amuleMaxConn = 500, info.amuleAutoConnect = 1;
    info.blFtpMaxEnable = 1, info.ftpMax = 3;
    std::strcpy(info.szNzbServer, "news.example.net");
    info.nzbPort = 119, info.blNzbAuth = 1;
    std::strcpy(info.szNzbUser, "reader");
    std::strcpy(info.szNzbPassword, "p\"w=x");
    info.nzbNumConn = 4;
    return info;
}

TEST_F(DownloadTest, InfoSetWritesEveryKeyAndSignalsHangup) {
    supported("yes");
    root.write("/etc/vexainfo.conf", "hostname=\"dock\"\ndownload_enabled=\"no\"\n");
    Scheduler scheduler;
    root.write(kPidFile, std::to_string(scheduler.pid()));
    const DOWNDOCK_INFO info = sample();
    ASSERT_EQ(VEXADownDockInfoSet(&info), 0);
    // Existing keys keep their place, download_enabled is replaced where it stands, and the new
    // keys follow in the order the call writes them.
    EXPECT_EQ(root.read("/etc/vexainfo.conf"),
              "hostname=\"dock\"\n"
              "download_enabled=\"yes\"\n"
              "download_order=\"user\"\n"
              "download_when=\"01:00-06:00\"\n"
              "download_ul_rate=\"10\"\n"
              "download_dl_rate=\"-1\"\n"
              "download_start_port=\"6881\"\n"
              "download_end_port=\"6889\"\n"
              "download_port_map_enabled=\"no\"\n"
              "download_seeding_interval=\"48\"\n"
              "download_seeding_ratio=\"150\"\n"
              "download_enable_dht=\"yes\"\n"
              "download_dhtport=\"6890\"\n"
              "download_btencrypt=\"always\"\n"
              "download_btmaxpeers=\"60\"\n"
              "download_enable_amule=\"no\"\n"
              "download_amule_ul_rate=\"1\"\n"
              "download_amule_dl_rate=\"2\"\n"
              "download_amule_tcp_port=\"4662\"\n"
              "download_amule_udp_port=\"4672\"\n"
              "download_amule_max_conn=\"500\"\n"
              "download_amule_auto_connect=\"1\"\n"
              "download_maxtasks=\"20\"\n"
              "download_nzb_server=\"news.example.net\"\n"
              "download_nzb_port=\"119\"\n"
              "download_nzb_auth=\"yes\"\n"
              "download_nzb_user=\"reader\"\n"
              "download_nzb_password=\"p\"w=x\"\n"
              "download_nzb_numconn=\"4\"\n"
              "download_ftpmax_enable=\"yes\"\n"
              "download_ftpmax=\"3\"\n");
    // Writing the settings also sends SIGHUP to the scheduler.
    EXPECT_EQ(scheduler.ended_by(), SIGHUP);
}

TEST_F(DownloadTest, InfoSetMapsOrderAndEncryption) {
    struct Row {
        int order, encrypt;
        const char *order_text, *encrypt_text;
    };
    // Orders 0 and 2 both give "request" and only 1 gives "user"; encryption values 0, 1 and 2
    // give disable, auto and always.
    for (const Row& row : {Row{0, 0, "request", "disable"}, Row{2, 1, "request", "auto"}, Row{1, 2, "user", "always"}}) {
        SCOPED_TRACE(row.encrypt_text);
        DOWNDOCK_INFO info = sample();
        info.order = row.order;
        info.btEncrypt = row.encrypt;
        ASSERT_EQ(VEXADownDockInfoSet(&info), 0);
        const std::string conf = root.read("/etc/vexainfo.conf");
        EXPECT_NE(conf.find(std::string("download_order=\"") + row.order_text + "\"\n"), std::string::npos);
        EXPECT_NE(conf.find(std::string("download_btencrypt=\"") + row.encrypt_text + "\"\n"), std::string::npos);
    }
}

TEST_F(DownloadTest, UnknownEncryptionStopsAfterTheKeysBeforeIt) {
    DOWNDOCK_INFO info = sample();
    // With 3 the call returns -1 only after writing the keys that come before download_btencrypt,
    // so download_dhtport is present and no later key is.
    info.btEncrypt = 3;
    EXPECT_EQ(VEXADownDockInfoSet(&info), -1);
    const std::string conf = root.read("/etc/vexainfo.conf");
    EXPECT_NE(conf.find("download_dhtport=\"6890\"\n"), std::string::npos);
    EXPECT_EQ(conf.find("download_btencrypt"), std::string::npos);
    EXPECT_EQ(conf.find("download_btmaxpeers"), std::string::npos);
}

TEST_F(DownloadTest, TextsThatCannotBeAValueAreRefusedBeforeAnyWrite) {
    root.write("/etc/vexainfo.conf", "hostname=\"dock\"\n");
    struct Row {
        const char* name;
        void (*spoil)(DOWNDOCK_INFO&);
    };
    // A line break would start a forged key line, and szWhen filled without a terminating zero has
    // no end to read up to.
    const Row rows[] = {
        {"line break in password", [](DOWNDOCK_INFO& i) { std::strcpy(i.szNzbPassword, "x\nadmin_pass=1"); }},
        {"escape byte in server", [](DOWNDOCK_INFO& i) { std::strcpy(i.szNzbServer, "news\x1b"); }},
        {"time not terminated", [](DOWNDOCK_INFO& i) { std::memset(i.szWhen, '1', sizeof i.szWhen); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DOWNDOCK_INFO info = sample();
        row.spoil(info);
        // These texts are refused before any key is written, so the file keeps its one line and
        // the error is ERR_BAD_PARAMETERS.
        EXPECT_EQ(VEXADownDockInfoSet(&info), -1);
        EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
        EXPECT_EQ(root.read("/etc/vexainfo.conf"), "hostname=\"dock\"\n");
    }
    EXPECT_EQ(VEXADownDockInfoSet(nullptr), -1);
}

}  // namespace
