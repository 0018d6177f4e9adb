#include <gtest/gtest.h>

#include "platform/console/process_memory.h"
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

}  // namespace
