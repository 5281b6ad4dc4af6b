/*
 * Tests VLIBErrorLogSet, which appends a text and a newline to a log file inside a TempRoot. It
 * returns 0, or -1 with an error code when an argument is null or the open fails.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "temp_root.hpp"
#include "vexa/error.h"
#include "vexa/log.h"

namespace {

TEST(ErrorLog, AppendsLinesLiterally) {
    vexa::test::TempRoot root;
    ASSERT_EQ(VLIBErrorLogSet("/var/log/vexaupdate.log", "first"), 0);
    // The percent signs must come out unchanged, so the text is written literally and not used as
    // a format.
    ASSERT_EQ(VLIBErrorLogSet("/var/log/vexaupdate.log", "100% %s done"), 0);
    EXPECT_EQ(root.read("/var/log/vexaupdate.log"), "first\n100% %s done\n");
}

TEST(ErrorLog, Failures) {
    vexa::test::TempRoot root;
    EXPECT_EQ(VLIBErrorLogSet(nullptr, "text"), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
    EXPECT_EQ(VLIBErrorLogSet("/var/log/x.log", nullptr), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
    std::filesystem::create_directories(root.path("/var/log/dir.log"));
    EXPECT_EQ(VLIBErrorLogSet("/var/log/dir.log", "text"), -1);
    EXPECT_EQ(VLIBErrGet(), ERR_OPEN_FAILED);
}

}  // namespace
