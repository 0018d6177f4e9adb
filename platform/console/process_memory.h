// This process's memory figures, read from the kernel's status file (/proc/self/status).
//
// residentBytes is the resident set size now (VmRSS), peakResidentBytes the largest it has been
// (VmHWM), both in bytes and 64-bit. A query that cannot read the file, or finds either line
// missing or malformed, returns false and leaves the record untouched.
#pragma once

#include <cstdint>
#include <string>

namespace console {

struct ProcessMemory {
    int64_t residentBytes;
    int64_t peakResidentBytes;
};

// The figures of the calling process.
bool QueryProcessMemory(ProcessMemory* out);

// The figures from a file in the status format ("VmRSS:\t  1234 kB" lines).
bool ReadProcessMemoryStatus(const std::string& statusPath, ProcessMemory* out);

}  // namespace console

namespace console {

// The machine's memory (RAM and swap) in bytes, or this process's address-space limit when that is
// smaller; -1 when it cannot be told. Builders compare
// what a result certainly needs against it before they start, so a request that cannot fit ends
// with a message instead of exhausting the machine.
int64_t MachineMemoryBytes();

// Whether bytes fit in MachineMemoryBytes (true when it cannot be told).
bool FitsTheMachine(double bytes);

}  // namespace console
