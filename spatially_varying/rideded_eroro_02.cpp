/*
 * Fits one blur kernel per location by pairing windows of the sharp planes with the single
 * distorted value at the same place, each plane giving one equation. The image-set records and the
 * caches over them must exist first. PrepareCalibration then checks them and fixes the level
 * count, the team size and the start kernel, and CalibrateRow uses these to fetch a row's samples
 * serially and estimate its kernels in parallel. The caches keep a pointer to records that the
 * object itself owns, so a replaced record has to be handed on to its cache.
 */
#include "spatially_varying/rideded_eroro_02.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "foundation/integer_name_format.h"
#include "foundation/my_simple_image_io.h"
#include "platform/dense_numerics/blas_threads.h"
#include "spatially_varying/image_set_patch_cache_manager2.h"

namespace {

const double kDataWeight = 1e-5;
const double kPriorWeight = 0.02;

// Compares exactly, so one tiny value or a NaN already counts as signal. An empty range counts as
// zero.
bool AllZero(const double* values, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (values[i] != 0.0) return false;
    return true;
}

}  // namespace

CRidededEroro_02::CRidededEroro_02()
    : latentCache(nullptr), latentFiles(nullptr), distortedCache(nullptr), distortedFiles(nullptr) {}

// The caches go first because their source points at the records freed after them.
CRidededEroro_02::~CRidededEroro_02() {
    CImageSetPatchCacheManager2::FreeCache(&latentCache);
    CImageSetPatchCacheManager2::FreeCache(&distortedCache);
    std::free(latentFiles);
    std::free(distortedFiles);
}

int CRidededEroro_02::SetImageSetFiles(const char* pattern, int first, int last, int channels, ImageSetFiles** slot) {
    if (!slot || !IsIntegerNameFormat(pattern, 1) || std::strlen(pattern) >= kImageSetPatternSize || last < first ||
        (channels != 1 && channels != 3)) {
        std::printf("Cannot use the image set %s (%d .. %d, %d channels).\n", pattern ? pattern : "(null)", first, last,
                    channels);
        return -1;
    }
    // The new record is allocated before the old one is released, so running out of memory leaves
    // the current set usable.
    auto* files = static_cast<ImageSetFiles*>(std::calloc(1, sizeof(ImageSetFiles)));
    if (!files) return -1;
    std::memcpy(files->pattern, pattern, std::strlen(pattern) + 1);
    files->first = first;
    files->last = last;
    files->channels = channels;
    // This static method knows nothing of caches. A caller whose cache points at the old record
    // must re-point it after this free, as SetLatentFiles does.
    std::free(*slot);
    *slot = files;
    return 0;
}

int CRidededEroro_02::SetLatentFiles(const char* pattern, int first, int last, int channels) {
    if (int failed = SetImageSetFiles(pattern, first, last, channels, &latentFiles)) return failed;
    // The record the cache was reading from has just been freed, so its source must move to the
    // new one.
    if (latentCache) latentCache->source = latentFiles;
    return 0;
}

int CRidededEroro_02::SetDistortedFiles(const char* pattern, int first, int last, int channels) {
    if (int failed = SetImageSetFiles(pattern, first, last, channels, &distortedFiles)) return failed;
    if (distortedCache) distortedCache->source = distortedFiles;
    return 0;
}

int CRidededEroro_02::CreateCacheForFiles(int width, int height, int planeCount, int blockPixels, int blockCount,
                                          ImageSetPatchCache** out, ImageSetFiles* files) {
    if (!out) return -1;
    ImageSetPatchCache* cache =
        CImageSetPatchCacheManager2::CreateCache(files, width, height, planeCount, blockPixels, blockCount);
    if (!cache) return -1;
    // The old cache is dropped only once the new one exists, so a failed creation leaves *out as
    // it was.
    CImageSetPatchCacheManager2::FreeCache(out);
    *out = cache;
    return 0;
}

int CRidededEroro_02::CreateLatentCache(int width, int height, int planeCount, int blockPixels, int blockCount) {
    return CreateCacheForFiles(width, height, planeCount, blockPixels, blockCount, &latentCache, latentFiles);
}

int CRidededEroro_02::CreateDistortedCache(int width, int height, int planeCount, int blockPixels, int blockCount) {
    return CreateCacheForFiles(width, height, planeCount, blockPixels, blockCount, &distortedCache, distortedFiles);
}

int CRidededEroro_02::PrepareCalibration(int sampleBudget, const double* initialKernel, int locationsPerRow,
                                         std::vector<double>* solveInitial, int* levels, int* team) {
    const char* problem = nullptr;
    // This test has to come first, since the later ones read through the cache pointers. Only the
    // first problem found is reported.
    if (!latentFiles || !distortedFiles || !latentCache || !distortedCache)
        problem = "an image set or its cache is missing";
    else if (latentCache->planeCount != distortedCache->planeCount)
        problem = "the two sets hold different plane counts";
    else if (latentCache->width != width || latentCache->height != height || distortedCache->width != width ||
             distortedCache->height != height)
        problem = "a cache does not have the grid's size";
    else if (kernelWidth < 1 || kernelHeight < 1) problem = "the kernel size is not set";
    else if (static_cast<int64_t>(kernelWidth) * kernelHeight > INT32_MAX)
        problem = "a kernel holds more values than an int counts";
    if (problem) {
        std::printf("Cannot calibrate: %s.\n", problem);
        return -1;
    }
    // The kernel area fits an int because of the check above. With a budget of 200 and a 21 x 21
    // kernel, log(200 / 441) / (2 log 0.5) is about 0.57, which gives 1 + 2 = 3 levels.
    const int planes = latentCache->planeCount;
    *levels = CalibrationLevels(sampleBudget, kernelWidth * kernelHeight);
    if (CheckCalibrationEquations(planes, latentFiles->channels, kernelWidth, kernelHeight, *levels) < 0)
        return -1;  // said why
    // The samples of a row are fetched before its estimates run.
    const int64_t rowSamples =
        8 * static_cast<int64_t>(locationsPerRow) * planes * (static_cast<int64_t>(kernelWidth) * kernelHeight + 1);
    *team = CalibrationTeam(planes, kernelWidth, kernelHeight, *levels, rowSamples,
                            std::min(std::max(1, locationsPerRow), omp_get_max_threads()));
    // rowSamples counts the bytes of the row buffers in CalibrateRow, n window values and one
    // observed value per plane and location: 100 locations, 3 planes and 21 x 21 kernels take 8 *
    // 100 * 3 * 442 = 1,060,800 bytes. The request is capped at one thread per location and stays
    // at least 1 for a row without locations.
    if (*team < 1) return -1;  // said why
    // Reseeds the process-wide rand() from the clock, so a sequence seeded by the caller does not
    // survive this call.
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    solveInitial->assign(static_cast<size_t>(kernelWidth) * kernelHeight, 0.0);
    CalibrationStartKernel(initialKernel, kernelWidth, kernelHeight, solveInitial->data());
    return 0;
}

// Relies on a successful PrepareCalibration with the same kernel size, and on kernels having room
// for count * n values. On -1 the contents of kernels are not to be used.
int CRidededEroro_02::CalibrateRow(int y, const int* xs, int count, int sampleBudget, const double* solveInitial,
                                   int levels, int team, double* kernels) {
    const int kW = kernelWidth, kH = kernelHeight, n = kW * kH, planes = latentCache->planeCount;
    // Location i owns planes * n window values from i * planes * n and planes observed values from
    // i * planes. Widening count first keeps these products out of int arithmetic.
    std::vector<double> patches(static_cast<size_t>(count) * planes * n), observed(static_cast<size_t>(count) * planes);
    // The caches serve one window at a time, in scan order.
    for (int i = 0; i < count; ++i) {
        // The integer division decides where an even window leans: a width of 21 covers x - 10 ..
        // x + 10, a width of 4 covers x - 1 .. x + 2.
        const int x = xs[i];
        if (CImageSetPatchCacheManager2::FetchPatch(latentCache, -1, x - (kW - 1) / 2, y - (kH - 1) / 2, kW, kH,
                                                    patches.data() + static_cast<size_t>(i) * planes * n) ||
            CImageSetPatchCacheManager2::FetchPatch(distortedCache, -1, x, y, 1, 1,
                                                    observed.data() + static_cast<size_t>(i) * planes))
            return -1;
    }
    // One silent side is enough: without distorted values or without sharp values there is nothing
    // to fit. The flags are kept so that the messages can be printed after the parallel loop, in
    // order of x.
    std::vector<char> silent(static_cast<size_t>(count), 0);
    for (int i = 0; i < count; ++i)
        silent[i] = AllZero(observed.data() + static_cast<size_t>(i) * planes, planes) ||
                    AllZero(patches.data() + static_cast<size_t>(i) * planes * n, static_cast<size_t>(planes) * n);
    // Per location: 0, the estimator's result (-1 a refusal such as no memory; a fit without
    // signal, -3, leaves a zero kernel), or kOutOfMemory when it threw.
    constexpr int kOutOfMemory = -1000;
    std::vector<int> results(static_cast<size_t>(count), 0);
    // Each location's estimate is independent; BLAS runs on one thread inside each. An estimate
    // that runs out of memory is caught here, inside the parallel loop, and reported after it.
    const dense_numerics::SingleThreadedBlas oneBlasThread;
#pragma omp parallel for schedule(dynamic, 1) num_threads(team)
    for (int i = 0; i < count; ++i) {
        // Each iteration writes only its own n values and its own entry of results, so the threads
        // need no lock.
        double* kernel = kernels + static_cast<size_t>(i) * n;
        // Cleared before the silent test because the caller's buffer may still hold the previous
        // row's kernels, as in CalibrateSparseGrid.
        std::fill(kernel, kernel + n, 0.0);
        if (silent[i]) continue;
        DenseMatrix p{patches.data() + static_cast<size_t>(i) * planes * n, n, planes};
        DenseMatrix o{observed.data() + static_cast<size_t>(i) * planes, 1, planes};
        // An exception may not leave an OpenMP iteration: one that escaped would end the program.
        try {
            results[i] = EstimateKernelMultiScale(&p, &o, 0, kW, kH, kernel, solveInitial, levels, sampleBudget, 0.5,
                                                  kDataWeight, kPriorWeight);
        } catch (...) {
            results[i] = kOutOfMemory;
        }
        // Wipes whatever a failed estimate may have written. A result of -3 ends here as a zero
        // kernel and is no error for the loop below.
        if (results[i] < 0) std::fill(kernel, kernel + n, 0.0);
    }
    // Scans by x, so the location reported does not depend on which thread finished first.
    for (int i = 0; i < count; ++i)
        if (results[i] == -1 || results[i] == kOutOfMemory) {
            std::printf("%s the %d x %d kernel at (%d, %d).\n",
                        results[i] == -1 ? "Cannot estimate" : "Not enough memory to estimate", kW, kH, xs[i], y);
            return -1;
        }
    for (int i = 0; i < count; ++i)
        if (silent[i]) std::printf("No signal at (%d, %d): its kernel is left zero.\n", xs[i], y);
    return 0;
}

// Writes each row straight into the grid, so a failure in a later row returns with the earlier
// rows already filled and their pictures saved.
int CRidededEroro_02::CalibrateAllPixels(int sampleBudget, const double* initialKernel) {
    if (!kernels) {
        std::printf("Cannot calibrate: the grid has no kernel storage.\n");
        return -1;
    }
    std::vector<double> solveInitial;
    int levels = 1, team = 1;
    if (int failed = PrepareCalibration(sampleBudget, initialKernel, width, &solveInitial, &levels, &team))
        return failed;
    const int n = kernelWidth * kernelHeight;
    // The error code keeps a failed creation from throwing. Whether pictures can be written is
    // decided by looking for the folder, which also accepts one that existed before.
    std::error_code error;
    std::filesystem::create_directories("kernelSaves", error);
    const bool pictures = std::filesystem::is_directory("kernelSaves");
    if (!pictures) std::printf("Cannot create the folder kernelSaves: no kernel pictures are written.\n");

    std::vector<int> xs(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x) xs[x] = x;
    // Advanced in the loop header, so it also counts when pictures are skipped, and equals y *
    // width + x + 1.
    int number = 1;
    for (int y = 0; y < height; ++y) {
        std::printf("\t row scaned %04d\n", y);
        double* row = kernels + static_cast<size_t>(y) * width * n;
        if (int failed = CalibrateRow(y, xs.data(), width, sampleBudget, solveInitial.data(), levels, team, row))
            return failed;
        for (int x = 0; x < width; ++x, ++number) {
            if ((x + 1) % 50 == 0) std::printf("\t\t column scaned %04d\n", x);
            if (!pictures) continue;
            const std::string name = FormatIntegerName("kernelSaves/glassKernelSave_%08d_%03d_%03d.png", number, x, y);
            CMySimpleImageIO::SaveGrayImageA(row + static_cast<size_t>(x) * n, kernelWidth, kernelHeight, name.c_str(),
                                             kGraySaveStretch);
        }
    }
    return 0;
}
