// What a calibration can take on: the kernel size of each coarse-to-fine level, whether a
// location's samples determine its kernel, and how many locations fit in memory at once.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "engines/kernel_estimation/rideded_eroro_01.h"
#include "platform/console/process_memory.h"

void CRidededEroro_01::LevelKernelSize(int kW, int kH, int levels, int level, double ratio, int* w, int* h) {
    if (level >= levels - 1) {
        *w = kW;
        *h = kH;
        return;
    }
    const double scale = std::pow(ratio, levels - 1 - level);
    *w = static_cast<int>(std::ceil(scale * kW));
    *h = static_cast<int>(std::ceil(scale * kH));
}

int CRidededEroro_01::CheckCalibrationEquations(int planes, int channels, int kW, int kH, int levels) {
    int w = 0, h = 0;
    LevelKernelSize(kW, kH, levels, 0, 0.5, &w, &h);
    const int64_t values = static_cast<int64_t>(w) * h;
    if (planes >= values) return 0;
    const int perPair = std::max(1, channels);
    const int pairs = planes / perPair;
    std::printf(
        "Cannot calibrate %d x %d kernels from %d picture pair%s: a location gives %d equation%s (one per "
        "picture channel), fewer than the %lld values of its kernel at the coarsest level (%d x %d); at least %lld "
        "pairs "
        "are needed.\n",
        kW, kH, pairs, pairs == 1 ? "" : "s", planes, planes == 1 ? "" : "s", static_cast<long long>(values), w, h,
        static_cast<long long>((values + perPair - 1) / perPair));
    return -1;
}

int CRidededEroro_01::CalibrationTeam(int planes, int kW, int kH, int levels, int64_t sharedBytes, int wanted) {
    // One location holds the two dense priors of every level and a level's patches, and at the
    // finest level its normal matrix and the two priors restricted to the free values.
    double values = 0.0;
    for (int i = 0; i < levels; ++i) {
        int w = 0, h = 0;
        LevelKernelSize(kW, kH, levels, i, 0.5, &w, &h);
        const double n = static_cast<double>(w) * h;
        values += 2.0 * n * n + static_cast<double>(planes) * n;
    }
    const double n = static_cast<double>(kW) * kH;
    values += 3.0 * n * n;
    const double perLocation = 8.0 * values;
    const int64_t machine = console::MachineMemoryBytes();
    if (machine < 0) return std::max(1, wanted);
    const double room = static_cast<double>(machine) - static_cast<double>(sharedBytes);
    if (room < perLocation) {
        std::printf(
            "Cannot calibrate %d x %d kernels: a location's dense system needs %.1f GB, more than the %.1f GB "
            "of memory available.\n",
            kW, kH, perLocation / 1e9, static_cast<double>(machine) / 1e9);
        return 0;
    }
    return static_cast<int>(std::max(1.0, std::min<double>(std::max(1, wanted), std::floor(room / perLocation))));
}
