#include <gtest/gtest.h>

#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

#include "foundation/image_morphology.h"

namespace {

std::vector<double> Disk(int size, double radius, int shape = CTWImageMorphology::kDiskShape) {
    StructuringElementParams p{shape, size, size, radius, nullptr};
    EXPECT_EQ(CTWImageMorphology::MakeStructuringElement(&p), 0);
    std::vector<double> v(p.data, p.data + size * size);
    std::free(p.data);
    return v;
}

// Rows of '#' (1), '.' (0) and 'h' (0.5).
std::vector<double> Mask(const std::vector<std::string>& rows) {
    std::vector<double> v;
    for (const std::string& r : rows)
        for (char c : r) v.push_back(c == '#' ? 1.0 : c == 'h' ? 0.5 : 0.0);
    return v;
}

std::vector<double> Apply(int (*op)(MorphologyParams*), const std::vector<double>& src, int w, int h,
                          const std::vector<double>& element, int half) {
    std::vector<double> dst(src.size(), -1.0);
    MorphologyParams p{src.data(), dst.data(), w, h, half, half, element.data()};
    EXPECT_EQ(op(&p), 0);
    std::vector<double> inPlace = src;
    MorphologyParams q{inPlace.data(), inPlace.data(), w, h, half, half, element.data()};
    EXPECT_EQ(op(&q), 0);
    EXPECT_EQ(inPlace, dst);
    return dst;
}

}  // namespace

TEST(ImageMorphology, DiskElements) {
    EXPECT_EQ(Disk(3, 1.0), Mask({".#.", "###", ".#."}));
    const std::vector<double> five = Disk(5, 2.0);
    EXPECT_EQ(std::accumulate(five.begin(), five.end(), 0.0), 13.0);
    EXPECT_EQ(Disk(4, 1.0), Mask({"....", ".##.", ".##.", "...."}));  // centre between pixels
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
    EXPECT_EQ(Apply(CTWImageMorphology::Dilate, Mask({"..#.."}), 5, 1, right, 1), Mask({".#..."}));
}

TEST(ImageMorphology, BadArgumentsAreRefused) {
    std::vector<double> m(4, 1.0), e(9, 1.0);
    MorphologyParams p{m.data(), m.data(), 2, 2, -1, 1, e.data()};
    EXPECT_EQ(CTWImageMorphology::Dilate(&p), -1);
    p.halfWidth = 1;
    p.element = nullptr;
    EXPECT_EQ(CTWImageMorphology::Erode(&p), -1);
    StructuringElementParams s{34, 0, 3, 1.0, nullptr};
    EXPECT_EQ(CTWImageMorphology::MakeStructuringElement(&s), -1);
    EXPECT_EQ(s.data, nullptr);
}
