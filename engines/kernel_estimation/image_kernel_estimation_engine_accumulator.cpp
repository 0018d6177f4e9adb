// The normal equations of the kernel fit: products per displacement with sliding window sums,
// and the direct per-entry variant that serves as their reference.
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "engines/kernel_estimation/image_kernel_estimation_engine.h"
#include "platform/console/elapsed_timer.h"

namespace {

// The geometry shared by both accumulators: kernel centre, fit region and sizes.
struct FitGeometry {
    int kW, kH, n, cx, cy;
    int width, height, channels;
    int x0, x1, y0, y1;  // fit region [x0, x1) x [y0, y1)

    bool Empty() const { return x1 <= x0 || y1 <= y0; }
    size_t Plane() const { return static_cast<size_t>(width) * static_cast<size_t>(height); }
};

bool ReadGeometry(const KernelNormalEquationsParams* p, FitGeometry* g) {
    if (!p || !p->latent || !p->blurred || !p->normalMatrix || !p->rhs || !*p->normalMatrix || !*p->rhs ||
        !p->latent->data || !p->blurred->data || p->kernelWidth < 1 || p->kernelHeight < 1)
        return false;
    const ImageStackRef& l = *p->latent;
    if (l.width < 1 || l.height < 1 || l.channels < 1 || p->blurred->width != l.width ||
        p->blurred->height != l.height || p->blurred->channels < l.channels)
        return false;
    g->kW = p->kernelWidth;
    g->kH = p->kernelHeight;
    g->n = g->kW * g->kH;
    g->cx = (g->kW - 1) / 2;
    g->cy = (g->kH - 1) / 2;
    g->width = l.width;
    g->height = l.height;
    g->channels = l.channels;
    g->x0 = p->marginX;
    g->x1 = l.width - p->marginX;
    g->y0 = p->marginY;
    g->y1 = l.height - p->marginY;
    return true;
}

// Margins below half the kernel would read outside the picture: the system stays zero then.
bool MarginsUsable(const KernelNormalEquationsParams* p, const FitGeometry& g) {
    return p->marginY >= g.kH / 2 && p->marginX >= g.kW / 2 && !g.Empty();
}

// One displacement (dx, dy) from a first kernel position to a second, with the ranges of first
// positions (offsets a = u - cx, b = v - cy) whose second position lies in the kernel too.
struct Displacement {
    int dx, dy;
    int aMin, aMax, bMin, bMax;
};

std::vector<Displacement> UpperDisplacements(const FitGeometry& g) {
    std::vector<Displacement> list;
    for (int dy = 0; dy < g.kH; ++dy) {
        for (int dx = dy == 0 ? 0 : -(g.kW - 1); dx < g.kW; ++dx) {
            Displacement d{dx, dy, 0, 0, 0, 0};
            d.aMin = std::max(-g.cx, -g.cx - dx);
            d.aMax = std::min(g.kW - 1 - g.cx, g.kW - 1 - g.cx - dx);
            d.bMin = -g.cy;
            d.bMax = g.kH - 1 - g.cy - dy;
            list.push_back(d);
        }
    }
    return list;
}

// Every sum below runs in one fixed order per entry; the vector loops only put independent sums
// side by side (rows of one displacement, positions of one kernel row), so the AVX2 and the plain
// x86-64 builds of them (chosen at load time; no FMA) give the same bits.

// The latent planes transposed over the box that the windows read (x from x0 - cx, y from
// y0 - cy, kW - 1 and kH - 1 beyond the fit region): a column of the box is one contiguous run
// of rows, so neighbouring rows of a window are neighbouring values.
struct TransposedBox {
    int x0, y0, width, height;
    size_t Plane() const { return static_cast<size_t>(width) * height; }
};

TransposedBox BoxOf(const FitGeometry& g) {
    return TransposedBox{g.x0 - g.cx, g.y0 - g.cy, g.x1 - g.x0 + g.kW - 1, g.y1 - g.y0 + g.kH - 1};
}

// Columns [first, last) of the box of every channel.
void TransposeColumns(const double* latent, const FitGeometry& g, const TransposedBox& box, int first, int last,
                      double* out) {
    for (int c = 0; c < g.channels; ++c) {
        const double* plane = latent + c * g.Plane();
        double* target = out + c * box.Plane();
        for (int y = 0; y < box.height; ++y) {
            const double* row = plane + static_cast<size_t>(box.y0 + y) * g.width + box.x0;
            for (int x = first; x < last; ++x) target[static_cast<size_t>(x) * box.height + y] = row[x];
        }
    }
}

// Four doubles side by side; in the plain x86-64 build the compiler splits each operation into
// two of two lanes. Element-wise arithmetic on them rounds exactly as on single doubles.
typedef double Lane4 __attribute__((vector_size(32)));
typedef long long Bits4 __attribute__((vector_size(32)));

// *sum += |a[0..3] x b[0..3]| per lane; with leave, minus |leave[0..3] x leaveB[0..3]| (the
// difference taken first, as in sum += enter - leave). Vectors pass by pointer: a 32-byte vector
// passed by value would change the calling convention between the two builds.
inline __attribute__((always_inline)) void AddAbsProducts(Lane4* sum, const double* a, const double* b,
                                                          const double* leaveA = nullptr,
                                                          const double* leaveB = nullptr) {
    const Bits4 magnitude = {0x7fffffffffffffffLL, 0x7fffffffffffffffLL, 0x7fffffffffffffffLL, 0x7fffffffffffffffLL};
    Lane4 x, y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    Lane4 term = reinterpret_cast<Lane4>(reinterpret_cast<Bits4>(x * y) & magnitude);
    if (leaveA) {
        std::memcpy(&x, leaveA, sizeof x);
        std::memcpy(&y, leaveB, sizeof y);
        term -= reinterpret_cast<Lane4>(reinterpret_cast<Bits4>(x * y) & magnitude);
    }
    *sum += term;
}

// *sum += |a[0..3] x value| per lane.
inline __attribute__((always_inline)) void AddAbsScaled(Lane4* sum, const double* a, double value) {
    const Bits4 magnitude = {0x7fffffffffffffffLL, 0x7fffffffffffffffLL, 0x7fffffffffffffffLL, 0x7fffffffffffffffLL};
    Lane4 x;
    std::memcpy(&x, a, sizeof x);
    const Lane4 broadcast = {value, value, value, value};
    *sum += reinterpret_cast<Lane4>(reinterpret_cast<Bits4>(x * broadcast) & magnitude);
}

// Window sums of 4 x vectors neighbouring rows at once. a and b point at the first rows of the
// two streams in their first column; a column further on is `stride` values on. Row k's sums go
// to out[col * outStride + k]: the first over columns [0, regionWidth), each next one sliding by
// a column (the column entering added after the one leaving is taken off it).
template <int vectors>
inline __attribute__((always_inline)) void SlideRowVectors(const double* __restrict a, const double* __restrict b,
                                                           size_t stride, int regionWidth, int columns,
                                                           double* __restrict out, size_t outStride) {
    Lane4 sum[vectors];
    for (int v = 0; v < vectors; ++v) sum[v] = Lane4{0.0, 0.0, 0.0, 0.0};
    for (int i = 0; i < regionWidth; ++i) {
        const double* pa = a + i * stride;
        const double* pb = b + i * stride;
        for (int v = 0; v < vectors; ++v) AddAbsProducts(&sum[v], pa + 4 * v, pb + 4 * v);
    }
    for (int v = 0; v < vectors; ++v) std::memcpy(out + 4 * v, &sum[v], sizeof(Lane4));
    for (int col = 1; col < columns; ++col) {
        const double* enterA = a + (regionWidth + col - 1) * stride;
        const double* enterB = b + (regionWidth + col - 1) * stride;
        const double* leaveA = a + (col - 1) * stride;
        const double* leaveB = b + (col - 1) * stride;
        double* o = out + col * outStride;
        for (int v = 0; v < vectors; ++v) {
            AddAbsProducts(&sum[v], enterA + 4 * v, enterB + 4 * v, leaveA + 4 * v, leaveB + 4 * v);
            std::memcpy(o + 4 * v, &sum[v], sizeof(Lane4));
        }
    }
}

__attribute__((target_clones("avx2", "default"))) void SlideRows16(const double* a, const double* b, size_t stride,
                                                                   int regionWidth, int columns, double* out,
                                                                   size_t outStride) {
    SlideRowVectors<4>(a, b, stride, regionWidth, columns, out, outStride);
}

__attribute__((target_clones("avx2", "default"))) void SlideRows4(const double* a, const double* b, size_t stride,
                                                                  int regionWidth, int columns, double* out,
                                                                  size_t outStride) {
    SlideRowVectors<1>(a, b, stride, regionWidth, columns, out, outStride);
}

// The same for one row.
void SlideRows1(const double* a, const double* b, size_t stride, int regionWidth, int columns, double* out,
                size_t outStride) {
    double sum = 0.0;
    for (int i = 0; i < regionWidth; ++i) sum += std::fabs(a[i * stride] * b[i * stride]);
    out[0] = sum;
    for (int col = 1; col < columns; ++col) {
        sum += std::fabs(a[(regionWidth + col - 1) * stride] * b[(regionWidth + col - 1) * stride]) -
               std::fabs(a[(col - 1) * stride] * b[(col - 1) * stride]);
        out[col * outStride] = sum;
    }
}

// Runs run(start, lanes) over blocks that cover [0, count): the widest lane count that fits,
// the last block moved back to end at count (its first lanes are computed twice, to the same
// bits).
template <class Run>
void CoverInBlocks(int count, Run run) {
    for (int lanes : {16, 4, 1}) {
        if (count < lanes) continue;
        for (int start = 0; start < count; start += lanes) run(std::min(start, count - lanes), lanes);
        return;
    }
}

// Adds, for one channel (its transposed box), sum over the shifted windows of |L(q) L(q + d)| to
// the entries of every position pair with displacement d. windows (unionRows x columns, column
// by column) and columnSums (columns) are scratch.
void AccumulateDisplacement(const double* box, const TransposedBox& b, const FitGeometry& g, const Displacement& d,
                            double* normal, double* windows, double* columnSums) {
    const int columns = d.aMax - d.aMin + 1;
    const int ux0 = g.x0 + d.aMin;                       // first column of the union of the windows
    const int uy0 = g.y0 + d.bMin, uy1 = g.y1 + d.bMax;  // its rows
    const int unionRows = uy1 - uy0;
    const int regionWidth = g.x1 - g.x0, regionRows = g.y1 - g.y0;
    const size_t stride = static_cast<size_t>(b.height);
    const double* first = box + static_cast<size_t>(ux0 - b.x0) * stride + (uy0 - b.y0);
    const double* second = box + static_cast<size_t>(ux0 + d.dx - b.x0) * stride + (uy0 + d.dy - b.y0);
    CoverInBlocks(unionRows, [&](int r, int lanes) {
        auto slide = lanes == 16 ? SlideRows16 : lanes == 4 ? SlideRows4 : SlideRows1;
        slide(first + r, second + r, stride, regionWidth, columns, windows + r, static_cast<size_t>(unionRows));
    });

    // Per column of window sums: the sum over the first regionRows rows, then sliding down a row
    // per kernel row.
    for (int a = 0; a < columns; ++a) columnSums[a] = 0.0;
    for (int r = 0; r < regionRows; ++r)
        for (int a = 0; a < columns; ++a) columnSums[a] += windows[static_cast<size_t>(a) * unionRows + r];
    const int shift = d.dy * g.kW + d.dx;  // t2 = t1 + shift
    for (int bOffset = d.bMin;; ++bOffset) {
        const int t0 = (bOffset + g.cy) * g.kW + d.aMin + g.cx;
        for (int a = 0; a < columns; ++a) normal[static_cast<size_t>(t0 + a) * g.n + t0 + a + shift] += columnSums[a];
        if (bOffset == d.bMax) break;
        const int r = bOffset - d.bMin;
        for (int a = 0; a < columns; ++a)
            columnSums[a] += windows[static_cast<size_t>(a) * unionRows + r + regionRows] -
                             windows[static_cast<size_t>(a) * unionRows + r];
    }
}

// out[k] = sum over the fit region of |L(p + (ox + k, oy)) B(p)| for k < 4 x vectors, row by row.
template <int vectors>
inline __attribute__((always_inline)) void RightSideVectors(const double* __restrict latent,
                                                            const double* __restrict blurred, const FitGeometry& g,
                                                            int ox, int oy, double* __restrict out) {
    Lane4 sum[vectors];
    for (int v = 0; v < vectors; ++v) sum[v] = Lane4{0.0, 0.0, 0.0, 0.0};
    for (int y = g.y0; y < g.y1; ++y) {
        const double* l = latent + static_cast<size_t>(y + oy) * g.width + ox;
        const double* b = blurred + static_cast<size_t>(y) * g.width;
        for (int x = g.x0; x < g.x1; ++x) {
            for (int v = 0; v < vectors; ++v) AddAbsScaled(&sum[v], l + x + 4 * v, b[x]);
        }
    }
    for (int v = 0; v < vectors; ++v) std::memcpy(out + 4 * v, &sum[v], sizeof(Lane4));
}

__attribute__((target_clones("avx2", "default"))) void RightSide16(const double* latent, const double* blurred,
                                                                   const FitGeometry& g, int ox, int oy, double* out) {
    RightSideVectors<4>(latent, blurred, g, ox, oy, out);
}

__attribute__((target_clones("avx2", "default"))) void RightSide4(const double* latent, const double* blurred,
                                                                  const FitGeometry& g, int ox, int oy, double* out) {
    RightSideVectors<1>(latent, blurred, g, ox, oy, out);
}

void RightSide1(const double* latent, const double* blurred, const FitGeometry& g, int ox, int oy, double* out) {
    double sum = 0.0;
    for (int y = g.y0; y < g.y1; ++y) {
        const double* l = latent + static_cast<size_t>(y + oy) * g.width + ox;
        const double* b = blurred + static_cast<size_t>(y) * g.width;
        for (int x = g.x0; x < g.x1; ++x) sum += std::fabs(l[x] * b[x]);
    }
    out[0] = sum;
}

// The right side is cut into tasks of one block of positions of one kernel row; a task owns
// the positions from the end of the block before it, so each entry has one task.
struct RightSideTask {
    int v, start, lanes, owned;  // kernel row, first position of the block, its width, first owned
};

std::vector<RightSideTask> RightSideTasks(const FitGeometry& g) {
    std::vector<RightSideTask> tasks;
    for (int v = 0; v < g.kH; ++v) {
        int owned = 0;
        CoverInBlocks(g.kW, [&](int start, int lanes) {
            tasks.push_back(RightSideTask{v, start, lanes, owned});
            owned = start + lanes;
        });
    }
    return tasks;
}

// b[t] += sum over the fit region of |L_c(p + o_t) B_c(p)|, channel by channel, for the
// positions the task owns.
void RunRightSideTask(const double* latent, const double* blurred, const FitGeometry& g, const RightSideTask& task,
                      double* rhs) {
    double sums[16];
    auto lanes = task.lanes == 16 ? RightSide16 : task.lanes == 4 ? RightSide4 : RightSide1;
    for (int c = 0; c < g.channels; ++c) {
        lanes(latent + c * g.Plane(), blurred + c * g.Plane(), g, task.start - g.cx, task.v - g.cy, sums);
        for (int u = task.owned; u < task.start + task.lanes; ++u) rhs[task.v * g.kW + u] += sums[u - task.start];
    }
}

void MirrorUpperTriangle(double* normal, int n) {
    for (int r = 1; r < n; ++r)
        for (int c = 0; c < r; ++c) normal[static_cast<size_t>(r) * n + c] = normal[static_cast<size_t>(c) * n + r];
}

}  // namespace

double CImageKernelEstimationEngine::SumWindowProducts(const double* a, int ax, int ay, const double* b, int bx, int by,
                                                       int width, int w, int h) {
    double sum = 0.0;
    for (int j = 0; j < h; ++j) {
        const double* ra = a + static_cast<size_t>(ay + j) * width + ax;
        const double* rb = b + static_cast<size_t>(by + j) * width + bx;
        for (int i = 0; i < w; ++i) sum += std::fabs(ra[i] * rb[i]);
    }
    return sum;
}

double CImageKernelEstimationEngine::SumMaskedWindowProducts(const double* a, int ax, int ay, const double* b, int bx,
                                                             int by, const double* mask, int mx, int my, int width,
                                                             int w, int h) {
    double sum = 0.0;
    for (int j = 0; j < h; ++j) {
        const double* ra = a + static_cast<size_t>(ay + j) * width + ax;
        const double* rb = b + static_cast<size_t>(by + j) * width + bx;
        const double* rm = mask + static_cast<size_t>(my + j) * width + mx;
        for (int i = 0; i < w; ++i)
            if (!(rm[i] < 1e-10)) sum += std::fabs(ra[i] * rb[i]) * rm[i] * rm[i];
    }
    return sum;
}

int CImageKernelEstimationEngine::AccumulateKernelNormalEquations(KernelNormalEquationsParams* p) {
    FitGeometry g{};
    if (!ReadGeometry(p, &g)) return -1;
    double* normal = *p->normalMatrix;
    double* rhs = *p->rhs;
    std::memset(normal, 0, sizeof(double) * static_cast<size_t>(g.n) * g.n);
    std::memset(rhs, 0, sizeof(double) * static_cast<size_t>(g.n));
    if (!MarginsUsable(p, g)) return 0;

    const std::vector<Displacement> displacements = UpperDisplacements(g);
    const std::vector<RightSideTask> rightSideTasks = RightSideTasks(g);
    const int displacementCount = static_cast<int>(displacements.size());
    const int taskCount = static_cast<int>(rightSideTasks.size());
    const double* latent = p->latent->data;
    const double* blurred = p->blurred->data;
    const TransposedBox box = BoxOf(g);
    const std::unique_ptr<double[]> transposed(new double[box.Plane() * g.channels]);  // every value written below
    // Per thread: the window sums of one displacement and its column sums.
    const size_t scratch = static_cast<size_t>(box.height) * g.kW + g.kW;
    std::vector<double> scratchOfThreads(scratch * omp_get_max_threads());
    const int transposeBlocks = (box.width + 31) / 32;
    // Every entry belongs to one task (a displacement, or a block of right-side positions) and
    // gathers its channels in order, so the sums do not depend on how the work is spread. The
    // barrier after the right side also ends the transposition.
#pragma omp parallel
    {
        double* windows = scratchOfThreads.data() + scratch * omp_get_thread_num();
        double* columnSums = windows + static_cast<size_t>(box.height) * g.kW;
#pragma omp for schedule(static) nowait
        for (int k = 0; k < transposeBlocks; ++k) {
            TransposeColumns(latent, g, box, 32 * k, std::min(box.width, 32 * k + 32), transposed.get());
        }
#pragma omp for schedule(dynamic, 1)
        for (int k = 0; k < taskCount; ++k) {
            RunRightSideTask(latent, blurred, g, rightSideTasks[static_cast<size_t>(k)], rhs);
        }
#pragma omp for schedule(dynamic, 1)
        for (int k = 0; k < displacementCount; ++k) {
            for (int c = 0; c < g.channels; ++c)
                AccumulateDisplacement(transposed.get() + c * box.Plane(), box, g,
                                       displacements[static_cast<size_t>(k)], normal, windows, columnSums);
        }
    }
    MirrorUpperTriangle(normal, g.n);
    return 0;
}

int CImageKernelEstimationEngine::AccumulateKernelNormalEquationsDirect(KernelNormalEquationsParams* p) {
    FitGeometry g{};
    if (!ReadGeometry(p, &g) || !p->mask || !p->mask->data || p->mask->channels < g.channels) return -1;
    double* normal = *p->normalMatrix;
    double* rhs = *p->rhs;
    std::memset(normal, 0, sizeof(double) * static_cast<size_t>(g.n) * g.n);
    std::memset(rhs, 0, sizeof(double) * static_cast<size_t>(g.n));
    if (!MarginsUsable(p, g)) return 0;
    const size_t plane = g.Plane();
    const int w = g.x1 - g.x0, h = g.y1 - g.y0;
    for (int c = 0; c < g.channels; ++c) {
        const double* l = p->latent->data + c * plane;
        const double* b = p->blurred->data + c * plane;
        const double* m = p->mask->data + c * plane;
        for (int t1 = 0; t1 < g.n; ++t1) {
            const int x1 = g.x0 + t1 % g.kW - g.cx, y1 = g.y0 + t1 / g.kW - g.cy;
            rhs[t1] += SumMaskedWindowProducts(l, x1, y1, b, g.x0, g.y0, m, g.x0, g.y0, g.width, w, h);
            for (int t2 = t1; t2 < g.n; ++t2) {
                const console::ElapsedTimer timer;
                const int x2 = g.x0 + t2 % g.kW - g.cx, y2 = g.y0 + t2 / g.kW - g.cy;
                normal[static_cast<size_t>(t1) * g.n + t2] +=
                    SumMaskedWindowProducts(l, x1, y1, l, x2, y2, m, g.x0, g.y0, g.width, w, h);
                std::printf("%d, %d, %f\n", t1, t2, timer.Seconds());
            }
        }
    }
    MirrorUpperTriangle(normal, g.n);
    return 0;
}
