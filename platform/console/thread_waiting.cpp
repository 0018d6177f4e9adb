#include "platform/console/thread_waiting.h"

#include <unistd.h>

#include <cstdlib>

namespace console {

void UsePassiveThreadWaiting(char** argv) {
    if (!argv || std::getenv("OMP_WAIT_POLICY") || std::getenv("GOMP_SPINCOUNT")) return;
    if (setenv("OMP_WAIT_POLICY", "passive", 1) != 0) return;
    // BLAS runs on one thread throughout (bit-identical results): no OpenBLAS workers to start,
    // which would otherwise spin on every core for a while after the library is loaded.
    if (!std::getenv("OPENBLAS_NUM_THREADS")) setenv("OPENBLAS_NUM_THREADS", "1", 1);
    execv("/proc/self/exe", argv);
    // Not run again: go on with the runtime as it was loaded.
}

}  // namespace console
