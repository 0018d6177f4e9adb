// Calibration of every pixel of a 64 x 48 set of 9 colour image pairs (27 planes, enough for the
// 25 values of the coarsest 5 x 5 level) with 9 x 9 kernels, and its parts, each as seconds per location (counter
// "s_per_location"):
//   WindowFetch        the latent window and distorted value of every location through the caches
//                      (including the block loads from the picture files);
//   NormalEquations    A^T A and A^T b of every location's finest-level samples;
//   Estimates          the coarse-to-fine estimate of every location from its fetched samples
//                      (normal equations of every level and the non-negative L1 solves), one thread;
//   CalibrateAllPixels the whole calibration with its kernel pictures, at 1 and all threads.
#include <benchmark/benchmark.h>
#include <omp.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "bench/support/quiet_stdout.h"
#include "foundation/dense_matrix_operations.h"
#include "foundation/malloc_array.h"
#include "foundation/my_simple_image_io.h"
#include "kernel_library/system_initializer.h"
#include "platform/dense_numerics/blas_threads.h"
#include "spatially_varying/image_set_patch_cache_manager2.h"
#include "spatially_varying/rideded_eroro_02.h"
#include "tests/support/kernel_field.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 64, kHeight = 48, kKernel = 9, kImages = 9, kPlanes = 3 * kImages;
// 81 kernel values are sought at each of 3072 locations.
constexpr int kN = kKernel * kKernel, kLocations = kWidth * kHeight;

// The set's folder, written once per process (removed at exit) and used as the working directory.
struct SetFolderOnDisk {
    // Stays empty when the folder cannot be created; the destructor then has nothing to remove.
    std::string path;
    SetFolderOnDisk() {
        std::string pattern = (fs::temp_directory_path() / "calibration-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) return;
        path = pattern;
        const std::vector<double> field = kernel_field::Field(kWidth, kHeight, kKernel, kKernel);
        for (int i = 1; i <= kImages; ++i) {
            const std::vector<double> sharp = kernel_field::Noise(kWidth, kHeight, 3, 200 + i);
            const std::vector<double> blurred = kernel_field::Blur(sharp, kWidth, kHeight, 3, field, kKernel, kKernel);
            // The numbers run from 1 without leading zeros, to match the %d patterns and the range
            // 1 to kImages given in SetUpCalibration.
            const std::string latent = path + "/latent_" + std::to_string(i) + ".png";
            const std::string distorted = path + "/distorted_" + std::to_string(i) + ".png";
            CMySimpleImageIO::SaveImagePlanesA(sharp.data(), kWidth, kHeight, 3, latent.c_str());
            CMySimpleImageIO::SaveImagePlanesA(blurred.data(), kWidth, kHeight, 3, distorted.c_str());
        }
    }
    ~SetFolderOnDisk() {
        // The error_code overload reports a failed removal through ec instead of throwing, which
        // matters in a destructor that runs at process exit.
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

const std::string& SetFolder() {
    // Built at the first call and shared by every later one, so whichever benchmark runs first
    // pays for writing the pictures. All callers reach it in untimed code.
    static const SetFolderOnDisk folder;
    return folder.path;
}

// Brings a new object to the state the benchmarks start from: sizes, file patterns, then both
// caches. The latent cache is given 64 * 10 = 640, one picture row more than the nine rows a
// window spans; the distorted one is given 128, two rows, as its windows are single pixels.
void SetUpCalibration(CRidededEroro_02* c) {
    c->Init(kWidth, kHeight);
    c->SetKernelSize(kKernel, kKernel);
    c->SetLatentFiles((SetFolder() + "/latent_%d.png").c_str(), 1, kImages, 3);
    c->SetDistortedFiles((SetFolder() + "/distorted_%d.png").c_str(), 1, kImages, 3);
    c->CreateLatentCache(kWidth, kHeight, kPlanes, kWidth * (kKernel + 1), 2);
    c->CreateDistortedCache(kWidth, kHeight, kPlanes, 2 * kWidth, 3);
}

// Every location's samples, fetched in scan order: patches (kPlanes x kN) and observations.
void FetchAll(CRidededEroro_02* c, std::vector<double>* patches, std::vector<double>* observed) {
    // The product is formed in size_t. It comes to 3072 * 27 * 81 = 6718464 doubles, about 54 MB.
    patches->resize(static_cast<size_t>(kLocations) * kPlanes * kN);
    observed->resize(static_cast<size_t>(kLocations) * kPlanes);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // Scan-order index of the location, used for both arrays. Location (2, 1) is 66, so
            // its patch starts at value 66 * 2187 = 144342 and its observations at 66 * 27 = 1782.
            const size_t at = static_cast<size_t>(y) * kWidth + x;
            // The window is centred on the pixel: 9 / 2 = 4, so at x = 0 it starts at column -4.
            // Windows near the border therefore reach outside the picture.
            CImageSetPatchCacheManager2::FetchPatch(c->latentCache, -1, x - kKernel / 2, y - kKernel / 2, kKernel,
                                                    kKernel, patches->data() + at * kPlanes * kN);
            CImageSetPatchCacheManager2::FetchPatch(c->distortedCache, -1, x, y, 1, 1, observed->data() + at * kPlanes);
        }
}

// The rate flag turns the count into locations per second over all iterations and kInvert flips
// that to seconds per location. An iteration of 0.3072 s would show as 0.0001.
void PerLocation(benchmark::State& state) {
    state.counters["s_per_location"] =
        benchmark::Counter(kLocations, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_CalibrationWindowFetch(benchmark::State& state) {
    std::vector<double> patches, observed;
    for (auto _ : state) {
        // A new object is made for every iteration, outside the timed part, so that each pass
        // starts with newly created caches. Reusing one object would let later passes find blocks
        // already loaded.
        state.PauseTiming();
        CRidededEroro_02 c;
        SetUpCalibration(&c);
        state.ResumeTiming();
        FetchAll(&c, &patches, &observed);
    }
    PerLocation(state);
}

void BM_CalibrationNormalEquations(benchmark::State& state) {
    CRidededEroro_02 c;
    SetUpCalibration(&c);
    std::vector<double> patches, observed, normal(kN * kN), rhs(kN);
    FetchAll(&c, &patches, &observed);
    // Declared after the fetch and alive to the end of the function, so that the loop below
    // measures the products on one BLAS thread.
    const dense_numerics::SingleThreadedBlas oneThread;
    for (auto _ : state)
        for (int i = 0; i < kLocations; ++i) {
            // The sizes are given as columns, then rows: A has 27 rows of 81 values, one row per
            // plane. A^T A is thus 81 x 81 with rank at most 27; it is only formed here, not
            // solved.
            DenseMatrix a{patches.data() + static_cast<size_t>(i) * kPlanes * kN, kN, kPlanes};
            DenseMatrix n{normal.data(), kN, kN};
            // The same matrix serves as both factors, the first one transposed. The result buffers
            // are reused, so each location overwrites the products of the one before.
            DenseMatMulOp product{&a, &a, &n, MatrixOpTransposed, MatrixOpAsStored};
            CTWDenseMatrix::MultiplyMatrix(&product);
            DenseMatVecOp right{&a, MatrixOpTransposed, observed.data() + static_cast<size_t>(i) * kPlanes, rhs.data()};
            CTWDenseMatrix::MultiplyVectorBlas(&right);
            benchmark::DoNotOptimize(normal.data());
        }
    PerLocation(state);
}

void BM_CalibrationEstimates(benchmark::State& state) {
    CSystemInitializer::Startup();
    CRidededEroro_02 c;
    SetUpCalibration(&c);
    std::vector<double> patches, observed, kernel(kN);
    FetchAll(&c, &patches, &observed);
    // A flat kernel whose 81 values sum to 1. Every location starts from it rather than from its
    // neighbour's result, so the work at one location does not depend on the visiting order.
    const std::vector<double> start(kN, 1.0 / kN);
    const dense_numerics::SingleThreadedBlas oneThread;
    for (auto _ : state)
        for (int i = 0; i < kLocations; ++i) {
            DenseMatrix p{patches.data() + static_cast<size_t>(i) * kPlanes * kN, kN, kPlanes};
            DenseMatrix o{observed.data() + static_cast<size_t>(i) * kPlanes, 1, kPlanes};
            CRidededEroro_01::EstimateKernelMultiScale(&p, &o, 0, kKernel, kKernel, kernel.data(), start.data(), 2, 200,
                                                       0.5, 1e-5, 0.02);
        }
    PerLocation(state);
    CSystemInitializer::Shutdown();
}

void BM_CalibrateAllPixels(benchmark::State& state) {
    CSystemInitializer::Startup();
    // An argument of 0 stands for all processors; a positive one is the thread count itself.
    const int threads = state.range(0) > 0 ? static_cast<int>(state.range(0)) : omp_get_num_procs();
    omp_set_num_threads(threads);
    // The calibration writes its kernel pictures relative to the working directory, so it runs
    // inside the set's folder, where they are removed along with the set. The old directory is
    // kept to be restored below, as later benchmarks share the process.
    const fs::path previous = fs::current_path();
    fs::current_path(SetFolder());
    for (auto _ : state) {
        state.PauseTiming();
        CRidededEroro_02 c;
        SetUpCalibration(&c);
        state.ResumeTiming();
        int result = 0;
        {
            // The inner braces end the redirection as soon as the calibration returns, so standard
            // output is back before anything else is reported.
            const QuietStdout quiet;
            result = c.CalibrateAllPixels(200, nullptr);
        }
        if (result != 0) state.SkipWithError("the calibration refused the set");
    }
    std::error_code ec;
    fs::current_path(previous, ec);
    // The thread count outlives this function, so it is put back to all processors for the
    // benchmarks that follow.
    omp_set_num_threads(omp_get_num_procs());
    state.counters["threads"] = threads;
    PerLocation(state);
    CSystemInitializer::Shutdown();
}

}  // namespace

BENCHMARK(BM_CalibrationWindowFetch)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CalibrationNormalEquations)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CalibrationEstimates)->Unit(benchmark::kMillisecond)->Iterations(1);
// Real time is needed because the work is spread over OpenMP threads: the default CPU time counts
// the main thread alone. It is also the time base of the per-location counter.
BENCHMARK(BM_CalibrateAllPixels)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
