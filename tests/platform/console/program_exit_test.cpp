#include "platform/console/program_exit.h"

#include <gtest/gtest.h>

#include <new>

namespace {

TEST(ProgramExit, ResultsMapToStatusesThatNeverHideAFailure) {
    const struct {
        int result;
        int status;
    } cases[] = {{0, 0}, {-1, 255}, {-2, 254}, {-4, 252}, {3, 3}, {-256, 1}, {256, 1}, {-255, 1}};
    for (const auto& c : cases) EXPECT_EQ(console::ExitStatusFromResult(c.result), c.status) << c.result;
}

TEST(ProgramExit, OutOfMemoryBecomesOneLineAndStatusOne) {
    testing::internal::CaptureStdout();
    const int status = console::RunProgramBody("tool", []() -> int { throw std::bad_alloc(); });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "tool: not enough memory.\n");
    EXPECT_EQ(console::RunProgramBody("tool", [] { return -2; }), 254);
}

}  // namespace
