/*
 * Checks the console helpers against the running system: the clock in seconds, the printing of
 * system error texts and the memory figures of the process. Capture runs a callable with both
 * output streams redirected, which lets the error tests tell apart what goes to each stream.
 */
#include <gtest/gtest.h>

#include "harness/console_utilities.h"
#include "harness/image_linearization_worker.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

static_assert(std::has_virtual_destructor<CTWImageLinearizationWorker>::value,
              "the worker is meant to be derived from");

TEST(ConsoleClock, ReadingsNeverDecreaseAndShowASleep) {
    double previous = GetTimeSeconds();
    for (int i = 0; i < 10000; ++i) {
        const double now = GetTimeSeconds();
        ASSERT_GE(now, previous);
        previous = now;
    }
    const double start = GetTimeSeconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const double elapsed = GetTimeSeconds() - start;
    // Leaves 5 ms below the 50 ms sleep for differences between clocks; the wide upper limit
    // allows for a busy machine.
    EXPECT_GE(elapsed, 0.045);
    EXPECT_LT(elapsed, 5.0);  // seconds, not milliseconds or ticks
}

struct Printed {
    std::string out;
    std::string err;
};

template <typename Print>
Printed Capture(Print print) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    print();
    std::fflush(stdout);
    Printed printed;
    printed.err = testing::internal::GetCapturedStderr();
    printed.out = testing::internal::GetCapturedStdout();
    return printed;
}

TEST(ConsoleSystemError, TabOnStandardErrorAndTheTextOnStandardOutput) {
    for (int code : {ENOENT, EACCES, ENOSPC}) {
        const std::string text = std::strerror(code);
        Printed printed = Capture([code] { PrintSystemError(code); });
        EXPECT_EQ(printed.err, "\t") << code;
        EXPECT_EQ(printed.out, text + "\n") << code;

        printed = Capture([code] {
            // Set inside the callable, directly before the call, because starting the capture
            // makes system calls that may change errno.
            errno = code;
            PrintLastSystemError();
        });
        EXPECT_EQ(printed.err, "\t") << code;
        EXPECT_EQ(printed.out, text + "\n") << code;
    }
}

TEST(ConsoleSystemError, CodeWithoutTextPrintsNothing) {
    // Neither number is a known error code, so not even the tab may appear.
    for (int code : {-1, 1000000}) {
        const Printed printed = Capture([code] { PrintSystemError(code); });
        EXPECT_EQ(printed.err, "") << code;
        EXPECT_EQ(printed.out, "") << code;
    }
}

TEST(ConsoleMemory, FiguresInBytesFollowAnAllocation) {
    int64_t before = -1, peakBefore = -1;
    GetMemoryUsage(&before, &peakBefore);
    EXPECT_GT(before, 1 << 20);  // a running test program holds more than a megabyte
    EXPECT_GE(peakBefore, before);

    const size_t bytes = size_t(64) << 20;
    std::vector<unsigned char> block(bytes);
    std::memset(block.data(), 1, bytes);  // touch every page so it counts as resident
    int64_t after = -1, peakAfter = -1;
    GetMemoryUsage(&after, &peakAfter);
    // Asks for nine tenths of the 64 MiB, about 57.6 MiB, since other pages may be released
    // between the readings.
    EXPECT_GE(after - before, int64_t(bytes) * 9 / 10);
    EXPECT_GE(peakAfter, after);
    EXPECT_EQ(block[bytes - 1], 1);

    int64_t peakOnly = -1;
    // Either pointer may be null when that figure is not wanted, and the peak may not fall between
    // calls.
    GetMemoryUsage(nullptr, &peakOnly);
    EXPECT_GE(peakOnly, peakAfter);
}

}  // namespace
