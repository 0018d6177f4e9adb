// The 8-bit file deconvolution tool on a 1024 x 768 colour picture blurred by a 31 x 31 diagonal
// motion kernel, with four ringing layers, whole and split into its parts on one padded plane of
// the same size: the smooth padding of the three channels (at the margins of the bordered 33 x 33
// kernel of the plain deconvolution and of the 31 x 31 kernel of the ringing layers), the
// smooth-region map of one padded plane, one deconvolution of it by the high-order prior engine
// as the tool runs it (map already made), and beside them one plain frequency-domain Deconvolve
// of the same padded plane. A colour run pads the three channels twice (for the plain
// deconvolution's kernel and for the layers' kernel), makes six maps (one per channel and
// padding) and deconvolves 15 padded planes (three channels, plainly and for each layer): those
// 15 deconvolutions, with the tool's weights and engines and their maps made beforehand, are
// timed together beside the whole tool. The counter load1 is the machine's one-minute load
// average when the benchmark ended.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "bench/support/quiet_stdout.h"
#include "bench/support/super_resolution_inputs.h"
#include "engines/deconvolution/deconvolution_servant.h"
#include "engines/deconvolution/image_deconvolution_engine.h"
#include "engines/deconvolution/image_deconvolution_engine_high_order.h"
#include "engines/deconvolution/smooth_region_map.h"
#include "foundation/kernel_convolution.h"
#include "foundation/my_simple_image_io.h"
#include "harness/image_deconvolution_engine_tester.h"
#include "kernel_library/system_initializer.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int kW = 1024, kH = 768, kKernel = 31;
constexpr int kBordered = kKernel + 2;  // the plain deconvolution's kernel with its zero border
constexpr size_t kPlane = static_cast<size_t>(kW) * kH;
constexpr double kNoiseStrength = 0.01;  // engine weight 0.01 / 2000
constexpr double kLocalPriorWeight = 1.0;

std::vector<double> Kernel() {
    std::vector<double> k(kKernel * kKernel, 0.0);
    for (int i = 0; i < kKernel; ++i) k[static_cast<size_t>(i) * kKernel + i] = 1.0 / kKernel;
    return k;
}

const std::vector<double>& BlurredPlanes() {
    static const std::vector<double> blurred = [] {
        const std::vector<double> sharp = TexturedColourPlanes(kW, kH), kernel = Kernel();
        std::vector<double> planes(sharp.size());
        for (int c = 0; c < 3; ++c)
            ConvolveFft(sharp.data() + c * kPlane, kW, kH, kernel.data(), kKernel, kKernel, planes.data() + c * kPlane);
        return planes;
    }();
    return blurred;
}

// The first channel padded as the plain deconvolution pads it.
struct PaddedPlane {
    std::vector<double> values;
    int width = 0, height = 0;
};

const PaddedPlane& FirstChannelPadded() {
    static const PaddedPlane padded = [] {
        PaddedPlane p;
        DeconvPadParams pad{BlurredPlanes().data(), nullptr, nullptr, kW, kH, 1, 0, 0, kBordered, kBordered, 1};
        if (CDeconvolutionServant::PadForDeconvolution(&pad) != 0) return p;
        p.width = pad.targetWidth;
        p.height = pad.targetHeight;
        p.values.assign(pad.target, pad.target + static_cast<size_t>(p.width) * p.height);
        std::free(pad.target);
        return p;
    }();
    return padded;
}

void RecordLoad(benchmark::State& state) {
    double load[1] = {0.0};
    if (getloadavg(load, 1) == 1) state.counters["load1"] = load[0];
}

void BM_FileDeconvToolWithFourRingingLayers(benchmark::State& state) {
    CSystemInitializer::Startup();
    TempDir dir;
    const std::string in = dir.file("blurred.png"), kernel = dir.file("kernel.png"), out = dir.file("restored.png");
    const std::vector<double> k = Kernel();
    std::vector<double> kernelPicture(k.size());
    for (size_t i = 0; i < k.size(); ++i) kernelPicture[i] = k[i] * kKernel;  // 0 or 1
    if (CMySimpleImageIO::SaveImagePlanesA(BlurredPlanes().data(), kW, kH, 3, in.c_str()) != 0 ||
        CMySimpleImageIO::SaveGrayImageA(kernelPicture.data(), kKernel, kKernel, kernel.c_str(), kGraySavePlain) != 0)
        return state.SkipWithError("cannot write the input");
    std::string args[] = {"RunFileDeconvTool",
                          in,
                          kernel,
                          out,
                          "1",
                          std::to_string(kNoiseStrength),
                          std::to_string(kLocalPriorWeight),
                          "0.2",
                          "0.5",
                          "2.0",
                          "1.2"};
    char* argv[11];
    for (int i = 0; i < 11; ++i) argv[i] = args[i].data();
    for (auto _ : state) {
        const QuietStdout quiet;
        CImageDeconvolutionEngineTester::RunFileDeconvTool(11, argv);
    }
    CSystemInitializer::Shutdown();
    RecordLoad(state);
}

// Argument: the kernel size whose margins the padding takes.
void BM_SmoothPaddingOfThreeChannels(benchmark::State& state) {
    const int kernelSize = static_cast<int>(state.range(0));
    for (auto _ : state) {
        DeconvPadParams pad{BlurredPlanes().data(), nullptr, nullptr, kW, kH, 3, 0, 0, kernelSize, kernelSize, 1};
        if (CDeconvolutionServant::PadForDeconvolution(&pad) != 0) return state.SkipWithError("padding failed");
        std::free(pad.target);
    }
    RecordLoad(state);
}

void BM_SmoothRegionMapOfOnePaddedPlane(benchmark::State& state) {
    const PaddedPlane& p = FirstChannelPadded();
    if (p.values.empty()) return state.SkipWithError("padding failed");
    std::vector<double> map(p.values.size());
    for (auto _ : state) {
        SmoothRegionMapParams params{p.values.data(), map.data(),   p.width, p.height, 15, 15, 9,
                                     3 * kBordered,   3 * kBordered};
        RUzuvorOmegaMap::ComputeSmoothRegionMap(&params, 0.000144);
    }
    RecordLoad(state);
}

std::vector<double> BorderedKernel() {
    const std::vector<double> k = Kernel();
    std::vector<double> b(kBordered * kBordered, 0.0);
    for (int y = 0; y < kKernel; ++y)
        for (int x = 0; x < kKernel; ++x) b[static_cast<size_t>(y + 1) * kBordered + x + 1] = k[y * kKernel + x];
    return b;
}

void BM_HighOrderDeconvolveOfOnePaddedPlane(benchmark::State& state) {
    const PaddedPlane& p = FirstChannelPadded();
    if (p.values.empty()) return state.SkipWithError("padding failed");
    const std::vector<double> kernel = BorderedKernel();
    CImageDeconvolutionEngineHighOrder engine;
    engine.Initialize(nullptr, p.width, p.height, 0);
    engine.SetKernel(kernel.data(), kBordered, kBordered);
    engine.SetLocalPriorParameters(kLocalPriorWeight, 15, 15, 0.000144, 9);
    engine.SetNaturalPriorParameters(0.0001, 0.5, 1.0);
    engine.SetInput(p.values.data());
    engine.SetHighOrderMode(129);
    for (auto _ : state) benchmark::DoNotOptimize(engine.Deconvolve(kNoiseStrength / 2000));
    RecordLoad(state);
}

void BM_PlainDeconvolveOfOnePaddedPlane(benchmark::State& state) {
    const PaddedPlane& p = FirstChannelPadded();
    if (p.values.empty()) return state.SkipWithError("padding failed");
    const std::vector<double> kernel = BorderedKernel();
    CImageDeconvolutionEngine engine;
    engine.Initialize(p.values.data(), p.width, p.height, 0);
    engine.SetKernel(kernel.data(), kBordered, kBordered);
    for (auto _ : state) benchmark::DoNotOptimize(engine.Deconvolve(kNoiseStrength / 2000));
    RecordLoad(state);
}

// The 15 padded deconvolutions of a colour run as the tool runs them, their smooth-region maps
// made beforehand: each channel padded for the bordered 33 x 33 kernel and deconvolved with the
// noise weight, then padded for the 31 x 31 kernel and deconvolved with the weight times 2, 4, 8
// and 16 (the four ringing layers), one engine per padding and weight as the tool sets them up.
void BM_FileDeconvToolsFifteenPaddedDeconvolutions(benchmark::State& state) {
    struct Padding {
        std::vector<double> planes, maps;
        std::vector<double> kernel;
        int width = 0, height = 0, kernelSize = 0;
    };
    Padding paddings[2];
    const std::vector<double> bordered = BorderedKernel(), plain = Kernel();
    for (int i = 0; i < 2; ++i) {
        Padding& p = paddings[i];
        p.kernelSize = i == 0 ? kBordered : kKernel;
        p.kernel = i == 0 ? bordered : plain;
        DeconvPadParams pad{BlurredPlanes().data(), nullptr, nullptr, kW, kH, 3, 0, 0, p.kernelSize, p.kernelSize, 1};
        if (CDeconvolutionServant::PadForDeconvolution(&pad) != 0) return state.SkipWithError("padding failed");
        p.width = pad.targetWidth;
        p.height = pad.targetHeight;
        const size_t plane = static_cast<size_t>(p.width) * p.height;
        p.planes.assign(pad.target, pad.target + 3 * plane);
        std::free(pad.target);
        p.maps.resize(3 * plane);
        for (int c = 0; c < 3; ++c) {
            SmoothRegionMapParams params{p.planes.data() + c * plane,
                                         p.maps.data() + c * plane,
                                         p.width,
                                         p.height,
                                         15,
                                         15,
                                         9,
                                         3 * p.kernelSize,
                                         3 * p.kernelSize};
            RUzuvorOmegaMap::ComputeSmoothRegionMap(&params, 0.000144);
        }
    }
    const double weight = kNoiseStrength / 2000;
    const std::pair<int, double> runs[] = {
        {0, weight}, {1, 2 * weight}, {1, 4 * weight}, {1, 8 * weight}, {1, 16 * weight}};
    for (auto _ : state)
        for (const auto& run : runs) {
            const Padding& p = paddings[run.first];
            const size_t plane = static_cast<size_t>(p.width) * p.height;
            CImageDeconvolutionEngineHighOrder engine;
            engine.Initialize(nullptr, p.width, p.height, 0);
            engine.SetKernel(p.kernel.data(), p.kernelSize, p.kernelSize);
            engine.SetLocalPriorParameters(kLocalPriorWeight, 15, 15, 0.000144, 9);
            engine.SetNaturalPriorParameters(0.0001, 0.5, 1.0);
            for (int c = 0; c < 3; ++c) {
                engine.SetInputWithSmoothRegionMap(p.planes.data() + c * plane, p.maps.data() + c * plane);
                engine.SetHighOrderMode(129);
                if (engine.Deconvolve(run.second) != 0) return state.SkipWithError("deconvolution failed");
            }
        }
    RecordLoad(state);
}

}  // namespace

BENCHMARK(BM_FileDeconvToolWithFourRingingLayers)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_FileDeconvToolsFifteenPaddedDeconvolutions)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_SmoothPaddingOfThreeChannels)
    ->ArgName("kernel")
    ->Arg(kBordered)
    ->Arg(kKernel)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_SmoothRegionMapOfOnePaddedPlane)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_HighOrderDeconvolveOfOnePaddedPlane)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_PlainDeconvolveOfOnePaddedPlane)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
