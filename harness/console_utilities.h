// Process-level services for the console tools: a monotonic clock, the system's text of an
// error code, and this process's memory figures.
//
// GetTimeSeconds reads a monotonic wall clock; only differences of two readings mean anything.
// PrintSystemError writes a tab to standard error and the text of an errno code, with a line
// end, to standard output; a code the system has no text for prints nothing.
// GetMemoryUsage stores the resident set size now and at its peak, in bytes; when the figures
// cannot be read it prints "Failed to get process memory info" to standard error and leaves
// the outputs as they were, so callers initialise them.
#pragma once

#include <cstdint>

// Seconds on a monotonic wall clock with an arbitrary origin.
double GetTimeSeconds();

void PrintSystemError(int code);

// PrintSystemError of the current errno.
void PrintLastSystemError();

// Either output may be null and is then skipped.
void GetMemoryUsage(int64_t* workingSet, int64_t* peakWorkingSet);
