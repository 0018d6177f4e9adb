#include "engines/located_kernels/nearest_location_index.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

namespace {

// The scan the index stands in for: the lowest index among the smallest distances.
int ScanNearest(const std::vector<int>& xs, const std::vector<int>& ys, const std::vector<char>& member, int x, int y) {
    int best = -1;
    double bestDistance = 0.0;
    for (size_t j = 0; j < xs.size(); ++j) {
        if (!member[j]) continue;
        const double d = NearestLocationIndex::SquaredDistance(x, y, xs[j], ys[j]);
        if (best < 0 || d < bestDistance) {
            best = static_cast<int>(j);
            bestDistance = d;
        }
    }
    return best;
}

struct Random {
    uint64_t state;
    uint32_t Next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state >> 33);
    }
    int Between(int low, int high) {
        const uint64_t span = uint64_t(int64_t(high) - low) + 1;
        const uint64_t draw = (uint64_t(Next()) << 32 | Next()) % span;
        return static_cast<int>(int64_t(low) + int64_t(draw));
    }
};

// Random layouts on small grids (many ties and repeated points), on wide ranges, and at the
// int limits where the double distances round (ties made by rounding): the index answers
// every query exactly as the scan does.
TEST(NearestLocationIndex, ChoosesWhatTheScanChoosesTiesIncluded) {
    struct Layout {
        int count;
        int low, high;  // location coordinates
        int queryLow, queryHigh;
        int memberPercent;
    };
    const Layout layouts[] = {
        {1, 0, 0, -2, 2, 100},
        {2, 0, 2, -1, 3, 100},
        {9, 0, 4, -2, 6, 100},
        {60, 0, 7, -3, 10, 70},
        {500, 0, 15, -4, 20, 50},
        {500, -1000, 1000, -1200, 1200, 90},
        {300, INT_MIN, INT_MAX, -50, 50, 100},
        {300, INT_MAX - 40, INT_MAX, -20, 20, 100},
        {40, 0, 3, 0, 3, 5},  // often no member at all
    };
    Random random{12345};
    for (const Layout& layout : layouts) {
        for (int trial = 0; trial < 4; ++trial) {
            std::vector<int> xs(layout.count), ys(layout.count);
            std::vector<char> member(layout.count);
            for (int i = 0; i < layout.count; ++i) {
                xs[i] = random.Between(layout.low, layout.high);
                ys[i] = random.Between(layout.low, layout.high);
                member[i] = random.Between(1, 100) <= layout.memberPercent;
            }
            const NearestLocationIndex all(xs.data(), ys.data(), layout.count);
            const NearestLocationIndex members(xs.data(), ys.data(), layout.count, member.data());
            const std::vector<char> everyone(layout.count, 1);
            for (int q = 0; q < 400; ++q) {
                const int x = random.Between(layout.queryLow, layout.queryHigh);
                const int y = random.Between(layout.queryLow, layout.queryHigh);
                ASSERT_EQ(all.Nearest(x, y), ScanNearest(xs, ys, everyone, x, y))
                    << "count " << layout.count << " query " << x << "," << y;
                ASSERT_EQ(members.Nearest(x, y), ScanNearest(xs, ys, member, x, y))
                    << "count " << layout.count << " query " << x << "," << y;
            }
        }
    }
}

TEST(NearestLocationIndex, EqualDistancesGoToTheLowestIndex) {
    // Four locations around (5, 5) at distance 2, listed out of order, and a repeated point.
    const std::vector<int> xs = {7, 5, 3, 5, 5}, ys = {5, 7, 5, 3, 7};
    const NearestLocationIndex index(xs.data(), ys.data(), 5);
    EXPECT_EQ(index.Nearest(5, 5), 0);
    EXPECT_EQ(index.Nearest(5, 9), 1);  // locations 1 and 4 share the point
    const char member[] = {0, 0, 1, 1, 1};
    const NearestLocationIndex some(xs.data(), ys.data(), 5, member);
    EXPECT_EQ(some.Nearest(5, 5), 2);
    EXPECT_EQ(some.Nearest(5, 9), 4);
    EXPECT_EQ(NearestLocationIndex(xs.data(), ys.data(), 0).Nearest(0, 0), -1);
}

}  // namespace
