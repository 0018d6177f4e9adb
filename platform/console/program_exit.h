// How a program turns its tool's result into a process exit status, and the guard every
// program entry runs its work in.
//
// ExitStatusFromResult: 0 stays 0; a negative or positive result keeps its low byte
// (-1 -> 255, -2 -> 254), and a non-zero result whose low byte is 0 becomes 1, so a failure is
// never reported as success.
// RunProgramBody runs body and returns its exit status; when memory runs out it prints one line
// naming the program to standard output and returns 1 instead of ending in an exception.
#pragma once

#include <functional>

namespace console {

int ExitStatusFromResult(int result);

int RunProgramBody(const char* programName, const std::function<int()>& body);

}  // namespace console
