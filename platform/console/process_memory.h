// This process's memory figures, read from the kernel's status file (/proc/self/status), and
// what it can still allocate.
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

// MemAvailable plus SwapFree of a file in the /proc/meminfo format, in bytes; false (bytes
// untouched) when the file cannot be read or either line is missing or malformed.
bool ReadAvailableMemory(const std::string& meminfoPath, int64_t* bytes);

}  // namespace console

namespace console {

// What this process can still allocate, in bytes: the memory the machine has available now (RAM
// that can be freed without swapping, MemAvailable, plus free swap), or the room left under the
// process's address-space limit (RLIMIT_AS less the address space it maps already, VmSize) when
// that is smaller; -1 when neither can be told. Builders compare what a result certainly needs
// against it before they start, so a request that cannot fit ends with a message instead of
// exhausting the machine. Memory held by the caller is already counted out; what it allocates
// next is not.
int64_t MachineMemoryBytes();

// Whether bytes fit in MachineMemoryBytes (true when it cannot be told).
bool FitsTheMachine(double bytes);

}  // namespace console
