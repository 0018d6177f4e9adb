// The image-patch lookup on a 1024 x 768 colour image with all 34 registry slots holding their
// built-in patches: a full scan (no patch in the image) and a scan that finds one patch near
// its end. Reports the 64 x 64 windows compared per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "kernel_library/image_patch_library.h"
#include "kernel_library/transdb.h"

namespace {

using TWKernelLibTransv::CTWImagePatchTransvLibManager;

constexpr int kWidth = 1024, kHeight = 768, kChannels = 3;

uint32_t Step(uint32_t& s) { return s = s * 1664525u + 1013904223u; }

// A photograph-like test image: smooth shading plus fine texture, values in [0, 1].
std::vector<double> TestImage() {
    std::vector<double> image(static_cast<size_t>(kWidth) * kHeight * kChannels);
    uint32_t s = 424242u;
    for (int c = 0; c < kChannels; ++c)
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                image[(static_cast<size_t>(c) * kHeight + y) * kWidth + x] =
                    0.2 + 0.3 * x / kWidth + 0.2 * y / kHeight + 0.1 * c + ((Step(s) >> 24) % 64) / 1024.0;
    return image;
}

void Lookup(benchmark::State& state, bool withPatch) {
    InitTransvLibs();
    int filled = 0;
    for (int slot = 0; slot < CTWImagePatchTransvLibManager::EntryCount(); ++slot) {
        const ImagePatchEntry* e = CTWImagePatchTransvLibManager::Slot(slot);
        filled += e && e->data;
    }
    std::vector<double> image = TestImage();
    if (withPatch) {  // slot 20's patch, as turned, in the blue plane, near the end of the scan
        const double* patch = CTWImagePatchTransvLibManager::Slot(20)->data;
        for (int r = 0; r < 64; ++r)
            for (int x = 0; x < 64; ++x)
                image[(2 * static_cast<size_t>(kHeight) + 700 + r) * kWidth + 900 + x] = patch[r * 64 + x];
    }
    double* kernel = nullptr;
    int kw = 0, kh = 0;
    for (auto _ : state) {
        QueryKernelByImage(image.data(), kWidth, kHeight, kChannels, &kernel, &kw, &kh);
        benchmark::DoNotOptimize(kernel);
    }
    if (filled != 34) state.SkipWithError("the registry is not full");
    if (withPatch != (kernel != nullptr)) state.SkipWithError("unexpected lookup result");
    const double windows = 34.0 * kChannels * (kWidth - 63) * (kHeight - 63);
    state.counters["windows_per_second"] =
        benchmark::Counter(windows * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    FreeTransvLibs();
}

void BM_ImagePatchLookupFullScan(benchmark::State& state) { Lookup(state, false); }
void BM_ImagePatchLookupOnePatch(benchmark::State& state) { Lookup(state, true); }

}  // namespace

BENCHMARK(BM_ImagePatchLookupFullScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImagePatchLookupOnePatch)->Unit(benchmark::kMillisecond);
