// Address-space limits for tests.
//
// kAddressSanitizerBuild: the build reserves far more address space than any useful limit, so a
// test that limits it cannot run there (and says so).
//
// ScopedAddressSpaceRoom limits the calling process for a scope: RLIMIT_AS set to what it maps
// when the scope starts (VmSize) plus room bytes, and put back when the scope ends. ok() tells
// whether the limit was set; what the process allocates inside the scope beyond the room fails.
#pragma once

#include <sys/resource.h>

#include <cstdint>
#include <fstream>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizerBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizerBuild = true;
#else
constexpr bool kAddressSanitizerBuild = false;
#endif
#else
constexpr bool kAddressSanitizerBuild = false;
#endif

class ScopedAddressSpaceRoom {
public:
    explicit ScopedAddressSpaceRoom(int64_t room) {
        if (getrlimit(RLIMIT_AS, &saved_) != 0) return;
        std::ifstream status("/proc/self/status");
        std::string line;
        int64_t mappedKb = -1;
        while (std::getline(status, line))
            if (line.rfind("VmSize:", 0) == 0) mappedKb = std::stoll(line.substr(7));
        struct rlimit limited = saved_;
        limited.rlim_cur = static_cast<rlim_t>(mappedKb * 1024 + room);
        if (mappedKb <= 0 || (saved_.rlim_max != RLIM_INFINITY && limited.rlim_cur > saved_.rlim_max)) return;
        ok_ = setrlimit(RLIMIT_AS, &limited) == 0;
    }
    ~ScopedAddressSpaceRoom() {
        if (ok_) setrlimit(RLIMIT_AS, &saved_);
    }
    ScopedAddressSpaceRoom(const ScopedAddressSpaceRoom&) = delete;
    ScopedAddressSpaceRoom& operator=(const ScopedAddressSpaceRoom&) = delete;

    bool ok() const { return ok_; }

private:
    struct rlimit saved_ {};
    bool ok_ = false;
};
