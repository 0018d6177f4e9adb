/*
 * Brings the built-in libraries up and down behind a two-state flag, so a repeated Startup or
 * Shutdown returns before building or freeing twice.
 */
#include "kernel_library/system_initializer.h"

#include <cstdlib>
#include <ctime>

#include "kernel_library/filter_bank.h"
#include "kernel_library/transdb.h"

namespace {
int startupFlag = 0;
}

void CSystemInitializer::Startup() {
    if (startupFlag != 0) return;
    // Runs started within the same second get the same seed.
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    TWKernelLib::CTWKernelLibManager::BuildFilterBank();
    InitTransvLibs();
    startupFlag = 1;
}

void CSystemInitializer::Shutdown() {
    if (startupFlag != 1) return;
    TWKernelLib::CTWKernelLibManager::FreeFilterBank();
    FreeTransvLibs();
    startupFlag = 0;
}

bool CSystemInitializer::IsStarted() { return startupFlag == 1; }
