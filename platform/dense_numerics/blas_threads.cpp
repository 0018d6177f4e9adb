/*
 * Sets OpenBLAS to one thread on construction, under a mutex so that concurrent constructors check
 * and set in turn.
 */
#include "platform/dense_numerics/blas_threads.h"

#include <cblas.h>

#include <mutex>

namespace dense_numerics {

namespace {

std::mutex guardMutex;

}  // namespace

SingleThreadedBlas::SingleThreadedBlas() {
    const std::lock_guard<std::mutex> lock(guardMutex);
    if (openblas_get_num_threads() != 1) openblas_set_num_threads(1);
}

}  // namespace dense_numerics
