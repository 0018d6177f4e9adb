// The normal equations of the kernel fit: products per displacement with sliding window sums,
// and the direct per-entry variant that serves as their reference.
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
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

// The union of the windows of displacement d: its width and rows, and the offsets it slides over.
struct DisplacementUnion {
    int width, rows, columns;
};

DisplacementUnion UnionOf(const FitGeometry& g, const Displacement& d) {
    return {g.x1 - g.x0 + d.aMax - d.aMin, g.y1 - g.y0 + d.bMax - d.bMin, d.aMax - d.aMin + 1};
}

// Adds, for one channel, sum over the shifted windows of |L(q) L(q + d)| to the entries of every
// position pair with displacement d. products holds one row of the union of windows; windows
// holds, per row of that union, the window sum of every horizontal offset (both sized by the
// caller from UnionOf).
void AccumulateDisplacement(const double* latent, const FitGeometry& g, const Displacement& d, double* normal,
                            double* products, double* windows) {
    const DisplacementUnion span = UnionOf(g, d);
    const int columns = span.columns;
    const int ux0 = g.x0 + d.aMin;  // union of the windows, x
    const int uy0 = g.y0 + d.bMin;  // and y
    const int unionWidth = span.width, unionRows = span.rows;
    const int regionWidth = g.x1 - g.x0, regionRows = g.y1 - g.y0;

    for (int r = 0; r < unionRows; ++r) {
        const int y = uy0 + r;
        const double* row = latent + static_cast<size_t>(y) * g.width + ux0;
        const double* shifted = latent + static_cast<size_t>(y + d.dy) * g.width + ux0 + d.dx;
        for (int i = 0; i < unionWidth; ++i) products[i] = std::fabs(row[i] * shifted[i]);
        double* sums = windows + static_cast<size_t>(r) * columns;
        double sum = 0.0;
        for (int i = 0; i < regionWidth; ++i) sum += products[i];
        sums[0] = sum;
        for (int a = 1; a < columns; ++a) {
            sum += products[regionWidth + a - 1] - products[a - 1];
            sums[a] = sum;
        }
    }
    const int shift = d.dy * g.kW + d.dx;  // t2 = t1 + shift
    for (int a = 0; a < columns; ++a) {
        double sum = 0.0;
        for (int r = 0; r < regionRows; ++r) sum += windows[static_cast<size_t>(r) * columns + a];
        const int u = d.aMin + a + g.cx;
        for (int b = d.bMin;; ++b) {
            const int t1 = (b + g.cy) * g.kW + u;
            normal[static_cast<size_t>(t1) * g.n + t1 + shift] += sum;
            if (b == d.bMax) break;
            const int r = b - d.bMin;
            sum += windows[static_cast<size_t>(r + regionRows) * columns + a] -
                   windows[static_cast<size_t>(r) * columns + a];
        }
    }
}

// b[t] += sum over the fit region of |L(p + o_t) B(p)| for one channel.
double RightSideEntry(const double* latent, const double* blurred, const FitGeometry& g, int t) {
    const int ox = t % g.kW - g.cx, oy = t / g.kW - g.cy;
    double sum = 0.0;
    for (int y = g.y0; y < g.y1; ++y) {
        const double* l = latent + static_cast<size_t>(y + oy) * g.width + ox;
        const double* b = blurred + static_cast<size_t>(y) * g.width;
        for (int x = g.x0; x < g.x1; ++x) sum += std::fabs(l[x] * b[x]);
    }
    return sum;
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
    const int displacementCount = static_cast<int>(displacements.size());
    const double* latent = p->latent->data;
    const double* blurred = p->blurred->data;
    const size_t plane = g.Plane();
    // Each thread's row products and window sums, sized for the largest union and made before the
    // parallel region (nothing in it allocates).
    size_t rowLength = 0, sumsLength = 0;
    for (const Displacement& d : displacements) {
        const DisplacementUnion u = UnionOf(g, d);
        rowLength = std::max(rowLength, static_cast<size_t>(u.width));
        sumsLength = std::max(sumsLength, static_cast<size_t>(u.rows) * u.columns);
    }
    const int threads = std::max(1, omp_get_max_threads());
    std::vector<double> scratch(static_cast<size_t>(threads) * (rowLength + sumsLength));
#pragma omp parallel num_threads(threads)
    {
        double* const rowProducts =
            scratch.data() + static_cast<size_t>(omp_get_thread_num()) * (rowLength + sumsLength);
        double* const windows = rowProducts + rowLength;
        // Every entry belongs to one displacement (or one right-side position) and gathers its
        // channels in order, so the sums do not depend on how the work is spread.
#pragma omp for schedule(dynamic, 1)
        for (int k = 0; k < displacementCount; ++k)
            for (int c = 0; c < g.channels; ++c)
                AccumulateDisplacement(latent + c * plane, g, displacements[static_cast<size_t>(k)], normal,
                                       rowProducts, windows);
#pragma omp for schedule(dynamic, 4)
        for (int t = 0; t < g.n; ++t)
            for (int c = 0; c < g.channels; ++c)
                rhs[t] += RightSideEntry(latent + c * plane, blurred + c * plane, g, t);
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
