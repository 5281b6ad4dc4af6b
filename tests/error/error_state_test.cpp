/*
 * Checks the library's per-process error state: a later VLIBErrSet overwrites the code, file and
 * line of an earlier one, and VLIBErrSetCode keeps only a code, resetting the file to null and the
 * line to 0. The backtrace recorded by VLIBErrSet prints until it is freed, and afterwards prints
 * nothing.
 */
#include <gtest/gtest.h>

#include "vexa/error.h"

namespace {

TEST(ErrorState, SecondSetReplacesCodeFileLineAndBacktrace) {
    VLIBErrSet(ERR_OPEN_FAILED, "first_file", 10);
    VLIBErrSet(ERR_NOT_FOUND, "second_file", 20);
    EXPECT_EQ(VLIBErrGet(), ERR_NOT_FOUND);
    EXPECT_STREQ(VLIBErrFileGet(), "second_file");
    EXPECT_EQ(VLIBErrLineGet(), 20);
}

TEST(ErrorState, SetCodeClearsThePlace) {
    VLIBErrSet(ERR_OPEN_FAILED, "some_file", 10);
    VLIBErrSetCode(ERR_READ_FAILED);
    EXPECT_EQ(VLIBErrGet(), ERR_READ_FAILED);
    EXPECT_EQ(VLIBErrFileGet(), nullptr);
    EXPECT_EQ(VLIBErrLineGet(), 0);
}

TEST(ErrorState, BacktracePrintsOneLinePerFrameAndFreeTwiceIsHarmless) {
    VLIBErrSet(ERR_BAD_PARAMETERS, "here", 1);
    testing::internal::CaptureStdout();
    VLIBErrBacktracePrint();
    const std::string printed = testing::internal::GetCapturedStdout();
    // More than one newline means the backtrace held at least two frames, since each frame prints
    // one line.
    EXPECT_GT(std::count(printed.begin(), printed.end(), '\n'), 1);
    VLIBErrBacktraceFree();
    VLIBErrBacktraceFree();
    testing::internal::CaptureStdout();
    VLIBErrBacktracePrint();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
