// Serialised access to the FFTW planner.
//
// FFTW's planner and its global thread setting are not thread-safe; only plan execution is.
// Every plan creation and destruction in the system holds one FftwPlannerLock for its
// duration. The first lock initialises FFTW's threads library once, whatever thread gets there
// first. Plans are made with FFTW_ESTIMATE: planning is then cheap, does not touch the arrays,
// and gives the same plan on every run, so results are reproducible.
#pragma once

#include <mutex>

class FftwPlannerLock {
public:
    // threadCount below 1 counts as 1; the count applies to the plans created under this lock.
    explicit FftwPlannerLock(int threadCount = 1);
    FftwPlannerLock(const FftwPlannerLock&) = delete;
    FftwPlannerLock& operator=(const FftwPlannerLock&) = delete;

private:
    std::lock_guard<std::mutex> guard_;
};

// Planner flags for every plan of the system.
constexpr unsigned kFftwPlannerFlags = (1U << 6) /* FFTW_ESTIMATE */ | (1U << 0) /* FFTW_DESTROY_INPUT */;
