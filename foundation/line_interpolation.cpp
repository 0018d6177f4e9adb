/*
 * Builds the sparse matrix P that carries values from a coarse line to a fine one, then indexes
 * the same entries by column. Coarsening fills the rows first, in kMaxEntries slots each with
 * count_ telling how many are used. Transpose has to run last, because it derives the column lists
 * from the finished rows.
 */
#include "foundation/line_interpolation.h"

#include <algorithm>
#include <cmath>

namespace {

struct Node {
    double position;
    int column;
};

}  // namespace

LineInterpolation LineInterpolation::Coarsening(int fineCount, double spacing, double end, Kind kind) {
    LineInterpolation p;
    const int n = fineCount;
    const int m = n >= 3 ? (n + 1) / 2 : n;
    p.fine_ = n;
    p.coarse_ = m;
    p.count_.assign(static_cast<size_t>(n), 0);
    p.column_.assign(static_cast<size_t>(n) * kMaxEntries, 0);
    p.weight_.assign(p.column_.size(), 0.0);
    auto set = [&](int i, int k, int column, double weight) {
        p.column_[static_cast<size_t>(i) * kMaxEntries + k] = column;
        p.weight_[static_cast<size_t>(i) * kMaxEntries + k] = weight;
    };
    for (int i = 0; i < n; ++i) {
        if (m == n || i % 2 == 0) {
            set(i, 0, m == n ? i : i / 2, 1.0);
            p.count_[static_cast<size_t>(i)] = 1;
            continue;
        }
        if (kind == Kind::kLinear) {
            const bool between = i / 2 + 1 < m;
            set(i, 0, i / 2, between ? 0.5 : 1.0);
            if (between) set(i, 1, i / 2 + 1, 0.5);
            p.count_[static_cast<size_t>(i)] = between ? 2 : 1;
            continue;
        }
        // The four nearest of the coarse points and their images in the edges.
        const double coarseSpacing = 2.0 * spacing, at = i * spacing;
        // Room for 6 coarse points and 3 images in each edge; widening a loop below needs a larger
        // array.
        Node nodes[12];
        int count = 0;
        for (int j = std::max(0, i / 2 - 2); j <= std::min(m - 1, i / 2 + 3); ++j)
            nodes[count++] = {coarseSpacing * j, j};
        for (int j = 0; j < std::min(m, 3); ++j) nodes[count++] = {-1.0 - coarseSpacing * j, j};
        for (int j = m - 1; j >= std::max(0, m - 3); --j) nodes[count++] = {2.0 * end - coarseSpacing * j, j};
        auto nearer = [&](const Node& a, const Node& b) {
            const double da = std::fabs(a.position - at), db = std::fabs(b.position - at);
            // Ties go to the lower position, so the choice does not depend on insertion order.
            return da != db ? da < db : a.position < b.position;
        };
        for (int a = 1; a < count; ++a)
            for (int b = a; b > 0 && nearer(nodes[b], nodes[b - 1]); --b) std::swap(nodes[b], nodes[b - 1]);
        const int used = std::min(count, kMaxEntries);
        int entries = 0;
        for (int a = 0; a < used; ++a) {
            double weight = 1.0;
            // Lagrange weight of node a at `at`. Equal positions would divide by zero, so `end`
            // must lie beyond the last coarse point.
            for (int b = 0; b < used; ++b)
                if (b != a) weight *= (at - nodes[b].position) / (nodes[a].position - nodes[b].position);
            // A point and its image share a column, so their weights merge. With n = 5, spacing 1
            // and end 4.5, point 1 uses nodes 0, 2, -1 and 4 with weights 0.75, 0.5, -0.2 and
            // -0.05, which leaves 0.55, 0.5 and -0.05 on columns 0, 1 and 2.
            int k = 0;
            while (k < entries && p.column_[static_cast<size_t>(i) * kMaxEntries + k] != nodes[a].column) ++k;
            if (k == entries) set(i, entries++, nodes[a].column, 0.0);
            p.weight_[static_cast<size_t>(i) * kMaxEntries + k] += weight;
        }
        p.count_[static_cast<size_t>(i)] = entries;
    }
    p.Transpose();
    return p;
}

void LineInterpolation::Transpose() {
    // Counts go one slot late, so the running sum turns them into start offsets: counts 2 and 1
    // become 0, 2, 3.
    start_.assign(static_cast<size_t>(coarse_) + 1, 0);
    for (int i = 0; i < fine_; ++i)
        for (int k = 0; k < Count(i); ++k) ++start_[static_cast<size_t>(Column(i, k)) + 1];
    for (int j = 0; j < coarse_; ++j) start_[static_cast<size_t>(j) + 1] += start_[static_cast<size_t>(j)];
    rows_.assign(static_cast<size_t>(start_.back()), 0);
    weights_.assign(rows_.size(), 0.0);
    // Write cursors, one per column; start_ itself must stay intact for the readers.
    std::vector<int> next(start_.begin(), start_.end() - 1);
    for (int i = 0; i < fine_; ++i)
        for (int k = 0; k < Count(i); ++k) {
            const int t = next[static_cast<size_t>(Column(i, k))]++;
            rows_[static_cast<size_t>(t)] = i;
            weights_[static_cast<size_t>(t)] = Weight(i, k);
        }
}
