/*
 * Keeps one progress line open at a time: Begin starts it, End finishes it, and a Begin while a
 * line is still open first ends that one as a success.
 */
#include "platform/console/timed_stage.h"

#include <cstdarg>
#include <cstdio>

namespace console {

void TimedStage::Begin(const char* format, ...) {
    if (!enabled_) return;
    if (open_) End(0);
    va_list arguments;
    va_start(arguments, format);
    std::vprintf(format, arguments);
    va_end(arguments);
    std::printf("...");
    std::fflush(stdout);
    open_ = true;
    // Restarted last, so that printing the name is not timed.
    timer_.Restart();
}

int TimedStage::End(int status) {
    if (!open_) return status;
    open_ = false;
    if (status == 0) std::printf("\t Done. Computational time %f.\n", timer_.Seconds());
    else std::printf("\n");
    std::fflush(stdout);
    return status;
}

}  // namespace console
