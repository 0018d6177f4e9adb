// File deconvolution of a 1024 x 768 colour picture with a 31 x 31 kernel and four ringing
// layers, beside one plain frequency-domain deconvolution of one 1024 x 768 plane: the ratio is
// what the whole file run (reading, padding, three channels, four layers, saving) costs.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "engines/deconvolution/deconv_agent.h"
#include "engines/deconvolution/image_deconvolution_engine.h"
#include "foundation/my_simple_image_io.h"
#include "kernel_library/system_initializer.h"

namespace {

// Both benchmarks use this plane size and kernel size, so the ratio of their times is not skewed
// by a difference in problem size.
constexpr int kWidth = 1024, kHeight = 768, kKernel = 31;

// The wave runs on over the flat index, so the planes lie one after another (plane c starts at c *
// kWidth * kHeight) and differ from each other. Values stay within 0.1 to 0.9.
std::vector<double> Planes(int channels) {
    std::vector<double> v(static_cast<size_t>(kWidth) * kHeight * channels);
    for (size_t i = 0; i < v.size(); ++i) v[i] = 0.5 + 0.4 * std::sin(0.013 * i) * std::cos(0.0007 * i);
    return v;
}

std::vector<double> Kernel() {
    std::vector<double> k(kKernel * kKernel, 0.0);
    // One unit entry per column along a slanted stroke, so the sum is 31 until a caller normalises
    // it. The division truncates toward zero: column 0 lands in row 15 - 5 = 10, columns 13 to 17
    // share row 15, and column 30 lands in row 20.
    for (int i = 0; i < kKernel; ++i) k[(kKernel / 2 + (i - kKernel / 2) / 3) * kKernel + i] = 1.0;
    return k;
}

const std::string& Folder() {
    // The static initialiser runs once, so later calls reuse the folder and its pictures.
    static const std::string folder = [] {
        const std::string f = (std::filesystem::temp_directory_path() / "file_deconvolution_bench").string();
        std::filesystem::create_directories(f);
        const std::vector<double> picture = Planes(3), kernel = Kernel();
        CMySimpleImageIO::SaveImagePlanesA(picture.data(), kWidth, kHeight, 3, (f + "/in.png").c_str());
        CMySimpleImageIO::SaveGrayImageA(kernel.data(), kKernel, kKernel, (f + "/k.png").c_str(), 0);
        return f;
    }();
    return folder;
}

void BM_DeconvolveImageFilesWithFourRingingLayers(benchmark::State& state) {
    CSystemInitializer::Startup();
    // Fetched before the loop, so that writing the inputs stays out of the measured time.
    const std::string& f = Folder();
    for (auto _ : state)
        benchmark::DoNotOptimize(CDeconvAgent::DeconvolveImageFiles((f + "/in.png").c_str(), (f + "/k.png").c_str(),
                                                                    (f + "/out.png").c_str(), 1, 0.01, 1.0, 0.2, 0.5,
                                                                    2.0, 1.2));
    CSystemInitializer::Shutdown();
}
BENCHMARK(BM_DeconvolveImageFilesWithFourRingingLayers)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_PlainDeconvolveOfOnePlane(benchmark::State& state) {
    const std::vector<double> plane = Planes(1), kernel = Kernel();
    std::vector<double> k = kernel;
    double sum = 0.0;
    // Turns the 31 ones into 1/31 each, so the kernel sums to 1 and keeps the plane's brightness.
    for (double v : k) sum += v;
    for (double& v : k) v /= sum;
    CImageDeconvolutionEngine engine;
    engine.Initialize(plane.data(), kWidth, kHeight, 0);
    engine.SetKernel(k.data(), kKernel, kKernel);
    // With a single iteration the timed call is also the engine's first, so it includes allocating
    // the work planes.
    for (auto _ : state) benchmark::DoNotOptimize(engine.Deconvolve(0.01 / 2000));
}
BENCHMARK(BM_PlainDeconvolveOfOnePlane)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
