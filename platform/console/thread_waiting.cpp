#include "platform/console/thread_waiting.h"

#include <unistd.h>

#include <cstdlib>

namespace console {

void UsePassiveThreadWaiting(char** argv) {
    if (!argv || std::getenv("OMP_WAIT_POLICY") || std::getenv("GOMP_SPINCOUNT")) return;
    if (setenv("OMP_WAIT_POLICY", "passive", 1) != 0) return;
    execv("/proc/self/exe", argv);
    // Not run again: go on with the runtime as it was loaded.
}

}  // namespace console
