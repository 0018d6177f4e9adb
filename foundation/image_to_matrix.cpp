/*
 * Turns a weighted mask and two image planes into the rows and right-hand side of a linear system
 * for the kernel's taps. The selected pixels are counted first, which fixes the row count and how
 * much is zeroed; a second raster walk then fills one row per pixel. Both passes use the same
 * selection test, which keeps the row index within the counted rows.
 */
#include "foundation/image_to_matrix.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Negative weights select too; a NaN weight fails the comparison and is skipped.
bool IsSelected(double weight) { return std::fabs(weight) > 1e-10; }

}  // namespace

int CTWImage2Matrix::CountSelectedPixels(const double* mask, int width, int height) {
    if (!mask || width <= 0 || height <= 0) return 0;
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    return static_cast<int>(std::count_if(mask, mask + pixels, IsSelected));
}

int CTWImage2Matrix::BuildPatchMatrix(PatchMatrixParams* p) {
    if (!p || !p->observed || !p->latent || !p->mask || !p->out || !p->rhs) {
        std::printf("Cannot build the patch matrix: a null image, mask or record.\n");
        return -1;
    }
    const int w = p->width, h = p->height, kW = p->kernelWidth, kH = p->kernelHeight;
    // The tap count must fit the int stored in cols.
    if (w <= 0 || h <= 0 || kW <= 0 || kH <= 0 || static_cast<long long>(kW) * kH > INT_MAX) {
        std::printf("Cannot build the patch matrix: the image and kernel sizes must be positive.\n");
        return -1;
    }
    if (p->channels < 1 || p->channels > 3) p->channels = 1;

    const int n = CountSelectedPixels(p->mask, w, h);
    const size_t taps = static_cast<size_t>(kW) * static_cast<size_t>(kH);
    // A mask that selects nothing needs no matrix storage and yields a system of 0 rows.
    if (n > 0 && !p->out->data) {
        std::printf("Cannot build the patch matrix: the matrix has no data array.\n");
        return -1;
    }
    if (n > 0) {
        std::memset(p->out->data, 0, sizeof(double) * static_cast<size_t>(n) * taps);
        std::memset(p->rhs, 0, sizeof(double) * static_cast<size_t>(n));
    }
    p->out->cols = static_cast<int>(taps);
    p->out->rows = n;
    if (p->border != 2) return 0;

    int j = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double m = p->mask[static_cast<size_t>(y) * w + x];
            if (!IsSelected(m)) continue;
            p->rhs[j] = m * p->observed[static_cast<size_t>(y) * w + x];
            double* row = p->out->data + static_cast<size_t>(j) * taps;
            for (int v = 0; v < kH; ++v) {
                // The window starts (kH - 1) / 2 rows above y: 3 taps cover y - 1 to y + 1, 4 taps
                // y - 1 to y + 2. Clamping repeats the edge row outside the image.
                const int yy = std::clamp(y - (kH - 1) / 2 + v, 0, h - 1);
                for (int u = 0; u < kW; ++u) {
                    const int xx = std::clamp(x - (kW - 1) / 2 + u, 0, w - 1);
                    row[static_cast<size_t>(v) * kW + u] = m * p->latent[static_cast<size_t>(yy) * w + xx];
                }
            }
            ++j;
        }
    return 0;
}
