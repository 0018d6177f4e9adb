#include "platform/console/process_memory.h"

#include <algorithm>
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

struct KilobyteLine {
    const char* key;  // with its colon, e.g. "VmRSS:"
    int64_t bytes;    // -1 until the line is found
};

// Reads the "Key: n kB" lines of the given keys from a file of the /proc formats; false when the
// file cannot be read, a key's line is malformed or missing.
template <size_t N>
bool ReadKilobyteLines(const std::string& path, KilobyteLine (&lines)[N]) {
    std::ifstream file(path);
    if (!file) return false;
    std::string line;
    while (std::getline(file, line)) {
        for (KilobyteLine& wanted : lines) {
            const size_t keyLength = std::strlen(wanted.key);
            if (line.compare(0, keyLength, wanted.key) == 0 && !ParseKilobytes(line, keyLength, &wanted.bytes))
                return false;
        }
    }
    return std::all_of(std::begin(lines), std::end(lines), [](const KilobyteLine& l) { return l.bytes >= 0; });
}

}  // namespace

bool ReadProcessMemoryStatus(const std::string& statusPath, ProcessMemory* out) {
    if (!out) return false;
    KilobyteLine lines[] = {{"VmRSS:", -1}, {"VmHWM:", -1}};
    if (!ReadKilobyteLines(statusPath, lines)) return false;
    *out = ProcessMemory{lines[0].bytes, lines[1].bytes};
    return true;
}

bool QueryProcessMemory(ProcessMemory* out) { return ReadProcessMemoryStatus("/proc/self/status", out); }

bool ReadAvailableMemory(const std::string& meminfoPath, int64_t* bytes) {
    if (!bytes) return false;
    KilobyteLine lines[] = {{"MemAvailable:", -1}, {"SwapFree:", -1}};
    if (!ReadKilobyteLines(meminfoPath, lines)) return false;
    *bytes = lines[0].bytes > INT64_MAX - lines[1].bytes ? INT64_MAX : lines[0].bytes + lines[1].bytes;
    return true;
}

}  // namespace console

namespace console {

namespace {

// Free RAM, buffers and free swap, for kernels whose meminfo has no MemAvailable line; -1 when
// unknown.
int64_t FreeMemoryBytes() {
    struct sysinfo info;
    if (sysinfo(&info) != 0) return -1;
    const uint64_t unit = info.mem_unit ? info.mem_unit : 1;
    const uint64_t units = uint64_t(info.freeram) + uint64_t(info.bufferram) + uint64_t(info.freeswap);
    return units > uint64_t(INT64_MAX) / unit ? INT64_MAX : static_cast<int64_t>(units * unit);
}

// The address space this process may still map: RLIMIT_AS less VmSize; -1 without a limit or
// when it cannot be told.
int64_t AddressSpaceLeft() {
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return -1;
    KilobyteLine mapped[] = {{"VmSize:", -1}};
    if (!ReadKilobyteLines("/proc/self/status", mapped)) return -1;
    const uint64_t cap = std::min<uint64_t>(limit.rlim_cur, uint64_t(INT64_MAX));
    return static_cast<int64_t>(cap) > mapped[0].bytes ? static_cast<int64_t>(cap) - mapped[0].bytes : 0;
}

}  // namespace

int64_t MachineMemoryBytes() {
    int64_t available = -1;
    if (!ReadAvailableMemory("/proc/meminfo", &available)) available = FreeMemoryBytes();
    const int64_t addressSpace = AddressSpaceLeft();
    if (addressSpace >= 0 && (available < 0 || addressSpace < available)) return addressSpace;
    return available;
}

bool FitsTheMachine(double bytes) {
    const int64_t machine = MachineMemoryBytes();
    return machine < 0 || bytes <= static_cast<double>(machine);
}

}  // namespace console
