/*
 * Builds a balanced k-d tree inside one flat array and searches it with exact tie-breaking. The
 * constructor filters the locations, drops repeated points and calls Build, which puts each
 * range's root in its middle and gives it the bounding box and lowest index of its subtree. Search
 * derives the same middles and the same alternation of x and y from range and depth, so the two
 * must change together.
 */
#include "engines/located_kernels/nearest_location_index.h"

#include <algorithm>

namespace {

// Distance from v to the interval [low, high] (0 inside), exact in double for int inputs.
double Gap(double v, int low, int high) {
    // v is a double, so the subtraction cannot overflow as one of ints could. For [2, 6], v = 10
    // gives 4.
    if (v < low) return low - v;
    if (v > high) return v - high;
    return 0.0;
}

}  // namespace

NearestLocationIndex::NearestLocationIndex(const int* xs, const int* ys, int count, const char* member) {
    if (!xs || !ys || count <= 0) return;
    nodes_.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        if (member && !member[i]) continue;
        // index preserves the location's number through the reordering below. The box and lowest
        // index cover just this point until Build widens them.
        nodes_.push_back(Node{xs[i], ys[i], i, xs[i], xs[i], ys[i], ys[i], i});
    }
    // One node per point, the lowest index of the locations there.
    std::sort(nodes_.begin(), nodes_.end(), [](const Node& a, const Node& b) {
        // Brings equal points together with the lowest index first, which is the one unique keeps:
        // of locations 4 and 1 at one point, 1 stays.
        if (a.x != b.x) return a.x < b.x;
        if (a.y != b.y) return a.y < b.y;
        return a.index < b.index;
    });
    nodes_.erase(std::unique(nodes_.begin(), nodes_.end(),
                             [](const Node& a, const Node& b) { return a.x == b.x && a.y == b.y; }),
                 nodes_.end());
    Build(0, static_cast<int>(nodes_.size()), 0);
}

void NearestLocationIndex::Build(int begin, int end, int depth) {
    if (begin >= end) return;
    const int mid = begin + (end - begin) / 2;
    const bool byX = depth % 2 == 0;
    // Points equal to the middle one on this axis may land on either side. Search stays exact
    // because it prunes by boxes, not by the splitting value.
    std::nth_element(nodes_.begin() + begin, nodes_.begin() + mid, nodes_.begin() + end,
                     [byX](const Node& a, const Node& b) { return byX ? a.x < b.x : a.y < b.y; });
    // The children come first, since their finished boxes are merged into this node below.
    Build(begin, mid, depth + 1);
    Build(mid + 1, end, depth + 1);
    Node& node = nodes_[mid];
    node.minX = node.maxX = node.x;
    node.minY = node.maxY = node.y;
    node.lowestIndex = node.index;
    auto include = [&node](const Node& child) {
        node.minX = std::min(node.minX, child.minX);
        node.maxX = std::max(node.maxX, child.maxX);
        node.minY = std::min(node.minY, child.minY);
        node.maxY = std::max(node.maxY, child.maxY);
        node.lowestIndex = std::min(node.lowestIndex, child.lowestIndex);
    };
    // The child roots follow the same formula as mid: range [0, 7) has its root at 3 and child
    // roots at 1 and 5.
    if (begin < mid) include(nodes_[begin + (mid - begin) / 2]);
    if (mid + 1 < end) include(nodes_[mid + 1 + (end - mid - 1) / 2]);
}

void NearestLocationIndex::Search(int begin, int end, int depth, double x, double y, double* best,
                                  int* bestIndex) const {
    if (begin >= end) return;
    const int mid = begin + (end - begin) / 2;
    const Node& node = nodes_[mid];
    // Every location in the subtree is at least this far, computed with the same rounding as
    // SquaredDistance (rounding is monotonic), so a subtree is skipped only when none of its
    // locations could win or tie with a lower index.
    if (*bestIndex >= 0) {
        // For gaps of 3 and 4 the bound is 25: a best of 24 skips the subtree, a best of 25 only
        // if its lowest index is above the current one.
        const double gx = Gap(x, node.minX, node.maxX), gy = Gap(y, node.minY, node.maxY);
        const double bound = gx * gx + gy * gy;
        if (bound > *best || (bound == *best && node.lowestIndex > *bestIndex)) return;
    }
    const double d = SquaredDistance(x, y, node.x, node.y);
    if (*bestIndex < 0 || d < *best || (d == *best && node.index < *bestIndex)) {
        *best = d;
        *bestIndex = node.index;
    }
    const bool byX = depth % 2 == 0;
    // The query's own side goes first because it tends to shrink best early and prune the other;
    // the order does not affect the answer.
    const bool leftFirst = byX ? x < node.x : y < node.y;
    if (leftFirst) {
        Search(begin, mid, depth + 1, x, y, best, bestIndex);
        Search(mid + 1, end, depth + 1, x, y, best, bestIndex);
    } else {
        Search(mid + 1, end, depth + 1, x, y, best, bestIndex);
        Search(begin, mid, depth + 1, x, y, best, bestIndex);
    }
}

int NearestLocationIndex::Nearest(int x, int y) const {
    // This 0 is never compared, as Search ignores best while bestIndex is -1.
    double best = 0.0;
    int bestIndex = -1;
    Search(0, static_cast<int>(nodes_.size()), 0, x, y, &best, &bestIndex);
    return bestIndex;
}
