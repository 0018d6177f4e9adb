// In-memory grid calibration: per-pixel kernels from stacks of latent and distorted planes.
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "engines/kernel_estimation/non_negative_l1_fit.h"
#include "engines/kernel_estimation/rideded_eroro_01.h"
#include "foundation/array_normalization.h"
#include "foundation/block_extraction.h"
#include "foundation/dense_matrix_operations.h"
#include "foundation/integer_name_format.h"
#include "foundation/kernel_generation.h"
#include "foundation/kernel_to_matrix.h"
#include "foundation/l1_norm_solver.h"
#include "foundation/malloc_array.h"
#include "foundation/my_simple_image_io.h"
#include "kernel_library/filter_bank.h"
#include "platform/dense_numerics/blas_threads.h"

namespace {

using TWKernelLib::CTWKernelLibManager;

// Calibrates one kernel per grid location from picture stacks held in memory. The public Calibrate
// methods differ in the Method they pass to RunScan, which checks the input, chooses the start
// kernel, level count and thread count, and walks the grid row by row. Within a row
// InMemoryScan::Solve runs in parallel, each call cutting its own samples and writing its own
// kernel; messages and pictures follow serially. Method selects the scanned area, window position,
// scaling and solver: kAllPixels and kInterior go through EstimateKernelMultiScale, while the
// other two build and solve one full-size system here.
enum class Method { kAllPixels, kInterior, kSingleScale, kUnconstrained };

// The dense derivative priors of a kW x kH kernel (filter-bank entries 7 and 18).
bool Priors(int kW, int kH, MallocArray<double>* x, MallocArray<double>* y) {
    for (auto [entry, prior] : {std::pair<int, MallocArray<double>*>{7, x}, {18, y}}) {
        const KernelRecord* k = CTWKernelLibManager::Entry(entry);
        if (!k || !k->data) return false;
        DenseMatrix built{nullptr, 0, 0};
        KernelMatrixParams params{k->data, k->width, k->height, kW, kH, &built, 1, 2};
        if (CTWKernel2Matrix::BuildDense(&params) < 0 || !built.data) return false;
        // The built matrix is handed over rather than copied, so it lives as long as the scan that
        // owns the array.
        prior->reset(built.data);
    }
    return true;
}

double SumOfSquares(const double* v, size_t n) {
    double s = 0.0;
    for (size_t i = 0; i < n; ++i) s += v[i] * v[i];
    return s;
}

}  // namespace

namespace {

// Threads write neighbouring elements of a vector of these at the same time; each is a separate
// memory location, which the packed bits of a vector<bool> would not be.
enum LocationOutcome : char { kSolved, kNoSignal, kFailed, kOutOfMemory };

// The shared scan of the in-memory methods.
struct InMemoryScan {
    CRidededEroro_01* grid;
    const double* latent;
    const double* distorted;
    // Channels times images. Each plane adds one row to a location's system: a window of the
    // latent plane and one distorted value.
    int planes;
    Method method;
    int sampleBudget;
    int levels;
    std::vector<double> start;  // solve-order initial kernel (or the Gaussian start)
    // Filled only for the single-level methods; the multi-scale estimator builds its own priors
    // for each level.
    MallocArray<double> priorX, priorY;

    // The kernel of location (x, y) from its samples, into kernel (n values): kSolved, kNoSignal
    // (a zero kernel), or kFailed when the estimator refused (it said why).
    LocationOutcome Solve(int x, int y, double* kernel) const {
        const int kW = grid->kernelWidth, kH = grid->kernelHeight, n = kW * kH, W = grid->width, H = grid->height;
        const size_t plane = static_cast<size_t>(W) * H;
        std::vector<double> patches(static_cast<size_t>(planes) * n), observed(static_cast<size_t>(planes));
        // A centred window starts (kW - 1) / 2 before the pixel: a width of 5 reaches 2 to each
        // side, a width of 4 reaches 1 left and 2 right. The unconstrained method starts its
        // window at the pixel itself.
        const int x0 = method == Method::kUnconstrained ? x : x - (kW - 1) / 2;
        const int y0 = method == Method::kUnconstrained ? y : y - (kH - 1) / 2;
        for (int k = 0; k < planes; ++k) {
            // Interior windows lie inside the picture, where the clamping changes nothing.
            ExtractBlockClamped(latent + k * plane, W, H, 1, x0, y0, kW, kH, 1,
                                patches.data() + static_cast<size_t>(k) * n);
            observed[k] = distorted[k * plane + static_cast<size_t>(y) * W + x];
        }
        std::fill(kernel, kernel + n, 0.0);
        // Only samples that are exactly zero throughout count as no signal here; the kernel has
        // been cleared just before, so the early return leaves zeros.
        if (SumOfSquares(observed.data(), observed.size()) == 0.0 ||
            SumOfSquares(patches.data(), patches.size()) == 0.0)
            return kNoSignal;
        DenseMatrix p{patches.data(), n, planes}, o{observed.data(), 1, planes};
        if (method == Method::kAllPixels || method == Method::kInterior) {
            // The estimator scales by the inverse square of this weight, so 2e-6 makes the data
            // term 25 times as strong as 1e-5 does for the same samples.
            const double dataWeight = method == Method::kAllPixels ? 2e-6 : 1e-5;
            // -1 is a refusal (memory, start-up); a fit without signal leaves a zero kernel.
            return CRidededEroro_01::EstimateKernelMultiScale(&p, &o, 0, kW, kH, kernel, start.data(), levels,
                                                              sampleBudget, 0.5, dataWeight, 0.02) == -1
                       ? kFailed
                       : kSolved;
        }
        std::vector<double> normal(static_cast<size_t>(n) * n), rhs(static_cast<size_t>(n));
        DenseMatrix normalMatrix{normal.data(), n, n};
        // Forms the normal equations: the patches transposed times themselves, n x n, and below
        // them the patches transposed times the observed values.
        DenseMatMulOp product{&p, &p, &normalMatrix, MatrixOpTransposed, MatrixOpAsStored};
        CTWDenseMatrix::MultiplyMatrix(&product);
        DenseMatVecOp right{&p, MatrixOpTransposed, observed.data(), rhs.data()};
        CTWDenseMatrix::MultiplyVectorBlas(&right);
        const double s = method == Method::kSingleScale ? SumOfSquares(rhs.data(), rhs.size())
                                                        : SumOfSquares(observed.data(), observed.size());
        // The two methods measure s on different vectors, so their constants are not
        // interchangeable. For kSingleScale s can be 0 even though both sample sets are non-zero,
        // when the products in rhs are all zero; the ratio is then infinite and the location ends
        // as kNoSignal.
        const double ratio = (method == Method::kSingleScale ? 8e8 : 2e6) / s, scale = ratio * ratio;
        if (!std::isfinite(scale)) return kNoSignal;
        for (double& v : normal) v *= scale;
        for (double& v : rhs) v *= scale;
        if (method == Method::kSingleScale) {
            std::vector<double> solution(static_cast<size_t>(n));
            // A failed fit leaves the zeros written earlier and counts as solved, so the scan goes
            // on without a message for this location.
            if (SolveNonNegativeL1(normal.data(), rhs.data(), priorX.get(), priorY.get(), n, 0.02, solution.data()) < 0)
                return kSolved;
            // The fit works in solve order, and the grid stores the reverse; the comparison also
            // turns a negative or NaN value into 0.
            for (int e = 0; e < n; ++e) kernel[n - 1 - e] = solution[e] > 0.0 ? solution[e] : 0.0;
            return kSolved;
        }
        std::copy(start.begin(), start.end(), kernel);  // the L1 fit starts from the Gaussian
        DenseMatrix rx{priorX.get(), n, n}, ry{priorY.get(), n, n};
        L1NormProblem problem{&normalMatrix, rhs.data(), kernel, 60, 0.02, &rx, &ry};
        CTWL1NormSolver::Solve(&problem);
        return kSolved;
    }
};

// Returns 0 when the scan completes and -1 when it is refused or stopped. A stop leaves the
// kernels of the rows already scanned in the grid.
int RunScan(CRidededEroro_01* grid, const double* latent, const double* distorted, int channels, int images,
            Method method, int sampleBudget, const double* initialKernel) {
    const int kW = grid->kernelWidth, kH = grid->kernelHeight, n = kW * kH, W = grid->width, H = grid->height;
    if (!latent || !distorted) return -1;
    if (channels < 1 || images < 1 || !grid->kernels || kW < 1 || kH < 1 || W < 1 || H < 1) {
        std::printf("Cannot calibrate: the grid or the stacks are not set up.\n");
        return -1;
    }
    InMemoryScan scan{grid, latent, distorted, channels * images, method, sampleBudget, 1, {}, {}, {}};
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    scan.start.resize(static_cast<size_t>(n));
    // The unconstrained method passes null here and so begins from the built-in start kernel.
    CRidededEroro_01::CalibrationStartKernel(method != Method::kUnconstrained ? initialKernel : nullptr, kW, kH,
                                             scan.start.data());
    scan.levels = CRidededEroro_01::CalibrationLevels(sampleBudget, n);
    const bool interior = method != Method::kAllPixels;
    // The interior methods skip a full kernel width and height at each border, so their windows
    // need no clamping. With W = 100 and kW = 5 they scan columns 5 to 94, 90 in all; a picture no
    // wider than 2 * kW has none, and the scan returns 0 without solving anything.
    const int xFirst = interior ? kW : 0, xEnd = interior ? W - kW : W;
    const int yFirst = interior ? kH : 0, yEnd = interior ? H - kH : H;
    const int columns = std::max(0, xEnd - xFirst);
    // The single-level methods solve every kernel value at once, as one level.
    const bool multiScale = method == Method::kAllPixels || method == Method::kInterior;
    // Multi-scale needs only as many planes as the coarsest kernel has values. For 5 x 5 and two
    // levels that is 3 x 3 = 9 planes, against 25 for the single-level methods. The check assumes
    // a level ratio of 0.5, the one Solve passes on, so the two must change together.
    if (CRidededEroro_01::CheckCalibrationEquations(scan.planes, channels, kW, kH, multiScale ? scan.levels : 1) < 0)
        return -1;  // said why
    // No more threads than columns are of use, as the parallel loop covers one row; the memory
    // estimate can lower the number further.
    const int team = CRidededEroro_01::CalibrationTeam(scan.planes, kW, kH, multiScale ? scan.levels : 1, 0,
                                                       std::min(std::max(1, columns), omp_get_max_threads()));
    if (team < 1) return -1;  // said why
    if (!multiScale && !Priors(kW, kH, &scan.priorX, &scan.priorY)) {
        std::printf("Cannot calibrate: the filter bank is not built.\n");
        return -1;
    }
    const bool pictures = method != Method::kUnconstrained;
    if (pictures) {
        std::error_code error;
        std::filesystem::create_directories("kernelSaves", error);
        if (!std::filesystem::is_directory("kernelSaves"))
            std::printf("Cannot create the folder kernelSaves: no kernel pictures are written.\n");
    }
    // The locations are already spread over the team, so BLAS threads inside each solve would only
    // compete with it. The object must live until the scan ends.
    const dense_numerics::SingleThreadedBlas oneBlasThread;
    // Numbers the pictures across the whole scan, and advances even when a picture is not written.
    int counter = 1;
    std::vector<LocationOutcome> outcome(static_cast<size_t>(columns));
    for (int y = yFirst; y < yEnd; ++y) {
        if (pictures) std::printf("row scaned %04d\n", y);
        // The grid holds n values per location, row after row, and gridWidth sets the step between
        // rows. The first scanned column is xFirst, so the border locations of the interior
        // methods keep what they held.
        double* row = grid->kernels + (static_cast<size_t>(y) * grid->gridWidth + xFirst) * n;
        // A solve that runs out of memory is caught inside the parallel loop and reported after it.
#pragma omp parallel for schedule(dynamic, 1) num_threads(team)
        for (int i = 0; i < columns; ++i) {
            // An exception that left an OpenMP region would end the program. Whatever is thrown is
            // recorded as kOutOfMemory, whether or not memory was the cause.
            try {
                outcome[i] = scan.Solve(xFirst + i, y, row + static_cast<size_t>(i) * n);
            } catch (...) {
                outcome[i] = kOutOfMemory;
            }
        }
        // Checked in column order after the threads have joined, so the message names the leftmost
        // failure of the row, whichever thread met it first.
        for (int i = 0; i < columns; ++i)
            if (outcome[i] == kFailed || outcome[i] == kOutOfMemory) {
                std::printf("%s the %d x %d kernel at (%d, %d).\n",
                            outcome[i] == kFailed ? "Cannot estimate" : "Not enough memory to estimate", kW, kH,
                            xFirst + i, y);
                return -1;
            }
        for (int i = 0; i < columns; ++i) {
            const int x = xFirst + i;
            double* kernel = row + static_cast<size_t>(i) * n;
            if (!pictures) {
                // Each location overwrites the same picture, so after the scan it shows the last
                // kernel solved.
                CMySimpleImageIO::SaveGrayImageA(kernel, kW, kH, "kernel1.png", kGraySaveStretch);
                continue;
            }
            if ((x + 1) % 50 == 0) std::printf("column scaned %04d\n", x);
            if (outcome[i] == kNoSignal) std::printf("No signal at (%d, %d): its kernel is left zero.\n", x, y);
            // Normalizes a copy, so the kernel stored in the grid keeps its solved values.
            MallocArray<double> picture(NormalizeArrayCopy(kernel, n, 2, 0));
            const std::string name =
                FormatIntegerName("kernelSaves/glassKernelSave_%08d_%03d_%03d.png", counter++, x, y);
            if (picture && std::filesystem::is_directory("kernelSaves"))
                CMySimpleImageIO::SaveImagePlanesA(picture.get(), kW, kH, 1, name.c_str());
        }
    }
    return 0;
}

}  // namespace

// Covers the borders too, where windows reaching outside the picture are clamped.
int CRidededEroro_01::CalibrateAllPixelsInMemory(const double* latentStack, const double* distortedStack, int channels,
                                                 int images, int sampleBudget, const double* initialKernel) {
    return RunScan(this, latentStack, distortedStack, channels, images, Method::kAllPixels, sampleBudget,
                   initialKernel);
}

// Runs the same multi-scale fit as CalibrateAllPixelsInMemory, but away from the borders and with
// a weaker data term.
int CRidededEroro_01::CalibrateInteriorInMemory(const double* latentStack, const double* distortedStack, int channels,
                                                int images, int sampleBudget, const double* initialKernel) {
    return RunScan(this, latentStack, distortedStack, channels, images, Method::kInterior, sampleBudget, initialKernel);
}

// A sample budget of 0 makes CalibrationLevels return 1; at least kW * kH planes are needed.
int CRidededEroro_01::CalibrateInteriorSingleScale(const double* latentStack, const double* distortedStack,
                                                   int channels, int images, const double* initialKernel) {
    return RunScan(this, latentStack, distortedStack, channels, images, Method::kSingleScale, 0, initialKernel);
}

// Takes no initial kernel, and its result is stored in the order the solver leaves it, without the
// reversal of the other methods.
int CRidededEroro_01::CalibrateInteriorUnconstrained(const double* latentStack, const double* distortedStack,
                                                     int channels, int images) {
    return RunScan(this, latentStack, distortedStack, channels, images, Method::kUnconstrained, 0, nullptr);
}

// Returns the number of pictures that could not be used, 0 if all were, or -1 for bad arguments.
// The capacity counts doubles, not bytes.
int CRidededEroro_01::LoadImageSequence(const char* pattern, int first, int last, int channels, long long capacity,
                                        int* count, double* buffer) {
    if (!buffer || !count || !IsIntegerNameFormat(pattern, 1)) return -1;
    *count = last - first + 1;
    int failures = 0;
    long long used = 0;
    for (int index = first; index <= last; ++index) {
        const std::string name = FormatIntegerName(pattern, index);
        int w = 0, h = 0, c = 0;
        MallocArray<double> picture(CMySimpleImageIO::LoadImagePlanes(name.c_str(), &w, &h, &c));
        const long long values = static_cast<long long>(w) * h * c;
        if (!picture || w != width || h != height || c != channels || used + values > capacity) {
            std::printf(
                "Cannot use %s in the sequence: it is missing, unreadable, not %d x %d with %d channels, or "
                "beyond the buffer.\n",
                name.c_str(), width, height, channels);
            ++failures;
            continue;
        }
        // Pictures are packed one after another, so a skipped one leaves no gap and the later ones
        // move forward.
        std::memcpy(buffer + used, picture.get(), sizeof(double) * static_cast<size_t>(values));
        used += values;
    }
    return failures;
}

// Returns 1 for null and 0 once freed. The array must come from malloc or its relatives, not from
// new.
int CRidededEroro_01::ReleaseArray(void* array) {
    if (!array) return 1;
    std::free(array);
    return 0;
}

int CRidededEroro_01::CalibrationLevels(int sampleBudget, int kernelValues) {
    if (sampleBudget < 1 || kernelValues < 1) return 1;  // no budget to spread over levels: no down-sampling
    // Each level halves both sides and so quarters the number of values, hence the factor 2. A
    // budget of 100 for 400 values gives log(0.25) / (2 log 0.5) = 1, plus 2 makes 3 levels: a 20
    // x 20 kernel starts at 5 x 5. For 25 values the quotient is -1 and one level remains.
    const double levels = std::ceil(std::log(static_cast<double>(sampleBudget) / kernelValues) / (2.0 * std::log(0.5)));
    return std::max(1, static_cast<int>(levels) + 2);  // small kernels would get none
}

void CRidededEroro_01::CalibrationStartKernel(const double* initialKernel, int kW, int kH, double* out) {
    const int n = kW * kH;
    if (initialKernel) {
        // Turns the caller's kernel into solve order, the reverse of the order in which kernels
        // are stored; out must hold n values and must not overlap the input.
        for (int i = 0; i < n; ++i) out[i] = initialKernel[n - 1 - i];
        return;
    }
    // The last argument follows the shorter side: 7 gives 6 / 6 = 1, and a side of 1 gives 0.
    MallocArray<double> gauss(BuildGaussianKernel(kW, kH, static_cast<double>(std::min(kW, kH) - 1) / 6.0));
    if (gauss) std::copy(gauss.get(), gauss.get() + n, out);
    else std::fill(out, out + n, 1.0 / n);  // a 1 x 1 kernel has no Gaussian
}
