// Runs the rest of a scope at the given OpenMP thread count and restores the previous count.
#pragma once

#include <omp.h>

class ScopedOmpThreads {
public:
    explicit ScopedOmpThreads(int threads) : saved_(omp_get_max_threads()) { omp_set_num_threads(threads); }
    ~ScopedOmpThreads() { omp_set_num_threads(saved_); }
    ScopedOmpThreads(const ScopedOmpThreads&) = delete;
    ScopedOmpThreads& operator=(const ScopedOmpThreads&) = delete;

private:
    int saved_;
};
