/*
 * Forwards clock, error text and memory queries to the platform console layer, adding only the
 * printing and the handling of missing results; it keeps no state between calls.
 */
#include "harness/console_utilities.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/console/elapsed_timer.h"
#include "platform/console/process_memory.h"
#include "platform/console/system_error_text.h"

double GetTimeSeconds() { return console::MonotonicSeconds(); }

void PrintSystemError(int code) {
    const std::string text = console::SystemErrorText(code);
    if (text.empty()) return;
    std::fputs("\t", stderr);
    std::printf("%s\n", text.c_str());
}

// Call this directly after the failing call, since later library calls may overwrite errno.
void PrintLastSystemError() { PrintSystemError(errno); }

void GetMemoryUsage(int64_t* workingSet, int64_t* peakWorkingSet) {
    console::ProcessMemory memory;
    if (!console::QueryProcessMemory(&memory)) {
        std::fputs("Failed to get process memory info\n", stderr);
        return;
    }
    if (workingSet) *workingSet = memory.residentBytes;
    if (peakWorkingSet) *peakWorkingSet = memory.peakResidentBytes;
}
