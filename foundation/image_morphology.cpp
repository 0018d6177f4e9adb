#include "foundation/image_morphology.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr double kTolerance = 1e-10;

bool IsOne(double v) { return std::fabs(v - 1.0) <= kTolerance; }
bool IsZero(double v) { return std::fabs(v) <= kTolerance; }

// Dilation looks for a set pixel under the element, erosion for a clear one; the output is
// `found` where one is found and the opposite otherwise.
int Morph(MorphologyParams* p, bool (*match)(double), double found) {
    if (!p || !p->src || !p->dst || !p->element) return -1;
    if (p->width < 1 || p->height < 1 || p->halfWidth < 0 || p->halfHeight < 0) return -1;
    const int width = p->width, height = p->height;
    const int ew = 2 * p->halfWidth + 1, eh = 2 * p->halfHeight + 1;
    const std::size_t count = static_cast<std::size_t>(width) * height;
    std::vector<double> temporary;
    double* out = p->dst;
    if (p->dst == p->src) {
        temporary.resize(count);
        out = temporary.data();
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            bool hit = false;
            for (int ey = 0; ey < eh && !hit; ++ey) {
                const int sy = y + ey - p->halfHeight;
                if (sy < 0 || sy >= height) continue;
                for (int ex = 0; ex < ew; ++ex) {
                    const int sx = x + ex - p->halfWidth;
                    if (sx < 0 || sx >= width || !IsOne(p->element[static_cast<std::size_t>(ey) * ew + ex])) continue;
                    if (match(p->src[static_cast<std::size_t>(sy) * width + sx])) {
                        hit = true;
                        break;
                    }
                }
            }
            out[static_cast<std::size_t>(y) * width + x] = hit ? found : 1.0 - found;
        }
    }
    if (out != p->dst) std::memcpy(p->dst, out, count * sizeof(double));
    return 0;
}

}  // namespace

CTWImageMorphology::~CTWImageMorphology() = default;

int CTWImageMorphology::Dilate(MorphologyParams* params) { return Morph(params, IsOne, 1.0); }

int CTWImageMorphology::Erode(MorphologyParams* params) { return Morph(params, IsZero, 0.0); }

int CTWImageMorphology::MakeStructuringElement(StructuringElementParams* params) {
    if (!params || params->width < 1 || params->height < 1) return -1;
    const int width = params->width, height = params->height;
    const std::size_t count = static_cast<std::size_t>(width) * height;
    double* data = static_cast<double*>(std::calloc(count, sizeof(double)));
    if (!data) return -1;
    if (params->shape == kDiskShape) {
        const double cx = (width - 1) / 2.0, cy = (height - 1) / 2.0;
        const double limit = params->radius * params->radius + 1e-10;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const double dx = x - cx, dy = y - cy;
                if (dx * dx + dy * dy < limit) data[static_cast<std::size_t>(y) * width + x] = 1.0;
            }
    }
    params->data = data;
    return 0;
}
