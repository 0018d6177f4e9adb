// Runs a program as a child process (posix_spawn of util-linux's prlimit, which sets the limits
// and execs the program; no shell) in a given working folder under a memory and a time limit,
// collecting what it printed and how it ended.
//
// The child gets its own process group, standard input from /dev/null, the given environment
// additions on top of the parent's, RLIMIT_CPU of the time limit (plus one second) and, unless
// memoryBytes is 0, RLIMIT_AS of memoryBytes. A program that prlimit cannot start ends with
// status 127 or 126. The parent kills the group when the wall-clock
// limit passes (kWallClockFactor times the time limit, so that a busy machine does not fail a
// run that uses little processor time).
#pragma once

#include <string>
#include <utility>
#include <vector>

constexpr double kWallClockFactor = 6.0;

struct RunLimits {
    double seconds = 20.0;
    unsigned long long memoryBytes = 0;  // 0: no address-space limit
    std::vector<std::pair<std::string, std::string>> environment;
};

struct LimitedRun {
    bool started = false;
    bool exited = false;    // ended by exit; exitStatus holds the status
    int exitStatus = -1;    // 0..255
    int signal = 0;         // the signal that ended it, or 0
    bool timedOut = false;  // killed at the wall-clock limit
    double seconds = 0.0;   // wall-clock time
    std::string output;     // standard output
    std::string errors;     // standard error
};

LimitedRun RunWithLimits(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& workingFolder, const RunLimits& limits);
