/*
 * Reads the steady clock as seconds in a double, so setting the system's date cannot make a
 * measured interval jump or turn negative.
 */
#include "platform/console/elapsed_timer.h"

#include <chrono>

namespace console {

double MonotonicSeconds() {
    using clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

ElapsedTimer::ElapsedTimer() : start_(MonotonicSeconds()) {}

void ElapsedTimer::Restart() { start_ = MonotonicSeconds(); }

double ElapsedTimer::Seconds() const { return MonotonicSeconds() - start_; }

}  // namespace console
