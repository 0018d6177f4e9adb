#include "platform/console/idle_cores.h"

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
        if (end != line + 14 && value >= 0 && value < (1 << 20)) running = static_cast<int>(value);
        break;
    }
    std::fclose(file);
    return running;
}

}  // namespace

int CountOtherRunnableThreads(const std::string& statPath, int samples, int pauseMicroseconds) {
    std::vector<int> readings;
    for (int s = 0; s < std::max(1, samples); ++s) {
        if (s > 0 && pauseMicroseconds > 0) usleep(static_cast<useconds_t>(pauseMicroseconds));
        const int running = ReadRunnable(statPath);
        if (running < 0) return -1;
        readings.push_back(running);
    }
    std::sort(readings.begin(), readings.end());
    // The reader itself is running while it reads.
    return std::max(0, readings[readings.size() / 2] - 1);
}

int IdleCoreCount() {
    const int cores = std::max(1, omp_get_num_procs());
    const int others = CountOtherRunnableThreads("/proc/stat", 5, 1000);
    if (others < 0) return cores;
    return std::max(1, cores - others);
}

int FitThreadsToIdleCores() {
    if (std::getenv("OMP_NUM_THREADS")) return omp_get_max_threads();
    const int threads = IdleCoreCount();
    omp_set_num_threads(threads);
    return threads;
}

}  // namespace console
