#include "platform/dense_numerics/blas_threads.h"

#include <cblas.h>

#include <mutex>

namespace dense_numerics {

namespace {

// Guards held at once, across threads: the first one sets one thread and keeps the count it
// found, the last one puts that count back, so no guard restores the setting under another.
std::mutex guardMutex;
int guardsHeld = 0;
int savedThreads = 1;

}  // namespace

SingleThreadedBlas::SingleThreadedBlas() {
    const std::lock_guard<std::mutex> lock(guardMutex);
    if (guardsHeld++ == 0) {
        savedThreads = openblas_get_num_threads();
        if (savedThreads != 1) openblas_set_num_threads(1);
    }
}

SingleThreadedBlas::~SingleThreadedBlas() {
    const std::lock_guard<std::mutex> lock(guardMutex);
    if (--guardsHeld == 0 && savedThreads != 1) openblas_set_num_threads(savedThreads);
}

}  // namespace dense_numerics
