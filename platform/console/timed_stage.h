// The progress line of one stage of a long run, in the form of the tools' timing lines: Begin
// prints the stage's name followed by "..." and flushes it, so that the user sees what is running;
// End prints "\t Done. Computational time %f.\n" with the seconds since Begin (through
// ElapsedTimer), or, for a failed stage (a status other than 0), only ends the line. A stage made
// disabled prints nothing.
#pragma once

#include "platform/console/elapsed_timer.h"

namespace console {

class TimedStage {
public:
    explicit TimedStage(bool enabled) : enabled_(enabled) {}

    void Begin(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Ends the line Begin started (nothing when none is open) and returns status unchanged.
    int End(int status);

private:
    bool enabled_;
    bool open_ = false;
    ElapsedTimer timer_;
};

}  // namespace console
