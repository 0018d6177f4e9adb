// Serialised access to the FFTW planner.
//
// FFTW's planner is not thread-safe; only plan execution is. Every plan creation and destruction
// in the system holds one FftwPlannerLock for its duration. Plans are single-threaded (FFTW's
// multithreaded plans may choose their algorithm by the thread count; work is spread over
// threads by running one-dimensional plans on fixed blocks instead) and made with
// FFTW_ESTIMATE: planning is then cheap, does not touch the arrays, and gives the same plan on
// every run, so results are reproducible.
#pragma once

#include <mutex>

class FftwPlannerLock {
public:
    FftwPlannerLock();
    FftwPlannerLock(const FftwPlannerLock&) = delete;
    FftwPlannerLock& operator=(const FftwPlannerLock&) = delete;

private:
    std::lock_guard<std::mutex> guard_;
};

// Planner flags for every plan of the system.
constexpr unsigned kFftwPlannerFlags = (1U << 6) /* FFTW_ESTIMATE */ | (1U << 0) /* FFTW_DESTROY_INPUT */;
