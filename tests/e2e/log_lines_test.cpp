// Whole runs with line feeds and control bytes in the names the updater
// logs (a FIS directory entry, the patch directory, the -v volume): every
// line of the system log and of the update log stays one entry, and a
// forged entry inside a name never starts a line of its own.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.hpp"
#include "temp_root.hpp"
#include "vexa/mtd.h"

namespace {

using vexa::test::run_program;
using vexa::test::TempRoot;

constexpr const char* kForged = "3 FAKE LINE";

// Renames the FIS directory entry `from`, in place on the partition that
// holds the directory.
bool rename_fis_entry(const TempRoot& root, const std::string& from, const std::string& to) {
    for (const char* device : {"/dev/mtd7", "/dev/mtd5"}) {
        std::string raw = root.read(device);
        for (std::size_t at = 0; at + sizeof(VEXAFISENTRY) <= raw.size(); at += sizeof(VEXAFISENTRY)) {
            if (std::strncmp(raw.data() + at, from.c_str(), VEXA_FIS_NAME_LEN) != 0) continue;
            std::string name(VEXA_FIS_NAME_LEN, '\0');
            name.replace(0, to.size(), to);
            raw.replace(at, VEXA_FIS_NAME_LEN, name);
            root.write(device, raw);
            return true;
        }
    }
    return false;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Every line has its sink's own head, and none starts with the forged entry.
void expect_whole_lines(const std::string& log, const std::regex& head) {
    for (const std::string& line : lines_of(log)) {
        EXPECT_TRUE(std::regex_search(line, head)) << "[" << line << "] in\n" << log;
        EXPECT_FALSE(line.starts_with(kForged)) << log;
        EXPECT_FALSE(line.starts_with("FAKE")) << log;
    }
}

TEST(LogLines, NamesWithLineFeedsSplitNoLogLine) {
    struct Case {
        const char* what;
        std::function<void(const TempRoot&)> arrange;
        std::string patch_dir;
        std::vector<std::string> options;
        const char* escaped;  // the name as the system log must show it, if it is logged
    };
    const std::string forged_name = std::string("R\n") + kForged;
    const std::string forged_dir = "/volume1/upd\n2026-01-01 00:00:00\tFAKE\r\x1b[1A";
    const Case cases[] = {
        {"FIS entry name",
         [&](const TempRoot& root) { ASSERT_TRUE(rename_fis_entry(root, "RedBoot Config", forged_name)); },
         "/volume1/upd@te", {}, "[R\\x0a3 FAKE LINE]"},
        {"patch directory",
         [&](const TempRoot& root) { std::filesystem::rename(root.path("/volume1/upd@te"), root.path(forged_dir)); },
         forged_dir, {}, nullptr},
        {"-v volume", [](const TempRoot&) {}, "/volume1/upd@te", {"-v", std::string("/volume1\n") + kForged},
         nullptr},
    };
    const std::regex syslog_head(R"(^\d+ )");
    const std::regex update_log_head(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\t)");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempRoot root;
        ASSERT_EQ(run_program(VEXA_SIM_PATH, {"vexa-sim", "create", root.dir(), "--build", "900"}).exit_code, 0);
        ASSERT_EQ(run_program(VEXA_SIM_PATH, {"vexa-sim", "patch", root.dir(), "--build", "950"}).exit_code, 0);
        c.arrange(root);
        const std::string program = root.path(c.patch_dir + "/updater");
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        run_program(program, argv);
        const std::string syslog = root.syslog();
        ASSERT_FALSE(syslog.empty());
        expect_whole_lines(syslog, syslog_head);
        expect_whole_lines(root.read("/var/log/vexaupdate.log"), update_log_head);
        if (c.escaped) {
            EXPECT_NE(syslog.find(c.escaped), std::string::npos) << syslog;
        }
    }
}

}  // namespace
