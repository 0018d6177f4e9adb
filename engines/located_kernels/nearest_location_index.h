// The nearest of a set of kernel locations to a point, found through a k-d tree, choosing
// exactly what a scan over all locations in index order chooses: the smallest squared distance
// dx * dx + dy * dy computed in double precision (dx, dy the coordinate differences), and among
// equally near locations the lowest index. Pruning compares bounds computed with the same
// rounding, so no tie is decided differently from the scan.
//
// Queries take O(log n) on ordinary layouts; locations at the same point are kept once (the
// lowest index), so repeated points cost nothing. The index copies what it needs.
#pragma once

#include <cstdint>
#include <vector>

class NearestLocationIndex {
public:
    // Locations i = 0 .. count - 1 at (xs[i], ys[i]); when member is given, only the locations i
    // with member[i] != 0 take part.
    NearestLocationIndex(const int* xs, const int* ys, int count, const char* member = nullptr);

    // Index of the location nearest to (x, y), the lowest of equally near ones; -1 when no
    // location takes part.
    int Nearest(int x, int y) const;

    // The squared distance the choice is made by.
    static double SquaredDistance(double x0, double y0, double x1, double y1) {
        const double dx = x0 - x1, dy = y0 - y1;
        return dx * dx + dy * dy;
    }

private:
    struct Node {
        int x, y, index;
        int minX, maxX, minY, maxY;  // bounding box of the subtree
        int lowestIndex;             // lowest location index in the subtree
    };

    void Build(int begin, int end, int depth);
    void Search(int begin, int end, int depth, double x, double y, double* best, int* bestIndex) const;

    std::vector<Node> nodes_;  // a balanced tree laid out by ranges: the root of [b, e) at (b + e) / 2
};
