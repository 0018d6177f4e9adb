#include "kernel_library/system_initializer.h"

#include <cstdlib>
#include <ctime>

namespace {
int startupFlag = 0;
}

void CSystemInitializer::Startup() {
    if (startupFlag != 0) return;
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    startupFlag = 1;
}

void CSystemInitializer::Shutdown() {
    if (startupFlag != 1) return;
    startupFlag = 0;
}

bool CSystemInitializer::IsStarted() { return startupFlag == 1; }
