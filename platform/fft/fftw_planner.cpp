/*
 * Guards the FFTW planner with one shared mutex, held for a FftwPlannerLock's lifetime, and checks
 * the flags against fftw3.h.
 */
#include "platform/fft/fftw_planner.h"

#include <fftw3.h>

static_assert(kFftwPlannerFlags == (FFTW_ESTIMATE | FFTW_DESTROY_INPUT), "planner flags out of step with fftw3.h");

namespace {

std::mutex& PlannerMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

FftwPlannerLock::FftwPlannerLock() : guard_(PlannerMutex()) {}
