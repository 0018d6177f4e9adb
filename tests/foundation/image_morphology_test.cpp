/*
 * Tests dilation and erosion of masks held as doubles, and the structuring elements that drive
 * them. Small pictures drawn as text pin the basic rules, and a larger sweep compares the
 * operations with a plain search over every element position. The helpers build elements and
 * masks, run an operation both into a separate buffer and in place, and supply repeatable random
 * pictures. Throughout, pixels are stored row by row, and values within 1e-10 of 0 or 1 count as 0
 * or 1.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

#include "foundation/image_morphology.h"

namespace {

std::vector<double> Disk(int size, double radius, int shape = CTWImageMorphology::kDiskShape) {
    StructuringElementParams p{shape, size, size, radius, nullptr};
    EXPECT_EQ(CTWImageMorphology::MakeStructuringElement(&p), 0);
    // The element's buffer is allocated by MakeStructuringElement and released with free, so the
    // values are copied out first.
    std::vector<double> v(p.data, p.data + size * size);
    std::free(p.data);
    return v;
}

// Rows of '#' (1), '.' (0) and 'h' (0.5).
std::vector<double> Mask(const std::vector<std::string>& rows) {
    // Rows are joined in order without separators, so they should be equally long and the caller
    // supplies the width.
    std::vector<double> v;
    for (const std::string& r : rows)
        for (char c : r) v.push_back(c == '#' ? 1.0 : c == 'h' ? 0.5 : 0.0);
    return v;
}

std::vector<double> Apply(int (*op)(MorphologyParams*), const std::vector<double>& src, int w, int h,
                          const std::vector<double>& element, int half) {
    // -1 is not a possible result, so a pixel the operation fails to write shows up in the
    // comparison.
    std::vector<double> dst(src.size(), -1.0);
    MorphologyParams p{src.data(), dst.data(), w, h, half, half, element.data()};
    EXPECT_EQ(op(&p), 0);
    std::vector<double> inPlace = src;
    // Source and destination are the same buffer here. An operation that read pixels it had
    // already overwritten would differ from the first run.
    MorphologyParams q{inPlace.data(), inPlace.data(), w, h, half, half, element.data()};
    EXPECT_EQ(op(&q), 0);
    EXPECT_EQ(inPlace, dst);
    return dst;
}

// The definition searched directly: every element position over every output pixel.
std::vector<double> Direct(bool dilate, const std::vector<double>& src, int w, int h,
                           const std::vector<double>& element, int halfWidth, int halfHeight) {
    const int ew = 2 * halfWidth + 1, eh = 2 * halfHeight + 1;
    std::vector<double> out(src.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            bool hit = false;
            for (int ey = 0; ey < eh && !hit; ++ey)
                for (int ex = 0; ex < ew && !hit; ++ex) {
                    const int sx = x + ex - halfWidth, sy = y + ey - halfHeight;
                    // Positions outside the picture are skipped, not read as 0 or 1, so the border
                    // neither spreads into a dilation nor eats into an erosion.
                    if (sx < 0 || sx >= w || sy < 0 || sy >= h || std::fabs(element[ey * ew + ex] - 1.0) > 1e-10)
                        continue;
                    const double v = src[static_cast<size_t>(sy) * w + sx];
                    // Dilation looks for a set pixel and erosion for a cleared one. A value such
                    // as 0.5 is neither, so it triggers nothing in either operation.
                    hit = dilate ? std::fabs(v - 1.0) <= 1e-10 : std::fabs(v) <= 1e-10;
                }
            // A hit gives 1 when dilating and 0 when eroding; without a hit it is the other way
            // round. Every output is exactly 0 or 1, whatever the input held.
            out[static_cast<size_t>(y) * w + x] = dilate == hit ? 1.0 : 0.0;
        }
    return out;
}

// Values 0, 1, 0.5 and near 0 or 1 (within and beyond the tolerance) from a fixed stream, with
// about `setShare` of them set.
std::vector<double> RandomMask(int w, int h, double setShare, uint32_t seed) {
    std::vector<double> v(static_cast<size_t>(w) * h);
    for (double& x : v) {
        // Unsigned arithmetic wraps modulo 2^32, so a given seed yields the same picture on each
        // run.
        seed = seed * 1664525u + 1013904223u;
        // The upper 24 bits divided by 2^24 give a number from 0 up to, but not including, 1.
        const double r = (seed >> 8) / 16777216.0;
        // With setShare 0.5, r = 0.51 gives 0.5, r = 0.525 gives 1 - 5e-11, which still counts as
        // set, and r = 0.535 gives 2e-10, which is too far from 0 to count as cleared.
        x = r < setShare          ? 1.0
            : r < setShare + 0.02 ? 0.5
            : r < setShare + 0.03 ? 1.0 - 5e-11
            : r < setShare + 0.04 ? 2e-10
                                  : 0.0;
    }
    return v;
}

}  // namespace

TEST(ImageMorphology, DiskElements) {
    EXPECT_EQ(Disk(3, 1.0), Mask({".#.", "###", ".#."}));
    const std::vector<double> five = Disk(5, 2.0);
    // Radius 2 on a 5 x 5 grid covers rows of 1, 3, 5, 3 and 1 pixels, 13 in all.
    EXPECT_EQ(std::accumulate(five.begin(), five.end(), 0.0), 13.0);
    // The centre is at 1.5, 1.5. The four inner pixels are 0.71 away and lie within radius 1; the
    // next nearest are 1.58 away.
    EXPECT_EQ(Disk(4, 1.0), Mask({"....", ".##.", ".##.", "...."}));  // centre between pixels
    // A shape number other than the disk's still succeeds here but leaves all the values 0.
    EXPECT_EQ(Disk(3, 1.0, 7), std::vector<double>(9, 0.0));
}

TEST(ImageMorphology, TableOfMasks) {
    const std::vector<double> cross = Disk(3, 1.0), square(9, 1.0);
    struct Case {
        const char* name;
        int (*op)(MorphologyParams*);
        std::vector<std::string> in;
        const std::vector<double>* element;
        std::vector<std::string> out;
    };
    const Case cases[] = {
        {"dilate point",
         CTWImageMorphology::Dilate,
         {".....", ".....", "..#..", ".....", "....."},
         &cross,
         {".....", "..#..", ".###.", "..#..", "....."}},
        {"erode cross",
         CTWImageMorphology::Erode,
         {".....", "..#..", ".###.", "..#..", "....."},
         &cross,
         {".....", ".....", "..#..", ".....", "....."}},
        {"erode full keeps border", CTWImageMorphology::Erode, {"###", "###", "###"}, &square, {"###", "###", "###"}},
        {"half does not spread", CTWImageMorphology::Dilate, {"...", ".h.", "..."}, &cross, {"...", "...", "..."}},
        {"half does not clear", CTWImageMorphology::Erode, {"###", "#h#", "###"}, &cross, {"###", "###", "###"}},
        {"dilate at corner", CTWImageMorphology::Dilate, {"#..", "...", "..."}, &square, {"##.", "##.", "..."}},
    };
    for (const Case& c : cases) {
        const int w = static_cast<int>(c.in[0].size()), h = static_cast<int>(c.in.size());
        EXPECT_EQ(Apply(c.op, Mask(c.in), w, h, *c.element, 1), Mask(c.out)) << c.name;
    }
}

TEST(ImageMorphology, ElementIsNotMirrored) {
    // Element marking only the position right of the centre: pixel x reads x + 1.
    const std::vector<double> right = Mask({"...", "..#", "..."});
    // Only x = 1 has the set pixel, x = 2, on its right. A mirrored element would mark x = 3
    // instead.
    EXPECT_EQ(Apply(CTWImageMorphology::Dilate, Mask({"..#.."}), 5, 1, right, 1), Mask({".#..."}));
}

TEST(ImageMorphology, BadArgumentsAreRefused) {
    std::vector<double> m(4, 1.0), e(9, 1.0);
    MorphologyParams p{m.data(), m.data(), 2, 2, -1, 1, e.data()};
    EXPECT_EQ(CTWImageMorphology::Dilate(&p), -1);
    // Repairs the first fault, so the missing element is the only reason left for the refusal.
    p.halfWidth = 1;
    p.element = nullptr;
    EXPECT_EQ(CTWImageMorphology::Erode(&p), -1);
    StructuringElementParams s{34, 0, 3, 1.0, nullptr};
    EXPECT_EQ(CTWImageMorphology::MakeStructuringElement(&s), -1);
    // The refused call must leave data null, so the caller has nothing to free.
    EXPECT_EQ(s.data, nullptr);
}

TEST(ImageMorphology, RectangleSearchMatchesTheDirectSearch) {
    // Elements: disks of odd and even diameters read as the smooth-region map reads them ((d - 1)
    // / 2 halves, so an even disk is read with a shorter stride), rectangles, a ring, a diagonal
    // and scattered positions; pictures smaller than the element, single rows and columns.
    struct Element {
        const char* name;
        int halfWidth, halfHeight;
        std::vector<double> values;
    };
    std::vector<Element> elements;
    for (int d : {1, 2, 3, 4, 5, 8, 9, 10, 15, 16}) {
        // For d = 4 the array holds 16 values, but half 1 makes the search read 3 x 3, that is,
        // the first nine values with a stride of 3. Direct uses the same stride, so both see the
        // same pattern.
        std::vector<double> disk = Disk(d, (d - 1) * 0.5);
        elements.push_back({"disk", (d - 1) / 2, (d - 1) / 2, disk});
    }
    elements.push_back({"wide rectangle", 4, 1, std::vector<double>(27, 1.0)});
    elements.push_back({"tall rectangle", 0, 5, std::vector<double>(11, 1.0)});
    std::vector<double> ring = Disk(7, 3.0), inner = Disk(7, 1.5);
    // The inner disk lies wholly inside the outer one, so each difference is 0 or 1 and the ring
    // has a hole around its centre.
    for (size_t i = 0; i < ring.size(); ++i) ring[i] -= inner[i];
    elements.push_back({"ring", 3, 3, ring});
    std::vector<double> diagonal(25, 0.0);
    for (int i = 0; i < 5; ++i) diagonal[i * 5 + i] = 1.0;
    elements.push_back({"diagonal", 2, 2, diagonal});
    std::vector<double> scattered = RandomMask(7, 5, 0.4, 99);
    elements.push_back({"scattered", 3, 2, scattered});
    // With nothing marked there is never a hit, so dilation gives all 0 and erosion all 1.
    elements.push_back({"empty", 1, 1, std::vector<double>(9, 0.0)});

    const struct {
        int w, h;
        double setShare;
    } pictures[] = {{37, 23, 0.5}, {40, 31, 0.97}, {29, 34, 0.03}, {6, 5, 0.6},
                    {1, 13, 0.5},  {17, 1, 0.5},   {3, 3, 0.9}};
    uint32_t seed = 1;
    for (const Element& e : elements)
        for (const auto& pic : pictures) {
            // The seed advances for every pairing, so each of the 16 elements meets its own seven
            // pictures. Dilation and erosion share the same source.
            const std::vector<double> src = RandomMask(pic.w, pic.h, pic.setShare, ++seed);
            for (bool dilate : {true, false}) {
                std::vector<double> dst(src.size(), -1.0);
                MorphologyParams p{src.data(), dst.data(), pic.w, pic.h, e.halfWidth, e.halfHeight, e.values.data()};
                ASSERT_EQ(dilate ? CTWImageMorphology::Dilate(&p) : CTWImageMorphology::Erode(&p), 0);
                EXPECT_EQ(dst, Direct(dilate, src, pic.w, pic.h, e.values, e.halfWidth, e.halfHeight))
                    << e.name << " " << e.halfWidth << " x " << e.halfHeight << " on " << pic.w << " x " << pic.h
                    << (dilate ? " dilated" : " eroded");
            }
        }
}
