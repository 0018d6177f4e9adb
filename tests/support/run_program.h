// Runs a program with arguments (no shell), capturing its standard output and exit status.
// RunProgramWithMemoryLimit runs it with its address space limited to addressSpaceBytes, so that
// its allocations fail (bad_alloc or a null result) beyond that instead of exhausting the machine;
// the child runs one OpenMP and one OpenBLAS thread, so that what it holds does not depend on the
// machine's cores (and OpenBLAS's own buffers do not run into the limit at start-up). It cannot serve builds with
// AddressSanitizer, which reserves far more address space than any useful limit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ProgramRun {
    int exitStatus = -1;  // 0..255, or -1 when the program could not be run or ended by a signal
    std::string output;   // standard output
};

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments);

ProgramRun RunProgramWithMemoryLimit(const std::string& program, const std::vector<std::string>& arguments,
                                     int64_t addressSpaceBytes);
