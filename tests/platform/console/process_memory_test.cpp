/*
 * Checks the readers of the kernel's memory figures and the estimate of how much memory the
 * process can still get. The two readers are fed temporary files in the kernel's text format,
 * convert kB to bytes, and leave their output alone when they refuse. The last test asks the
 * running machine instead, before and under an address-space limit.
 */
#include <gtest/gtest.h>

#include "platform/console/process_memory.h"
#include "tests/support/address_space_limit.h"
#include "tests/support/temp_dir.h"

#include <fstream>
#include <string>

namespace {

struct StatusCase {
    const char* label;
    const char* text;
    bool ok;
    int64_t resident;
    int64_t peak;
};

// Both lines are required, in either order, each with a non-negative number and the unit kB. The
// largest 64-bit figure is refused because multiplying it by 1024 would overflow.
const StatusCase kStatusCases[] = {
    {"both lines", "Name:\tx\nVmHWM:\t    2048 kB\nVmRSS:\t    1024 kB\nThreads:\t1\n", true, 1024 * 1024, 2048 * 1024},
    {"no peak line", "VmRSS:\t 12 kB\n", false, 0, 0},
    {"no resident line", "VmHWM:\t 12 kB\n", false, 0, 0},
    {"a unit other than kB", "VmRSS:\t 12 MB\nVmHWM:\t 12 kB\n", false, 0, 0},
    {"no number", "VmRSS:\t kB\nVmHWM:\t 12 kB\n", false, 0, 0},
    {"a negative figure", "VmRSS:\t -1 kB\nVmHWM:\t 12 kB\n", false, 0, 0},
    {"a figure too large for bytes", "VmRSS:\t 9223372036854775807 kB\nVmHWM:\t 12 kB\n", false, 0, 0},
    {"an empty file", "", false, 0, 0},
};

TEST(ProcessMemory, ReadsResidentAndPeakInBytesAndRefusesAnythingElse) {
    TempDir temp;
    const std::string path = temp.file("status");
    for (const StatusCase& c : kStatusCases) {
        SCOPED_TRACE(c.label);
        // The temporary stream truncates the previous case's text and closes at the end of this
        // statement, so the reader sees the complete new file.
        std::ofstream(path) << c.text;
        console::ProcessMemory memory{-5, -5};
        ASSERT_EQ(console::ReadProcessMemoryStatus(path, &memory), c.ok);
        EXPECT_EQ(memory.residentBytes, c.ok ? c.resident : -5);
        EXPECT_EQ(memory.peakResidentBytes, c.ok ? c.peak : -5);
    }
    console::ProcessMemory memory{-5, -5};
    EXPECT_FALSE(console::ReadProcessMemoryStatus(temp.file("missing"), &memory));
    EXPECT_EQ(memory.residentBytes, -5);
    EXPECT_FALSE(console::ReadProcessMemoryStatus(path, nullptr));
}

TEST(ProcessMemory, AvailableMemoryIsMemAvailablePlusFreeSwap) {
    TempDir temp;
    const std::string path = temp.file("meminfo");
    // MemFree is not added: 300 kB available plus 20 kB of free swap gives 320 kB. In the last
    // case each figure still fits in bytes, 2^63 - 1024, but the sum does not and is held at
    // INT64_MAX.
    const struct {
        const char* label;
        const char* text;
        bool ok;
        int64_t bytes;
    } cases[] = {
        {"both lines", "MemTotal: 900 kB\nMemFree: 10 kB\nMemAvailable: 300 kB\nSwapTotal: 80 kB\nSwapFree: 20 kB\n",
         true, 320 * 1024},
        {"no swap", "MemAvailable: 300 kB\nSwapFree: 0 kB\n", true, 300 * 1024},
        {"no MemAvailable line", "MemFree: 10 kB\nSwapFree: 20 kB\n", false, 0},
        {"no SwapFree line", "MemAvailable: 300 kB\n", false, 0},
        {"a malformed figure", "MemAvailable: 3x kB\nSwapFree: 20 kB\n", false, 0},
        {"a sum past 64 bits", "MemAvailable: 9007199254740991 kB\nSwapFree: 9007199254740991 kB\n", true, INT64_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::ofstream(path) << c.text;
        int64_t bytes = -5;
        ASSERT_EQ(console::ReadAvailableMemory(path, &bytes), c.ok);
        EXPECT_EQ(bytes, c.ok ? c.bytes : -5);
    }
}

// Under an address-space limit what is left is the limit less what the process maps already,
// however much memory the machine has free.
TEST(ProcessMemory, MachineMemoryIsTheRoomLeftUnderTheAddressSpaceLimit) {
    const int64_t unlimited = console::MachineMemoryBytes();
    ASSERT_GT(unlimited, 0);
    const int64_t room = int64_t(64) << 20;
    // The results are stored here and compared after the scope has ended, so those comparisons run
    // with the limit lifted.
    int64_t left = -1;
    bool fitsTheRoom = false, fitsMore = true;
    {
        ScopedAddressSpaceRoom limit(room);
        ASSERT_TRUE(limit.ok());
        left = console::MachineMemoryBytes();
        // Half the room is 32 MiB and must fit; one and a half times the room is 96 MiB and must
        // not.
        fitsTheRoom = console::FitsTheMachine(0.5 * room);
        fitsMore = console::FitsTheMachine(1.5 * room);
    }
    EXPECT_LE(left, room);
    EXPECT_GT(left, room - (int64_t(8) << 20));  // what the process mapped between the two reads
    EXPECT_TRUE(fitsTheRoom);
    EXPECT_FALSE(fitsMore);
    EXPECT_LE(left, unlimited);
}

}  // namespace
