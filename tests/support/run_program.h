// Runs a program with arguments (no shell), capturing its standard output and exit status.
#pragma once

#include <string>
#include <vector>

struct ProgramRun {
    int exitStatus = -1;  // 0..255, or -1 when the program could not be run
    std::string output;   // standard output
};

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments);
