/*
 * Checks how a program's integer result or escaping exception becomes its exit status. Both paths
 * meet in RunProgramBody, which prints one line for an exception.
 */
#include "platform/console/program_exit.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>

namespace {

TEST(ProgramExit, ResultsMapToStatusesThatNeverHideAFailure) {
    // A status keeps only the low eight bits, so -2 becomes 254. 256 and -256 would both become 0
    // and read as success, so they map to 1.
    const struct {
        int result;
        int status;
    } cases[] = {{0, 0}, {-1, 255}, {-2, 254}, {-4, 252}, {3, 3}, {-256, 1}, {256, 1}, {-255, 1}};
    for (const auto& c : cases) EXPECT_EQ(console::ExitStatusFromResult(c.result), c.status) << c.result;
}

TEST(ProgramExit, AnExceptionBecomesOneLineAndStatusOne) {
    const struct {
        // The lambdas that only throw need the explicit int return type; otherwise it would be
        // deduced as void and not convert to this function type.
        std::function<int()> body;
        const char* line;
    } cases[] = {
        {[]() -> int { throw std::bad_alloc(); }, "tool: not enough memory.\n"},
        {[]() -> int { throw std::length_error("vector"); }, "tool: stopped by an error: vector.\n"},
        {[]() -> int { throw std::runtime_error("two\nlines"); }, "tool: stopped by an error: two lines.\n"},
        {[]() -> int { throw 7; }, "tool: stopped by an unknown error.\n"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        const int status = console::RunProgramBody("tool", c.body);
        EXPECT_EQ(status, 1) << c.line;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
    }
    EXPECT_EQ(console::RunProgramBody("tool", [] { return -2; }), 254);
}

}  // namespace
