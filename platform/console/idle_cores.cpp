/*
 * Estimates the free cores by sampling the kernel's runnable count, subtracting this process's own
 * running threads and taking a median, then gives OpenMP the remainder. A failed reading travels
 * up as -1 until IdleCoreCount, which then counts all cores as free.
 */
#include "platform/console/idle_cores.h"

#include <dirent.h>
#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace console {

namespace {

// The "procs_running" figure of one reading of the file, or -1.
int ReadRunnable(const std::string& statPath) {
    std::FILE* file = std::fopen(statPath.c_str(), "r");
    if (!file) return -1;
    char line[512];
    int running = -1;
    while (std::fgets(line, sizeof line, file)) {
        if (std::strncmp(line, "procs_running ", 14) != 0) continue;
        char* end = nullptr;
        const long value = std::strtol(line + 14, &end, 10);
        // Without digits end stays at line + 14, and the upper bound keeps the cast to int in
        // range; a refused value leaves running at -1.
        if (end != line + 14 && value >= 0 && value < (1 << 20)) running = static_cast<int>(value);
        break;
    }
    std::fclose(file);
    return running;
}

// This process's threads in state R (the state follows the last ')' of a task's stat line, as
// the command name may hold any character), or -1 when the folder cannot be read.
int ReadOwnRunning(const std::string& taskFolder) {
    DIR* folder = opendir(taskFolder.c_str());
    if (!folder) return -1;
    int running = 0;
    while (const dirent* entry = readdir(folder)) {
        if (entry->d_name[0] == '.') continue;
        std::FILE* file = std::fopen((taskFolder + "/" + entry->d_name + "/stat").c_str(), "r");
        if (!file) continue;  // the thread has ended
        char line[1024];
        if (std::fgets(line, sizeof line, file)) {
            const char* close = std::strrchr(line, ')');
            if (close && close[1] == ' ' && close[2] == 'R') ++running;
        }
        std::fclose(file);
    }
    closedir(folder);
    return running;
}

}  // namespace

int CountOtherRunnableThreads(const std::string& statPath, const std::string& taskFolder, int samples,
                              int pauseMicroseconds) {
    std::vector<int> readings;
    for (int s = 0; s < std::max(1, samples); ++s) {
        if (s > 0 && pauseMicroseconds > 0) usleep(static_cast<useconds_t>(pauseMicroseconds));
        const int running = ReadRunnable(statPath), own = ReadOwnRunning(taskFolder);
        if (running < 0 || own < 0) return -1;
        // The two sources are read one after the other, so threads may change state in between and
        // own can exceed running; such a reading counts as 0.
        readings.push_back(std::max(0, running - own));
    }
    std::sort(readings.begin(), readings.end());
    // Sorted readings 0, 1, 1, 2, 9 give index 5 / 2 = 2 and the result 1, so a single burst does
    // not shift it.
    return readings[readings.size() / 2];
}

int IdleCoreCount() {
    const int cores = std::max(1, omp_get_num_procs());
    const int others = CountOtherRunnableThreads("/proc/stat", "/proc/self/task", 5, 1000);
    if (others < 0) return cores;
    // With 8 cores, 3 other threads leave 5; 12 others would give -4, which becomes 1.
    return std::max(1, cores - others);
}

int FitThreadsToIdleCores() {
    if (std::getenv("OMP_NUM_THREADS")) return omp_get_max_threads();
    const int threads = IdleCoreCount();
    omp_set_num_threads(threads);
    return threads;
}

}  // namespace console
