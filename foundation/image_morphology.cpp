#include "foundation/image_morphology.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/work_array.h"

namespace {

constexpr double kTolerance = 1e-10;

bool IsOne(double v) { return std::fabs(v - 1.0) <= kTolerance; }
bool IsZero(double v) { return std::fabs(v) <= kTolerance; }

// A rectangle of element positions, columns x0 ... x1 and rows y0 ... y1 (inclusive).
struct ElementRectangle {
    int x0, x1, y0, y1;
    bool operator<(const ElementRectangle& o) const {
        return x0 != o.x0 ? x0 < o.x0 : x1 != o.x1 ? x1 < o.x1 : y0 != o.y0 ? y0 < o.y0 : y1 < o.y1;
    }
    bool operator==(const ElementRectangle& o) const { return x0 == o.x0 && x1 == o.x1 && y0 == o.y0 && y1 == o.y1; }
};

// The element as a union of rectangles: every run of marked positions in a row, spread over
// the rows around it that mark the whole run. A disk of diameter d needs about d / 2 of them
// (one per distinct row width), whatever the picture's size.
std::vector<ElementRectangle> Rectangles(const double* element, int ew, int eh) {
    std::vector<uint8_t> marked(static_cast<size_t>(ew) * eh);
    for (size_t i = 0; i < marked.size(); ++i) marked[i] = IsOne(element[i]);
    auto rowMarks = [&](int row, int x0, int x1) {
        for (int x = x0; x <= x1; ++x)
            if (!marked[static_cast<size_t>(row) * ew + x]) return false;
        return true;
    };
    std::vector<ElementRectangle> rectangles;
    for (int ey = 0; ey < eh; ++ey)
        for (int ex = 0; ex < ew;) {
            if (!marked[static_cast<size_t>(ey) * ew + ex]) {
                ++ex;
                continue;
            }
            int end = ex;
            while (end + 1 < ew && marked[static_cast<size_t>(ey) * ew + end + 1]) ++end;
            int top = ey, bottom = ey;
            while (top > 0 && rowMarks(top - 1, ex, end)) --top;
            while (bottom + 1 < eh && rowMarks(bottom + 1, ex, end)) ++bottom;
            rectangles.push_back({ex, end, top, bottom});
            ex = end + 1;
        }
    std::sort(rectangles.begin(), rectangles.end());
    rectangles.erase(std::unique(rectangles.begin(), rectangles.end()), rectangles.end());
    return rectangles;
}

// Dilation looks for a set pixel under the element, erosion for a clear one; the output is
// `found` where one is found and the opposite otherwise. The search over the element is a search
// over its rectangles, each separable: a running count of matches along the rows (from row
// prefix counts) marks where a rectangle's row span holds a match, and a running count of those
// marks down the columns where its whole span does. Every step is linear in the pixels whatever
// the rectangle's size; positions outside the image count as no match.
int Morph(MorphologyParams* p, bool (*match)(double), double found) {
    if (!p || !p->src || !p->dst || !p->element) return -1;
    if (p->width < 1 || p->height < 1 || p->halfWidth < 0 || p->halfHeight < 0) return -1;
    const int width = p->width, height = p->height;
    const std::size_t count = static_cast<std::size_t>(width) * height;
    const std::size_t stride = static_cast<std::size_t>(width) + 1;
    const std::vector<ElementRectangle> rectangles =
        Rectangles(p->element, 2 * p->halfWidth + 1, 2 * p->halfHeight + 1);

    // prefix[y * stride + x] = matches in row y before column x. Rows, and blocks of columns in
    // the column passes, go to any thread: every count is an integer, so the result is the same
    // on any number of them (small images stay on one).
    WorkArray<int32_t> prefix;
    WorkArray<uint8_t> hit, rowHit;  // filled below, in the parallel passes
    prefix.Resize(stride * height);
    hit.Resize(count);
    rowHit.Resize(count);
    std::vector<int32_t> columnCount(static_cast<std::size_t>(width));
    constexpr int kColumnBlock = 256;
    const int columnBlocks = (width + kColumnBlock - 1) / kColumnBlock;
#pragma omp parallel if (count >= 65536)
    {
#pragma omp for schedule(static)
        for (int y = 0; y < height; ++y) {
            const double* row = p->src + static_cast<std::size_t>(y) * width;
            int32_t* counts = prefix.data() + static_cast<std::size_t>(y) * stride;
            std::memset(hit.data() + static_cast<std::size_t>(y) * width, 0, static_cast<std::size_t>(width));
            counts[0] = 0;
            for (int x = 0; x < width; ++x) counts[x + 1] = counts[x] + (match(row[x]) ? 1 : 0);
        }
        for (const ElementRectangle& r : rectangles) {
            // rowHit(x, y): a match among source columns x + x0 - halfWidth ... x + x1 - halfWidth.
            const int left = r.x0 - p->halfWidth, right = r.x1 - p->halfWidth;
#pragma omp for schedule(static)
            for (int y = 0; y < height; ++y) {
                const int32_t* counts = prefix.data() + static_cast<std::size_t>(y) * stride;
                uint8_t* out = rowHit.data() + static_cast<std::size_t>(y) * width;
                for (int x = 0; x < width; ++x) {
                    const int from = std::max(x + left, 0), to = std::min(x + right + 1, width);
                    out[x] = from < to && counts[to] > counts[from];
                }
            }
            // hit(x, y) |= some rowHit(x, y') for y' in y + y0 - halfHeight ... y + y1 - halfHeight:
            // the window's count kept per column as it slides down by one row at a time.
            const int top = r.y0 - p->halfHeight, bottom = r.y1 - p->halfHeight;
#pragma omp for schedule(static)
            for (int b = 0; b < columnBlocks; ++b) {
                const int x0 = b * kColumnBlock, x1 = std::min(width, x0 + kColumnBlock);
                int32_t* columns = columnCount.data();
                std::fill(columns + x0, columns + x1, 0);
                for (int y = std::max(top - 1, 0); y <= std::min(bottom - 1, height - 1); ++y)
                    for (int x = x0; x < x1; ++x) columns[x] += rowHit[static_cast<std::size_t>(y) * width + x];
                for (int y = 0; y < height; ++y) {
                    const int entering = y + bottom, leaving = y + top - 1;
                    if (entering >= 0 && entering < height) {
                        const uint8_t* in = rowHit.data() + static_cast<std::size_t>(entering) * width;
                        for (int x = x0; x < x1; ++x) columns[x] += in[x];
                    }
                    if (leaving >= 0 && leaving < height) {
                        const uint8_t* out = rowHit.data() + static_cast<std::size_t>(leaving) * width;
                        for (int x = x0; x < x1; ++x) columns[x] -= out[x];
                    }
                    uint8_t* h = hit.data() + static_cast<std::size_t>(y) * width;
                    for (int x = x0; x < x1; ++x) h[x] |= columns[x] > 0;
                }
            }
        }
        // Written only now, after every pass has read src: dst may be src.
#pragma omp for schedule(static)
        for (int y = 0; y < height; ++y) {
            const std::size_t row = static_cast<std::size_t>(y) * width;
            for (int x = 0; x < width; ++x) p->dst[row + x] = hit[row + x] ? found : 1.0 - found;
        }
    }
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
