#include "foundation/deconv_edge_padder.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "foundation/forward_filtering_surface_fitter.h"
#include "foundation/weighted_surface_fit.h"
#include "kernel_library/filter_bank.h"

namespace {

const int kRefused = -1;
const int kNoMemory = -4;

int Refuse(const char* what, const char* reason) {
    std::printf("%s refused: %s.\n", what, reason);
    return kRefused;
}

// One plane with per-pixel weights: a strip being filled.
struct Strip {
    int width = 0, height = 0;
    std::vector<double> values, weights;

    void Allocate(int w, int h) {
        width = w;
        height = h;
        values.assign(static_cast<size_t>(w) * h, 0.0);
        weights.assign(values.size(), 0.0);
    }
    double& at(int x, int y) { return values[static_cast<size_t>(y) * width + x]; }
    double at(int x, int y) const { return values[static_cast<size_t>(y) * width + x]; }
    void Set(int x, int y, double v, double w) {
        values[static_cast<size_t>(y) * width + x] = v;
        weights[static_cast<size_t>(y) * width + x] = w;
    }
};

// The strip geometry of one padding.
struct Layout {
    int width, height, padX, padY, overlapX, overlapY;
    int stripWidth, stripHeight;  // sw = 2 ox + 2 px, sh = 2 oy + 2 py
    int outWidth, outHeight;
};

// Checks the record and works out the geometry; null when it is sound, else the reason.
const char* CheckRecord(const EdgePadParams* p, Layout* layout) {
    if (!p || !p->src) return "a null record or source";
    if (p->width < 1 || p->height < 1) return "the plane size is below 1";
    if (p->padX < 0 || p->padY < 0) return "a margin is negative";
    if (p->overlapX < 1 || p->overlapX > p->width || p->overlapY < 1 || p->overlapY > p->height)
        return "the overlaps must lie in 1 .. width and 1 .. height";
    const long long outWidth = p->width + 2LL * p->padX, outHeight = p->height + 2LL * p->padY;
    const long long stripWidth = 2LL * p->overlapX + 2LL * p->padX;
    const long long stripHeight = 2LL * p->overlapY + 2LL * p->padY;
    if (outWidth * outHeight > INT_MAX || stripWidth * p->height > INT_MAX || stripHeight * p->width > INT_MAX ||
        stripWidth * stripHeight > INT_MAX)
        return "the padded plane is too large";
    *layout = Layout{p->width,
                     p->height,
                     p->padX,
                     p->padY,
                     p->overlapX,
                     p->overlapY,
                     static_cast<int>(stripWidth),
                     static_cast<int>(stripHeight),
                     static_cast<int>(outWidth),
                     static_cast<int>(outHeight)};
    return nullptr;
}

// S: row y is [s(W-ox .. W-1, y) | 2 px gap | s(0 .. ox-1, y)], known columns weighted w.
void BuildSideStrip(const double* src, const Layout& g, double w, Strip* s) {
    s->Allocate(g.stripWidth, g.height);
    for (int y = 0; y < g.height; ++y) {
        const double* row = src + static_cast<size_t>(y) * g.width;
        for (int c = 0; c < g.overlapX; ++c) {
            s->Set(c, y, row[g.width - g.overlapX + c], w);
            s->Set(g.stripWidth - g.overlapX + c, y, row[c], w);
        }
    }
}

// T: the source rows H-oy .. H-1, a gap of 2 py rows, the source rows 0 .. oy-1.
void BuildTopBottomStrip(const double* src, const Layout& g, double w, Strip* t) {
    t->Allocate(g.width, g.stripHeight);
    for (int r = 0; r < g.overlapY; ++r)
        for (int x = 0; x < g.width; ++x) {
            t->Set(x, r, src[static_cast<size_t>(g.height - g.overlapY + r) * g.width + x], w);
            t->Set(x, g.stripHeight - g.overlapY + r, src[static_cast<size_t>(r) * g.width + x], w);
        }
}

// Q: the filled S's last oy rows (weight firstRowsWeight), then in each row between, T's last ox
// and first ox columns at the two ends, then S's first oy rows; known parts weighted w.
void BuildCornerBlock(const Strip& s, const Strip& t, const Layout& g, double firstRowsWeight, double w, Strip* q) {
    q->Allocate(g.stripWidth, g.stripHeight);
    for (int r = 0; r < g.overlapY; ++r)
        for (int x = 0; x < g.stripWidth; ++x) {
            q->Set(x, r, s.at(x, g.height - g.overlapY + r), firstRowsWeight);
            q->Set(x, g.stripHeight - g.overlapY + r, s.at(x, r), w);
        }
    for (int r = g.overlapY; r < g.stripHeight - g.overlapY; ++r)
        for (int c = 0; c < g.overlapX; ++c) {
            q->Set(c, r, t.at(g.width - g.overlapX + c, r), w);
            q->Set(g.stripWidth - g.overlapX + c, r, t.at(c, r), w);
        }
}

// The output from the source and the filled strips: left margin from the strips' column sw/2,
// right margin from their column ox; top margin from rows sh/2 .., bottom margin from rows oy ...
void Assemble(const double* src, const Strip& s, const Strip& t, const Strip& q, const Layout& g, double* out) {
    const int halfW = g.stripWidth / 2, halfH = g.stripHeight / 2;
    auto emitRow = [&](double* o, const Strip& band, int bandRow, const double* middle) {
        const double* b = &band.values[static_cast<size_t>(bandRow) * band.width];
        std::copy_n(b + halfW, g.padX, o);
        std::copy_n(middle, g.width, o + g.padX);
        std::copy_n(b + g.overlapX, g.padX, o + g.padX + g.width);
    };
    for (int r = 0; r < g.padY; ++r)
        emitRow(out + static_cast<size_t>(r) * g.outWidth, q, halfH + r,
                &t.values[static_cast<size_t>(halfH + r) * g.width]);
    for (int y = 0; y < g.height; ++y)
        emitRow(out + static_cast<size_t>(g.padY + y) * g.outWidth, s, y, src + static_cast<size_t>(y) * g.width);
    for (int k = 0; k < g.padY; ++k)
        emitRow(out + static_cast<size_t>(g.padY + g.height + k) * g.outWidth, q, g.overlapY + k,
                &t.values[static_cast<size_t>(g.overlapY + k) * g.width]);
}

// Allocates the output, assembles it and hands it to the record.
int Finish(EdgePadParams* p, const Strip& s, const Strip& t, const Strip& q, const Layout& g, const char* what) {
    double* out = static_cast<double*>(std::malloc(static_cast<size_t>(g.outWidth) * g.outHeight * sizeof(double)));
    if (!out) {
        std::printf("%s failed: out of memory.\n", what);
        return kNoMemory;
    }
    Assemble(p->src, s, t, q, g, out);
    std::free(p->dst);
    p->dst = out;
    p->outWidth = g.outWidth;
    p->outHeight = g.outHeight;
    return 0;
}

// The weighted fits of the three strips depend on the geometry only (the weights are fixed by it),
// so each thread keeps the fits of the last geometry it padded: the planes of a colour picture,
// and every later plane of the same size and margins, reuse them and pay one solve per strip.
struct KeptStripFits {
    bool valid = false;
    int width = 0, height = 0, padX = 0, padY = 0, overlapX = 0, overlapY = 0;
    WeightedSurfaceFit side, topBottom, corner;

    bool Holds(const Layout& g) const {
        return valid && width == g.width && height == g.height && padX == g.padX && padY == g.padY &&
               overlapX == g.overlapX && overlapY == g.overlapY;
    }
    void Keep(const Layout& g) {
        valid = true;
        width = g.width;
        height = g.height;
        padX = g.padX;
        padY = g.padY;
        overlapX = g.overlapX;
        overlapY = g.overlapY;
    }
};

KeptStripFits& KeptFits() {
    thread_local KeptStripFits kept;
    return kept;
}

// Fits the strip in place; prepares the kept fit first when prepare is set.
int FitStrip(Strip* strip, WeightedSurfaceFit* fit, bool prepare) {
    if (prepare)
        if (int status = fit->Prepare(strip->weights.data(), strip->width, strip->height)) return status;
    return fit->Fit(strip->values.data(), strip->values.data());
}

// A filler record over the strip, in place, with no smoothing pass.
SurfaceFitParams FillRecord(Strip* strip, int fitStages, int x0, int x1, int y0, int y1) {
    SurfaceFitParams f{};
    f.src = strip->values.data();
    f.dst = strip->values.data();
    f.weights = strip->weights.data();
    f.width = strip->width;
    f.height = strip->height;
    f.stageCount = fitStages;
    f.totalPasses = 0;
    f.x0 = x0;
    f.x1 = x1;
    f.y0 = y0;
    f.y1 = y1;
    return f;
}

}  // namespace

void CMyDeconvEdgePadder::ClearParams(EdgePadParams* params) {
    if (params) std::memset(params, 0, sizeof *params);
}

int CMyDeconvEdgePadder::PadSmooth(EdgePadParams* p) {
    const char* what = "Smooth edge padding";
    Layout g;
    if (const char* problem = CheckRecord(p, &g)) return Refuse(what, problem);
    Strip s, t, q;
    KeptStripFits& kept = KeptFits();
    const bool prepare = !kept.Holds(g);
    kept.valid = false;  // until all three fits are ready again
    try {
        BuildSideStrip(p->src, g, 0.5, &s);
        if (int status = FitStrip(&s, &kept.side, prepare)) return status;
        BuildTopBottomStrip(p->src, g, 0.5, &t);
        if (int status = FitStrip(&t, &kept.topBottom, prepare)) return status;
        BuildCornerBlock(s, t, g, 1.0, 0.5, &q);
        if (int status = FitStrip(&q, &kept.corner, prepare)) return status;
    } catch (const std::bad_alloc&) {
        std::printf("%s failed: out of memory.\n", what);
        return kNoMemory;
    }
    kept.Keep(g);
    return Finish(p, s, t, q, g, what);
}

int CMyDeconvEdgePadder::PadSmoothPoisson(EdgePadParams* p) {
    const char* what = "Poisson edge padding";
    if (p && p->fitStages == -2) {
        if (!p->kernel || p->kernelWidth < 1 || p->kernelHeight < 1)
            return Refuse(what, "fitStages -2 needs a kernel with its size");
        TWKernelLib::CTWKernelLibManager::StoreRunTimeKernel(p->kernel, p->kernelWidth, p->kernelHeight);
    }
    Layout g;
    if (const char* problem = CheckRecord(p, &g)) return Refuse(what, problem);
    Strip s, t, q;
    try {
        BuildSideStrip(p->src, g, 1.0, &s);
        SurfaceFitParams fs = FillRecord(&s, p->fitStages, 0, g.stripWidth - 1, -1, 0);
        if (int status = CTWForwardFilteringSurfaceFitter::FitRectPoisson(&fs)) return status;
        BuildTopBottomStrip(p->src, g, 1.0, &t);
        SurfaceFitParams ft = FillRecord(&t, p->fitStages, -1, 0, 0, g.stripHeight - 1);
        if (int status = CTWForwardFilteringSurfaceFitter::FitRectPoisson(&ft)) return status;
        BuildCornerBlock(s, t, g, 1.0, 1.0, &q);
        SurfaceFitParams fq = FillRecord(&q, p->fitStages, g.overlapX - 1, g.stripWidth - g.overlapX, g.overlapY - 1,
                                         g.stripHeight - g.overlapY);
        if (int status = CTWForwardFilteringSurfaceFitter::FitRectLaplace(&fq)) return status;
    } catch (const std::bad_alloc&) {
        std::printf("%s failed: out of memory.\n", what);
        return kNoMemory;
    }
    return Finish(p, s, t, q, g, what);
}

int CMyDeconvEdgePadder::PadReplicate(ReplicatePadParams* p) {
    const char* what = "Replicate padding";
    if (!p || !p->src || !p->dst) return Refuse(what, "a null record or plane");
    if (p->width < 1 || p->height < 1) return Refuse(what, "the plane size is below 1");
    if (p->left < 0 || p->right < 0 || p->top < 0 || p->bottom < 0) return Refuse(what, "a margin is negative");
    const long long outWidthLong = static_cast<long long>(p->left) + p->width + p->right;
    const long long outHeightLong = static_cast<long long>(p->top) + p->height + p->bottom;
    if (outWidthLong * outHeightLong > INT_MAX) return Refuse(what, "the padded plane is too large");
    const int outWidth = static_cast<int>(outWidthLong), outHeight = static_cast<int>(outHeightLong);
    for (int r = 0; r < outHeight; ++r) {
        const int y = std::min(std::max(r - p->top, 0), p->height - 1);
        const double* row = p->src + static_cast<size_t>(y) * p->width;
        double* o = p->dst + static_cast<size_t>(r) * outWidth;
        std::fill_n(o, p->left, row[0]);
        std::copy_n(row, p->width, o + p->left);
        std::fill_n(o + p->left + p->width, p->right, row[p->width - 1]);
    }
    return 0;
}
