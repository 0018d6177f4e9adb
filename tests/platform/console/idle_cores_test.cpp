/*
 * Checks how many runnable threads other processes have, and how the OpenMP thread count is fitted
 * to the cores left over. The counting test builds a small imitation of the kernel's process files
 * in a temporary folder, so each result is exact. The idle core count and the fitted thread count
 * are read from the running machine and can only be checked against bounds. The last test changes
 * process-wide state, the environment and the OpenMP setting, and puts both back.
 */
#include <gtest/gtest.h>
#include <omp.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/console/idle_cores.h"
#include "tests/support/temp_dir.h"

namespace {

// A machine's procs_running line and this process's threads (the text of each task's stat line).
struct StatCase {
    const char* label;
    const char* text;
    std::vector<std::string> tasks;
    // The procs_running figure less the own tasks in state R, not below 0; -1 means the input was
    // refused. With 6 running and own states R, R, R, S the result is 6 - 3 = 3.
    int others;
};

// The state letter follows the last closing parenthesis, because a thread name may itself contain
// one: "8 (x) R y) S" is sleeping, so 3 - 1 = 2.
const StatCase kStatCases[] = {
    {"busy machine", "cpu  1 2 3\nctxt 5\nprocs_running 9\nprocs_blocked 0\n", {"7 (deblur) R 1 7"}, 8},
    {"only the reader", "procs_running 1\n", {"7 (deblur) R 1 7"}, 0},
    {"own workers still spinning",
     "procs_running 6\n",
     {"7 (deblur) R 1 7", "8 (deblur) R 1 7", "9 (deblur) R 1 7", "10 (deblur) S 1 7"},
     3},
    {"a name holding \") R\"", "procs_running 3\n", {"7 (deblur) R 1 7", "8 (x) R y) S 1 7"}, 2},
    {"more own threads than the line counts", "procs_running 1\n", {"7 (deblur) R 1 7", "8 (deblur) R 1 7"}, 0},
    {"no such line", "cpu  1 2 3\nprocs_blocked 2\n", {"7 (deblur) R 1 7"}, -1},
    {"no number", "procs_running x\n", {"7 (deblur) R 1 7"}, -1},
    {"a negative count", "procs_running -4\n", {"7 (deblur) R 1 7"}, -1},
    {"an empty file", "", {"7 (deblur) R 1 7"}, -1},
};

TEST(IdleCores, CountsTheOtherProcessesRunnableThreadsAndRefusesAnythingElse) {
    for (const StatCase& c : kStatCases) {
        SCOPED_TRACE(c.label);
        TempDir temp;
        const std::string stat = temp.file("stat"), tasks = temp.file("task");
        std::ofstream(stat) << c.text;
        std::filesystem::create_directory(tasks);
        for (size_t t = 0; t < c.tasks.size(); ++t) {
            // Numbering from 7 makes each folder name match the thread id that opens its stat
            // line.
            const std::string folder = tasks + "/" + std::to_string(7 + t);
            std::filesystem::create_directory(folder);
            std::ofstream(folder + "/stat") << c.tasks[t] << "\n";
        }
        EXPECT_EQ(console::CountOtherRunnableThreads(stat, tasks, 3, 0), c.others);
        EXPECT_EQ(console::CountOtherRunnableThreads(stat, temp.file("missing"), 3, 0), -1);
        EXPECT_EQ(console::CountOtherRunnableThreads(temp.file("missing"), tasks, 3, 0), -1);
    }
    const int idle = console::IdleCoreCount();
    EXPECT_GE(idle, 1);
    EXPECT_LE(idle, omp_get_num_procs());
}

// The user's thread count is kept; without one the count follows the idle cores.
TEST(IdleCores, FitsTheThreadCountOnlyWhenTheUserChoseNone) {
    const char* chosen = std::getenv("OMP_NUM_THREADS");
    // Copied because a later setenv or unsetenv may invalidate the pointer getenv returned.
    const std::string saved = chosen ? chosen : "";
    const int before = omp_get_max_threads();

    setenv("OMP_NUM_THREADS", "3", 1);
    // The OpenMP runtime reads the variable at start-up, so setting it now does not change the
    // team size; this call does.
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
