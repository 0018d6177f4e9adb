// How a program turns its tool's result into a process exit status, and the guard every
// program entry runs its work in.
//
// ExitStatusFromResult: 0 stays 0; a negative or positive result keeps its low byte
// (-1 -> 255, -2 -> 254), and a non-zero result whose low byte is 0 becomes 1, so a failure is
// never reported as success.
// RunProgramBody runs body and returns its exit status. An exception that leaves body ends in one
// line on standard output naming the program ("not enough memory." when memory ran out, the
// exception's text for any other std::exception) and the status 1 instead of an abort.
#pragma once

#include <functional>

namespace console {

int ExitStatusFromResult(int result);

int RunProgramBody(const char* programName, const std::function<int()>& body);

}  // namespace console
