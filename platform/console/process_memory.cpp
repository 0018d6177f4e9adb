#include "platform/console/process_memory.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <sys/resource.h>
#include <sys/sysinfo.h>

namespace console {

namespace {

// Parses the value of a "Key:   1234 kB" line into bytes; false when it is not of that form.
bool ParseKilobytes(const std::string& line, size_t valueStart, int64_t* bytes) {
    const char* text = line.c_str() + valueStart;
    char* end = nullptr;
    errno = 0;
    const long long kilobytes = std::strtoll(text, &end, 10);
    if (end == text || errno != 0 || kilobytes < 0 || kilobytes > INT64_MAX / 1024) return false;
    while (*end == ' ' || *end == '\t') ++end;
    if (std::strcmp(end, "kB") != 0) return false;
    *bytes = static_cast<int64_t>(kilobytes) * 1024;
    return true;
}

}  // namespace

bool ReadProcessMemoryStatus(const std::string& statusPath, ProcessMemory* out) {
    if (!out) return false;
    std::ifstream status(statusPath);
    if (!status) return false;
    static const char kResident[] = "VmRSS:";
    static const char kPeak[] = "VmHWM:";
    ProcessMemory found{-1, -1};
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, sizeof kResident - 1, kResident) == 0) {
            if (!ParseKilobytes(line, sizeof kResident - 1, &found.residentBytes)) return false;
        } else if (line.compare(0, sizeof kPeak - 1, kPeak) == 0) {
            if (!ParseKilobytes(line, sizeof kPeak - 1, &found.peakResidentBytes)) return false;
        }
    }
    if (found.residentBytes < 0 || found.peakResidentBytes < 0) return false;
    *out = found;
    return true;
}

bool QueryProcessMemory(ProcessMemory* out) { return ReadProcessMemoryStatus("/proc/self/status", out); }

}  // namespace console

namespace console {

int64_t MachineMemoryBytes() {
    struct sysinfo info;
    if (sysinfo(&info) != 0) return -1;
    const uint64_t unit = info.mem_unit ? info.mem_unit : 1;
    const uint64_t units = uint64_t(info.totalram) + uint64_t(info.totalswap);
    uint64_t bytes = units > uint64_t(INT64_MAX) / unit ? uint64_t(INT64_MAX) : units * unit;
    // A process limited to less address space cannot hold more than that.
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < bytes)
        bytes = limit.rlim_cur;
    return static_cast<int64_t>(bytes);
}

bool FitsTheMachine(double bytes) {
    const int64_t machine = MachineMemoryBytes();
    return machine <= 0 || bytes <= static_cast<double>(machine);
}

}  // namespace console
