// A simulated root for the migration stages: a fresh run context, and
// recording stand-ins for the programs the stages start.
#ifndef VEXA_TESTS_MIGRATION_FIXTURE_HPP
#define VEXA_TESTS_MIGRATION_FIXTURE_HPP

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis.hpp"
#include "context.hpp"
#include "temp_root.hpp"

namespace vexa::test {

class MigrationTest : public testing::Test {
protected:
    void SetUp() override { std::filesystem::create_directories(root.path("/volume1")); }

    void old_build(int build) {
        ctx.migration = {};
        UPDTSetMigrationFlags(ctx.migration, build);
    }

    // A script at system_path that appends its name and arguments to
    // "<root>/sys/vexa/commands.log", then runs body. It finds the root from
    // its own path, in $ROOT.
    void stand_in(const std::string& system_path, const std::string& body = "") const {
        const auto depth = std::count(system_path.begin(), system_path.end(), '/') - 1;
        std::string up;
        for (long i = 0; i < depth; ++i) up += "/..";
        root.write(system_path,
                   "#!/bin/sh\n"
                   "ROOT=$(cd \"$(dirname \"$0\")" + up + "\" && pwd)\n"
                   "echo \"$(basename \"$0\") $*\" >> \"$ROOT/sys/vexa/commands.log\"\n" + body,
                   0755);
    }

    // The recorded command lines, the root's directory written as "$ROOT".
    std::vector<std::string> commands() const {
        std::vector<std::string> lines;
        std::string text = root.read("/sys/vexa/commands.log");
        for (std::string::size_type pos; (pos = text.find(root.dir())) != std::string::npos;)
            text.replace(pos, root.dir().size(), "$ROOT");
        std::string::size_type start = 0;
        for (std::string::size_type end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(text.substr(start, end - start));
        return lines;
    }

    TempRoot root;
    UPDTCONTEXT ctx;
};

}  // namespace vexa::test

#endif
