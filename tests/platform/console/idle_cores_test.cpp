#include <gtest/gtest.h>
#include <omp.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/console/idle_cores.h"
#include "tests/support/temp_dir.h"

namespace {

struct StatCase {
    const char* label;
    const char* text;
    int others;
};

const StatCase kStatCases[] = {
    {"busy machine", "cpu  1 2 3\nctxt 5\nprocs_running 9\nprocs_blocked 0\n", 8},
    {"only the reader", "procs_running 1\n", 0},
    {"a zero count", "procs_running 0\n", 0},
    {"no such line", "cpu  1 2 3\nprocs_blocked 2\n", -1},
    {"no number", "procs_running x\n", -1},
    {"a negative count", "procs_running -4\n", -1},
    {"an empty file", "", -1},
};

TEST(IdleCores, CountsTheOtherRunnableThreadsAndRefusesAnythingElse) {
    TempDir temp;
    const std::string path = temp.file("stat");
    for (const StatCase& c : kStatCases) {
        SCOPED_TRACE(c.label);
        std::ofstream(path) << c.text;
        EXPECT_EQ(console::CountOtherRunnableThreads(path, 3, 0), c.others);
    }
    EXPECT_EQ(console::CountOtherRunnableThreads(temp.file("missing"), 3, 0), -1);
    const int idle = console::IdleCoreCount();
    EXPECT_GE(idle, 1);
    EXPECT_LE(idle, omp_get_num_procs());
}

// The user's thread count is kept; without one the count follows the idle cores.
TEST(IdleCores, FitsTheThreadCountOnlyWhenTheUserChoseNone) {
    const char* chosen = std::getenv("OMP_NUM_THREADS");
    const std::string saved = chosen ? chosen : "";
    const int before = omp_get_max_threads();

    setenv("OMP_NUM_THREADS", "3", 1);
    omp_set_num_threads(3);
    EXPECT_EQ(console::FitThreadsToIdleCores(), 3);
    EXPECT_EQ(omp_get_max_threads(), 3);

    unsetenv("OMP_NUM_THREADS");
    const int fitted = console::FitThreadsToIdleCores();
    EXPECT_GE(fitted, 1);
    EXPECT_LE(fitted, omp_get_num_procs());
    EXPECT_EQ(omp_get_max_threads(), fitted);

    if (chosen) setenv("OMP_NUM_THREADS", saved.c_str(), 1);
    omp_set_num_threads(before);
}

}  // namespace
