#include "platform/console/program_exit.h"

#include <cstdio>
#include <new>

namespace console {

int ExitStatusFromResult(int result) {
    if (result == 0) return 0;
    const int low = result & 0xff;
    return low != 0 ? low : 1;
}

int RunProgramBody(const char* programName, const std::function<int()>& body) {
    try {
        return ExitStatusFromResult(body());
    } catch (const std::bad_alloc&) {
        std::fflush(stdout);
        std::printf("%s: not enough memory.\n", programName ? programName : "program");
        return 1;
    }
}

}  // namespace console
