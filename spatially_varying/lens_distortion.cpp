// Lens-distortion kernels, their grid and matrix forms, and the re-blur and deconvolutions
// built on them.
#include "spatially_varying/lens_distortion.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "engines/deconvolution/sparse_matrix_deconvolution_engine.h"
#include "foundation/array_utilities.h"
#include "foundation/sparse_matrix_manager.h"

namespace {

// Taps smaller than this are left out of the matrix rows, so a row may sum to slightly less than
// 1.
constexpr double kTapFloor = 1e-10;
constexpr double kGrowth = 1.5;

// The strict bounds let the builders keep width * height, and the columns counted from 1, in an
// int.
bool ValidSizes(int width, int height, int kW, int kH) {
    return width > 0 && height > 0 && kW > 0 && kH > 0 && static_cast<int64_t>(width) * height < INT32_MAX &&
           static_cast<int64_t>(kW) * kH < INT32_MAX;
}

void UnitImpulse(double* kernel, int kW, int kH) {
    std::fill(kernel, kernel + static_cast<size_t>(kW) * kH, 0.0);
    // In a 5 x 5 kernel this is index 2 * 5 + 2 = 12 of 25, which stays in place when the matrix
    // builders read the taps back to front.
    kernel[static_cast<size_t>((kH - 1) / 2) * kW + (kW - 1) / 2] = 1.0;
}

int Clamp(int v, int hi) { return v < 0 ? 0 : (v > hi ? hi : v); }

// Kernels of one picture row, built in parallel into one buffer (each pixel's kernel is
// independent, so the result does not depend on the thread count).
void BuildRowKernels(int y, int width, int height, int kW, int kH, double strength, double* kernels) {
    // Picture rows count upwards from the bottom while BuildLensKernel takes the row from the top,
    // hence height - 1 - y; BuildDenseKernelGrid flips in the same way.
    const size_t taps = static_cast<size_t>(kW) * kH;
#pragma omp parallel for schedule(static)
    for (int x = 0; x < width; ++x)
        CLensDistortion::BuildLensKernel(x, height - 1 - y, width, height, kernels + x * taps, kW, kH, strength);
}

// Prints the message of a failed allocation and gives the result of the builders for it.
int OutOfMemory(const char* what) {
    std::printf("Not enough memory for the %s.\n", what);
    return -2;
}

// The engine for width x height given a matrix by one of the three routes; null on failure.
using MatrixRoute = int (*)(int, int, int, int, double, CDeconvolutionEngine_Simple_GeneralSparseMatrix*);

int DenseRoute(int width, int height, int kW, int kH, double strength,
               CDeconvolutionEngine_Simple_GeneralSparseMatrix* engine) {
    std::printf("Generating dense kernel...\n");
    // Every kernel is held at once: a 1000 x 1000 picture with 5 x 5 kernels takes 25 million
    // doubles, or 200 MB. The sparse routes hold the kernels of only one picture row.
    const size_t cells = static_cast<size_t>(width) * height * kW * kH;
    std::unique_ptr<double[]> grid(new (std::nothrow) double[cells]);
    if (!grid) return OutOfMemory("kernel grid");
    CLensDistortion::BuildDenseKernelGrid(width, height, kW, kH, grid.get(), strength);
    std::printf("Converting into a sparse kernel matrix...\n");
    const int rc = engine->SetBlurMatrixFromKernelGrid(width, height, kW, kH, grid.get());
    return rc == 0 ? 0 : -2;
}

template <int (*Builder)(int, int, int, int, CsrMatrix*, double)>
int SparseRoute(int width, int height, int kW, int kH, double strength,
                CDeconvolutionEngine_Simple_GeneralSparseMatrix* engine) {
    std::printf("Generating sparse kernel...\n");
    // A builder may return before it reaches InitMatrix; the record then still holds zeros, not
    // stray pointers, when ReleaseCsrArrays gets it.
    CsrMatrix matrix{};
    const int rc = Builder(width, height, kW, kH, &matrix, strength);
    // A failed hand-over gives -2, as in the dense route, while a builder's own error code passes
    // through.
    if (rc == 0 && engine->CopyBlurMatrix(&matrix) != 0) {
        ReleaseCsrArrays(&matrix);
        return -2;
    }
    ReleaseCsrArrays(&matrix);
    return rc;
}

// The kernels depend on position and strength but not on the channel, so one matrix, set up by the
// route, serves all channels. Channels lie one after another as planes of n values. An error in a
// later channel leaves the earlier ones already written to out.
int Deconvolve(const double* in, double* out, int width, int height, int channels, double strength, MatrixRoute route) {
    if (!in || !out || channels <= 0 || !ValidSizes(width, height, 1, 1)) return -1;
    const int k = CLensDistortion::kKernelSize;
    CDeconvolutionEngine_Simple_GeneralSparseMatrix engine;
    if (engine.Initialize(nullptr, width, height) != 0) return -1;
    if (int rc = route(width, height, k, k, strength, &engine)) return rc;
    const size_t n = static_cast<size_t>(width) * height;
    for (int c = 0; c < channels; ++c) {
        std::printf("Running deconvolution in channel %d...\n", c + 1);
        engine.SetInput(in + c * n);
        if (int rc = engine.Deconvolve(CLensDistortion::kDeconvolutionWeight)) return rc;
        // The result is copied out before the next pass of the loop gives the engine another
        // channel.
        std::memcpy(out + c * n, engine.GetResult(), sizeof(double) * n);
    }
    std::printf("Finalizing...\n");
    return 0;
}

}  // namespace

int CLensDistortion::BuildLensKernel(int x, int rowFromTop, int width, int /*height*/, double* kernel, int kW, int kH,
                                     double strength) {
    if (!kernel || kW <= 0 || kH <= 0 || width <= 0) return -1;
    const size_t taps = static_cast<size_t>(kW) * kH;
    // The stretch falls linearly from 5 at the top row, measured in picture widths: at width 1000,
    // row 500 gives 5 - 2 = 3, row 1000 gives 1 and row 1250 gives 0. This is why the height is
    // not used.
    const double l = 5.0 - 4.0 * rowFromTop / width;
    // Without a stretch along the rows (or a positive strength) the model has nothing to blur
    // with; the pixel keeps its value.
    if (l == 0.0 || !(strength > 0.0)) {
        UnitImpulse(kernel, kW, kH);
        return 0;
    }
    // The test above has ruled out l = 0, which would divide by zero here. Column 0 gives m = 0;
    // column 500 of width 1000 with l = 3 gives -1000 / 3000 = -1/3.
    const double m = -2.0 * x / (l * width);
    double l1, l2, e1x, e1y, e2x, e2y;
    // The matrix is A times its transpose for A = [l 0; m 1], so the roots of its eigenvalues are
    // the stretch factors of A and the eigenvectors their directions. With l = 3 and m = -1/3 it
    // is [9 -1; -1 1.11], whose eigenvalues of about 9.12 and 0.99 give factors of about 3.02 and
    // 0.99.
    if (EigenDecompose2x2(l * l, l * m, l * m, m * m + 1.0, &l1, &l2, &e1x, &e1y, &e2x, &e2y) != 0) {
        UnitImpulse(kernel, kW, kH);
        return 0;
    }
    const double s1 = std::sqrt(l1), s2 = std::sqrt(l2);
    // A factor of 1 or less means no blur, and sigma would be zero or negative below. Column 0 at
    // l = 1 is such a case: the matrix is the identity. Written as a negated test, it also catches
    // NaN.
    if (!(s1 > 1.0)) {
        UnitImpulse(kernel, kW, kH);
        return 0;
    }
    std::fill(kernel, kernel + taps, 0.0);
    // Offsets run around the centre tap: a width of 5 gives -2 to 2, and a width of 4 gives -1 to
    // 2.
    const int q0 = -(kW - 1) / 2, q1 = kW - 1 - (kW - 1) / 2;
    const int r0 = -(kH - 1) / 2, r1 = kH - 1 - (kH - 1) / 2;
    auto at = [&](int q, int r) -> double& { return kernel[static_cast<size_t>(r - r0) * kW + (q - q0)]; };
    if (s2 > 1.0) {
        const double sigma1 = std::max(strength * (s1 - 1.0), 1e-5);
        const double sigma2 = std::max(strength * (s2 - 1.0), 1e-5);
        for (int r = r0; r <= r1; ++r)
            for (int q = q0; q <= q1; ++q) {
                const double a = (q * e1x + r * e1y) / sigma1, b = (q * e2x + r * e2y) / sigma2;
                at(q, r) = std::exp(-0.5 * a * a - 0.5 * b * b);
            }
    } else {
        // Only the first axis is stretched, so the blur is a line rather than an ellipse. The
        // factor 3.02 with strength 0.5 gives a sigma of about 1.01 taps.
        const double sigma = strength * (s1 - 1.0);
        const double ax = std::fabs(e1x), ay = std::fabs(e1y);
        // The walk follows the axis on which the direction is longer, so each step there sets
        // exactly one tap and the line has no gaps. It also keeps the divisor away from zero.
        if (ay < ax) {
            for (int q = q0; q <= q1; ++q) {
                // The cast cuts towards zero: with ay half of ax, q = 3 gives 1.5 and so r = 1,
                // and q = -3 gives r = -1. The clamp matters when the kernel has fewer rows than
                // columns.
                const int r = std::clamp(static_cast<int>(q * ay / ax), r0, r1);
                at(q, r) = std::exp(-0.5 * (q / sigma) * (q / sigma));
            }
        } else {
            for (int r = r0; r <= r1; ++r) {
                const int q = std::clamp(static_cast<int>(r * ax / ay), q0, q1);
                at(q, r) = std::exp(-0.5 * (r / sigma) * (r / sigma));
            }
        }
    }
    // Turns the kernel by 180 degrees. Both matrix builders read tap taps - 1 - i, which undoes
    // the turn, so the two places must change together.
    std::reverse(kernel, kernel + taps);
    double sum = 0.0;
    // Taps that sum to 1 keep the brightness of even areas. On the line path the centre tap is
    // exp(0) = 1, so the sum cannot be zero.
    for (size_t i = 0; i < taps; ++i) sum += kernel[i];
    for (size_t i = 0; i < taps; ++i) kernel[i] /= sum;
    return 0;
}

int CLensDistortion::BuildDenseKernelGrid(int width, int height, int kW, int kH, double* grid, double strength) {
    if (!grid || !ValidSizes(width, height, kW, kH)) return -1;
    // Each pixel writes only its own stretch of taps values in the grid, so the rows can be built
    // in parallel without locks.
    const size_t taps = static_cast<size_t>(kW) * kH;
#pragma omp parallel for schedule(static)
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            BuildLensKernel(x, height - 1 - y, width, height, grid + (static_cast<size_t>(y) * width + x) * taps, kW,
                            kH, strength);
    return 0;
}

int CLensDistortion::BuildSparseMatrixByDenseRows(int width, int height, int kW, int kH, CsrMatrix* matrix,
                                                  double strength) {
    // Each pixel's kernel is spread over a full row of n values, which AppendDenseRow then turns
    // into matrix entries. This is simple but slow: clearing the row for every pixel already
    // touches n * n values, 100 million for a 100 x 100 picture.
    if (!matrix || !ValidSizes(width, height, kW, kH)) return -1;
    const int n = width * height;
    const size_t taps = static_cast<size_t>(kW) * kH;
    std::vector<double> kernels, row;
    // The buffers are allocated before InitMatrix, so a failure here leaves no matrix arrays to
    // release.
    try {
        kernels.resize(taps * width);
        row.assign(n, 0.0);
    } catch (const std::bad_alloc&) {
        return OutOfMemory("blur matrix rows");
    }
    // The matrix record does not carry its capacity here: the variable starts with InitMatrix's
    // result, is updated by every append and is needed by ShrinkToFit at the end.
    int capacity = CTWSparseMatrixManager::InitMatrix(matrix, n, n);
    const int cx = (kW - 1) / 2, cy = (kH - 1) / 2;
    for (int y = 0; y < height; ++y) {
        BuildRowKernels(y, width, height, kW, kH, strength, kernels.data());
        for (int x = 0; x < width; ++x) {
            const double* kernel = kernels.data() + x * taps;
            std::fill(row.begin(), row.end(), 0.0);
            for (int v = 0; v < kH; ++v)
                for (int u = 0; u < kW; ++u) {
                    const double tap = kernel[taps - 1 - (static_cast<size_t>(v) * kW + u)];
                    // The negated comparison also drops a NaN tap.
                    if (!(std::fabs(tap) >= kTapFloor)) continue;
                    // Taps beyond the border fall on the nearest edge pixel and must add up: at x
                    // = 0 with cx = 2, the taps u = 0, 1 and 2 all go to column 0. Plain
                    // assignment would lose weight there.
                    row[static_cast<size_t>(Clamp(y - cy + v, height - 1)) * width + Clamp(x - cx + u, width - 1)] +=
                        tap;
                }
            // A row adds at most taps entries, so this bound, checked before the append, keeps the
            // count within an int.
            if (static_cast<int64_t>(matrix->nnz) + static_cast<int64_t>(taps) >= INT32_MAX) {
                ReleaseCsrArrays(matrix);
                return OutOfMemory("blur matrix (beyond int32 counts)");
            }
            CTWSparseMatrixManager::AppendDenseRow(row.data(), n, y * width + x, matrix, capacity, &capacity, kGrowth);
        }
    }
    CTWSparseMatrixManager::ShrinkToFit(matrix, capacity);
    return 0;
}

int CLensDistortion::AppendKernelRow(CsrMatrix* matrix, int width, int height, const double* kernel, int kW, int kH,
                                     int x, int y, int capacity, int* newCapacity) {
    // A position inside the picture is a precondition of the slot table below: it keeps each
    // clamped coordinate within the window and so each index within the table.
    if (!matrix || !kernel || !newCapacity || !ValidSizes(width, height, kW, kH) || x < 0 || x >= width || y < 0 ||
        y >= height)
        return -1;
    const size_t taps = static_cast<size_t>(kW) * kH;
    const int cx = (kW - 1) / 2, cy = (kH - 1) / 2;
    // Clamped coordinates stay within the pixel's kW x kH window, so a window-sized table
    // finds a repeated column in constant time.
    std::vector<int> slot(taps, -1);
    // The row is gathered as short lists of columns and values, in the order the columns are first
    // met, so the work depends on the kernel size and not on the picture size.
    std::vector<int> columns;
    std::vector<double> values;
    columns.reserve(taps);
    values.reserve(taps);
    for (int v = 0; v < kH; ++v)
        for (int u = 0; u < kW; ++u) {
            const double tap = kernel[taps - 1 - (static_cast<size_t>(v) * kW + u)];
            if (!(std::fabs(tap) >= kTapFloor)) continue;
            const int px = Clamp(x - cx + u, width - 1), py = Clamp(y - cy + v, height - 1);
            // With x = 1 and cx = 2 the window starts at column -1; u = 0 and u = 1 both clamp to
            // column 0 and so share table column 1.
            int& s = slot[static_cast<size_t>(py - (y - cy)) * kW + (px - (x - cx))];
            if (s < 0) {
                s = static_cast<int>(columns.size());
                // Matrix columns count from 1: pixel (3, 2) of a picture 10 wide is column 24.
                columns.push_back(py * width + px + 1);
                values.push_back(tap);
            } else {
                values[s] += tap;
            }
        }
    // Here the exact number of new entries is known. The matrix is still untouched on this return,
    // and the caller releases it and prints the message.
    if (static_cast<int64_t>(matrix->nnz) + static_cast<int64_t>(columns.size()) >= INT32_MAX) return -2;
    return CTWSparseMatrixManager::AppendRowInOrder(values.data(), columns.data(), static_cast<int>(columns.size()),
                                                    y * width + x, matrix, capacity, newCapacity, kGrowth);
}

int CLensDistortion::BuildSparseMatrix(int width, int height, int kW, int kH, CsrMatrix* matrix, double strength) {
    if (!matrix || !ValidSizes(width, height, kW, kH)) return -1;
    const int n = width * height;
    const size_t taps = static_cast<size_t>(kW) * kH;
    std::vector<double> kernels;
    try {
        kernels.resize(taps * width);
    } catch (const std::bad_alloc&) {
        return OutOfMemory("blur matrix rows");
    }
    int capacity = CTWSparseMatrixManager::InitMatrix(matrix, n, n);
    for (int y = 0; y < height; ++y) {
        // The buffer is refilled for each picture row. Only this step runs in parallel; the
        // appends stay sequential because each one extends the same matrix and updates the
        // capacity.
        BuildRowKernels(y, width, height, kW, kH, strength, kernels.data());
        for (int x = 0; x < width; ++x) {
            const int rc =
                AppendKernelRow(matrix, width, height, kernels.data() + x * taps, kW, kH, x, y, capacity, &capacity);
            if (rc != 0) {
                // A failed append leaves a partly built matrix, so its arrays are released before
                // the error is returned.
                ReleaseCsrArrays(matrix);
                return rc == -2 ? OutOfMemory("blur matrix (beyond int32 counts)") : rc;
            }
        }
    }
    CTWSparseMatrixManager::ShrinkToFit(matrix, capacity);
    return 0;
}

int CLensDistortion::ReblurDense(const double* in, double* out, int width, int height, int channels) {
    if (!in || !out || channels <= 0 || !ValidSizes(width, height, 1, 1)) return -1;
    CDeconvolutionEngine_Simple_GeneralSparseMatrix engine;
    if (engine.Initialize(nullptr, width, height) != 0) return -1;
    // Re-blurring applies the matrix forwards, without solving, and always uses kReblurStrength.
    // The matrix is built once and then used for every channel.
    if (int rc = DenseRoute(width, height, kKernelSize, kKernelSize, kReblurStrength, &engine)) return rc;
    const size_t n = static_cast<size_t>(width) * height;
    for (int c = 0; c < channels; ++c) {
        std::printf("Running reconvolution on channel %d...\n", c + 1);
        if (int rc = engine.Reconvolve(in + c * n, out + c * n)) return rc;
    }
    std::printf("Finalizing...\n");
    return 0;
}

int CLensDistortion::DeconvolveDense(const double* in, double* out, int width, int height, int channels,
                                     double strength) {
    // The three public deconvolutions differ only in the route that builds the matrix; this one
    // needs memory for the whole kernel grid.
    return Deconvolve(in, out, width, height, channels, strength, &DenseRoute);
}

int CLensDistortion::DeconvolveSparseByDenseRows(const double* in, double* out, int width, int height, int channels,
                                                 double strength) {
    // The builder is a template argument, so each SparseRoute has the plain MatrixRoute signature
    // and can be passed as a function pointer.
    return Deconvolve(in, out, width, height, channels, strength, &SparseRoute<&BuildSparseMatrixByDenseRows>);
}

int CLensDistortion::DeconvolveSparse(const double* in, double* out, int width, int height, int channels,
                                      double strength) {
    // The same solve on a matrix built row by row with AppendKernelRow, which needs neither the
    // whole grid nor a full-length row.
    return Deconvolve(in, out, width, height, channels, strength, &SparseRoute<&BuildSparseMatrix>);
}
