/*
 * Filters one plane through a single template that serves both precisions. FilterPlane normalises
 * the scale, has Acceptable vet the record, then lays the kernel out in application order so that
 * convolution and correlation share one summing loop. MapIndex turns positions beyond a side into
 * readable ones or drops them.
 */
#include "foundation/forward_filtering_engine.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

namespace {

enum Border { kZero = 1, kClamp = 2, kPeriodic = 3 };
enum Mode { kConvolution = 1, kCorrelation = 2 };

// Index of the sample read for position i along a side of the given size; -1 when the term is
// left out (zero border).
inline int MapIndex(int i, int size, int border) {
    // The periodic case folds once, by size - 1: with size 5, index -1 reads 3 and index 5 reads
    // 1. One fold is enough only because Acceptable limits the kernel's reach.
    if (i >= 0 && i < size) return i;
    switch (border) {
        case kZero:
            return -1;
        case kClamp:
            return i < 0 ? 0 : size - 1;
        default:
            return i < 0 ? i + (size - 1) : i - (size - 1);
    }
}

template <class Params>
bool Acceptable(const Params& p) {
    if (!p.src || !p.dst || !p.kernel) return false;
    if (p.width < 1 || p.height < 1 || p.kernelWidth < 1 || p.kernelHeight < 1) return false;
    if (p.border < kZero || p.border > kPeriodic) return false;
    if (p.mode != kConvolution && p.mode != kCorrelation) return false;
    if (p.border == kPeriodic) {
        // An even kernel reaches further on its far side: width 4 gives cx = 1, so 1 sample to the
        // left and 2 to the right. The larger reach is the one tested.
        const int cx = (p.kernelWidth - 1) / 2, cy = (p.kernelHeight - 1) / 2;
        const int reachX = std::max(cx, p.kernelWidth - 1 - cx);
        const int reachY = std::max(cy, p.kernelHeight - 1 - cy);
        if (reachX > p.width - 1 || reachY > p.height - 1) return false;
    }
    return true;
}

template <class Params, class Sample, class Accumulator>
int FilterPlane(Params* p) {
    if (!p) return -1;
    const double magnitude = std::fabs(static_cast<double>(p->scale));
    // The negated test also catches NaN, whose comparisons are false. It comes before Acceptable,
    // so the scale is replaced even in a record that is then refused.
    if (!(magnitude >= 1e-10 && magnitude <= 1e10)) p->scale = 1;
    if (!Acceptable(*p)) return -1;

    const int width = p->width, height = p->height;
    const int kw = p->kernelWidth, kh = p->kernelHeight;
    const int cx = (kw - 1) / 2, cy = (kh - 1) / 2;
    const std::size_t count = static_cast<std::size_t>(width) * height;

    // The kernel as it is applied: reversed in both directions for convolution.
    std::vector<Sample> taps(static_cast<std::size_t>(kw) * kh);
    for (int k = 0; k < kh; ++k)
        for (int l = 0; l < kw; ++l)
            taps[static_cast<std::size_t>(k) * kw + l] =
                p->mode == kConvolution ? p->kernel[static_cast<std::size_t>(kh - 1 - k) * kw + (kw - 1 - l)]
                                        : p->kernel[static_cast<std::size_t>(k) * kw + l];

    std::vector<Sample> temporary;
    Sample* out = p->dst;
    // In place, later pixels still need unfiltered neighbours, so output goes to a temporary and
    // is copied back after the last row.
    if (p->dst == p->src) {
        temporary.resize(count);
        out = temporary.data();
    }
    const Sample* src = p->src;
    // The column mapping is the same for every row, so it is worked out once; -1 marks a term to
    // skip.
    std::vector<int> columns(static_cast<std::size_t>(width) * kw);  // mapped column per (x, l)
    for (int x = 0; x < width; ++x)
        for (int l = 0; l < kw; ++l)
            columns[static_cast<std::size_t>(x) * kw + l] = MapIndex(x - cx + l, width, p->border);

    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            Accumulator sum = 0;
            const int* mappedX = &columns[static_cast<std::size_t>(x) * kw];
            for (int k = 0; k < kh; ++k) {
                const int sy = MapIndex(y - cy + k, height, p->border);
                if (sy < 0) continue;
                const Sample* row = src + static_cast<std::size_t>(sy) * width;
                const Sample* tapRow = &taps[static_cast<std::size_t>(k) * kw];
                for (int l = 0; l < kw; ++l) {
                    const int sx = mappedX[l];
                    if (sx < 0) continue;
                    sum += static_cast<Accumulator>(row[sx]) * tapRow[l];
                }
            }
            out[static_cast<std::size_t>(y) * width + x] = static_cast<Sample>(p->scale * sum);
        }
    }
    if (out != p->dst) std::memcpy(p->dst, out, count * sizeof(Sample));
    return 0;
}

}  // namespace

CTWForwardFilteringEngine::~CTWForwardFilteringEngine() = default;

int CTWForwardFilteringEngine::Filter(ForwardFilterParams* params) {
    return FilterPlane<ForwardFilterParams, double, long double>(params);
}

int CTWForwardFilteringEngine::FilterFloat(ForwardFilterParamsFloat* params) {
    return FilterPlane<ForwardFilterParamsFloat, float, float>(params);
}
