#include "engines/deconvolution/smooth_region_map.h"

#include <omp.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/image_morphology.h"
#include "foundation/kernel_convolution.h"
#include "foundation/kernel_generation.h"
#include "foundation/work_array.h"

namespace {

// sums[j] = the sum, over the ww x wh window whose top-left sample is first + j, of (sample -
// means[j])^2, row by row and along each row in order; eight neighbouring windows at a time in
// vector lanes, each lane summing in the same order as a window alone. Compiled for AVX2 and for
// plain x86-64 (picked at load time); without FMA both give the same bits.
__attribute__((target_clones("avx2", "default"))) void WindowSquareSums(const double* first, std::size_t stride,
                                                                        int count, int ww, int wh,
                                                                        const double* __restrict means,
                                                                        double* __restrict sums) {
    constexpr int kLanes = 8;
    int j = 0;
    for (; j + kLanes <= count; j += kLanes) {
        double s[kLanes] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
        for (int v = 0; v < wh; ++v) {
            const double* row = first + v * stride + j;
            for (int u = 0; u < ww; ++u)
                for (int l = 0; l < kLanes; ++l) {
                    const double d = row[u + l] - means[j + l];
                    s[l] += d * d;
                }
        }
        for (int l = 0; l < kLanes; ++l) sums[j + l] = s[l];
    }
    for (; j < count; ++j) {
        double sum = 0.0;
        for (int v = 0; v < wh; ++v) {
            const double* row = first + v * stride + j;
            for (int u = 0; u < ww; ++u) {
                const double d = row[u] - means[j];
                sum += d * d;
            }
        }
        sums[j] = sum;
    }
}

}  // namespace

RUzuvorOmegaMap::~RUzuvorOmegaMap() = default;

int RUzuvorOmegaMap::ComputeLocalMean(SmoothRegionMapParams* p) {
    if (!p || !p->image || !p->map || p->width < 1 || p->height < 1) return -1;
    if (p->windowWidth < 1 || p->windowHeight < 1) return -1;
    double* box = BuildBoxKernel(static_cast<unsigned>(p->windowWidth), static_cast<unsigned>(p->windowHeight));
    if (!box) return -3;
    const int status = ConvolveFft(p->image, p->width, p->height, box, p->windowWidth, p->windowHeight, p->map);
    std::free(box);
    return status < 0 ? status : 0;
}

int RUzuvorOmegaMap::ComputeSmoothRegionMap(SmoothRegionMapParams* p, double varianceThreshold) {
    if (!p || !p->image || !p->map || p->width < 1 || p->height < 1) return -1;
    const int W = p->width, H = p->height;
    const int ww = p->windowWidth, wh = p->windowHeight;
    const int mr = p->marginRows > 0 ? p->marginRows : 0;
    const int mc = p->marginColumns > 0 ? p->marginColumns : 0;
    const std::size_t n = static_cast<std::size_t>(W) * H;
    const double* image = p->image;

    const bool possible = ww >= 1 && wh >= 1 && ww <= W && wh <= H && p->structuringSize >= 1;
    if (!possible) {
        std::memset(p->map, 0, n * sizeof(double));
        return 0;
    }
    // Built apart, so map may be the image buffer; every row is cleared below before windows mark it.
    WorkArray<double> result, mean, temp;
    result.Resize(n);
    mean.Resize(n);
    temp.Resize(n);
    const int hx = (ww - 1) / 2, hy = (wh - 1) / 2;
    const double area = static_cast<double>(ww) * wh;
    const int windowRows = H - 2 * mr - wh + 1, windowColumns = W - 2 * mc - ww + 1;
    // The circular box mean at a window's centre is the mean of the window itself, or, where
    // a side of the plane and of the window are both odd, of the window one sample further
    // along that side (where the centred box lands after its shift to the origin). Where
    // those windows stay inside the plane (margins of a sample or more on such sides) the
    // means are summed directly, a row of ww samples at every window position and then wh of
    // those row sums, instead of through a whole-plane transform.
    const int dx = W % 2 == 1 && ww % 2 == 1 ? 1 : 0, dy = H % 2 == 1 && wh % 2 == 1 ? 1 : 0;
    const bool ownMean = dx <= mc && dy <= mr;
    if (!ownMean) {
        SmoothRegionMapParams meanParams = *p;
        meanParams.map = mean.data();
        if (ComputeLocalMean(&meanParams) < 0) return -3;
    }

    // Every window's sums are its own, so rows can go to any thread (small planes stay on one);
    // a pixel is smooth where its window's variance is at most the threshold.
    const bool parallel = windowRows > 0 && windowColumns > 0 && windowRows * area * windowColumns > 4e6;
    const int threads = parallel ? omp_get_max_threads() : 1;
    const std::size_t rowLength = windowColumns > 0 ? static_cast<std::size_t>(windowColumns) : 0;
    std::vector<double> rowWork(2 * rowLength * threads);
#pragma omp parallel if (parallel) num_threads(threads)
    {
#pragma omp for schedule(static)
        for (int y = 0; y < H; ++y) std::fill_n(result.data() + static_cast<std::size_t>(y) * W, W, 0.0);
        if (ownMean && windowRows > 0 && windowColumns > 0) {
            // mean (y, left) holds the sum of the ww samples of row y from left + dx on.
#pragma omp for schedule(static)
            for (int y = mr + dy; y < H - mr + dy; ++y) {
                const double* row = image + static_cast<std::size_t>(y) * W + dx;
                double* sums = mean.data() + static_cast<std::size_t>(y) * W;
                for (int left = mc; left < mc + windowColumns; ++left) {
                    double sum = 0.0;
                    for (int u = 0; u < ww; ++u) sum += row[left + u];
                    sums[left] = sum;
                }
            }
        }
        // This thread's means and square sums of one row of windows.
        double* means = rowLength > 0 ? rowWork.data() + 2 * rowLength * omp_get_thread_num() : nullptr;
        double* sums = rowLength > 0 ? means + rowLength : nullptr;
#pragma omp for schedule(static)
        for (int i = 0; i < windowRows; ++i) {
            const int top = mr + i;
            for (int j = 0; j < windowColumns; ++j) {
                const int left = mc + j;
                double m = 0.0;
                if (ownMean) {
                    for (int v = 0; v < wh; ++v) m += mean[static_cast<std::size_t>(top + dy + v) * W + left];
                    m /= area;
                } else {
                    m = mean[static_cast<std::size_t>(top + hy) * W + (left + hx)];
                }
                means[j] = m;
            }
            WindowSquareSums(image + static_cast<std::size_t>(top) * W + mc, W, windowColumns, ww, wh, means, sums);
            double* out = result.data() + static_cast<std::size_t>(top + hy) * W + mc + hx;
            for (int j = 0; j < windowColumns; ++j) out[j] = sums[j] / area <= varianceThreshold ? 1.0 : 0.0;
        }
    }

    // Clean-up: two erosions and three dilations with a disk, then the product.
    StructuringElementParams element{CTWImageMorphology::kDiskShape, p->structuringSize, p->structuringSize,
                                     (p->structuringSize - 1) * 0.5, nullptr};
    if (CTWImageMorphology::MakeStructuringElement(&element) < 0) return -3;
    const int half = (p->structuringSize - 1) / 2;
    MorphologyParams morph{result.data(), temp.data(), W, H, half, half, element.data};
    CTWImageMorphology::Erode(&morph);
    morph.src = temp.data();
    CTWImageMorphology::Erode(&morph);
    for (int k = 0; k < 3; ++k) CTWImageMorphology::Dilate(&morph);
    std::free(element.data);
#pragma omp parallel for schedule(static) if (parallel)
    for (int i = 0; i < H - wh + 1; ++i)
        for (int j = 0; j < W - ww + 1; ++j) {
            const std::size_t c = static_cast<std::size_t>(i + hy) * W + (j + hx);
            result[c] *= temp[c];
        }
    std::memcpy(p->map, result.data(), n * sizeof(double));
    return 0;
}
