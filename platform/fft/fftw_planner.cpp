#include "platform/fft/fftw_planner.h"

#include <fftw3.h>

static_assert(kFftwPlannerFlags == (FFTW_ESTIMATE | FFTW_DESTROY_INPUT), "planner flags out of step with fftw3.h");

namespace {

std::mutex& PlannerMutex() {
    static std::mutex mutex;
    return mutex;
}

void InitialiseThreadsOnce() {
    static std::once_flag once;
    std::call_once(once, [] { fftw_init_threads(); });
}

}  // namespace

FftwPlannerLock::FftwPlannerLock(int threadCount) : guard_((InitialiseThreadsOnce(), PlannerMutex())) {
    fftw_plan_with_nthreads(threadCount < 1 ? 1 : threadCount);
}
