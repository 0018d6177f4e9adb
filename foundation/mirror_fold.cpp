/*
 * Splits vectors and matrices into even and odd halves about the middle of a line, and solves
 * block systems on those halves. The factor 0.5 sits in Fold, so Unfold adds and subtracts without
 * scaling and FoldMatrix must not halve. SolveRows chains the steps: it folds the rows for a part,
 * solves that part, and unfolds once all parts are done.
 */
#include "foundation/mirror_fold.h"

#include <algorithm>

void MirrorFold::Fold(const double* v, int part, double* half) const {
    const int w = width_;
    if (!mirrored_) {
        std::copy(v, v + w, half);
        return;
    }
    const double sign = part == 0 ? 1.0 : -1.0;
    // For width 3, v = (1, 5, 3) folds to e = (2, 5) and o = (-1); Unfold gives back 2 - 1 = 1, 5
    // and 2 + 1 = 3.
    for (int i = 0; i < w / 2; ++i) half[i] = 0.5 * (v[i] + sign * v[w - 1 - i]);
    if (part == 0 && w % 2 == 1) half[w / 2] = v[w / 2];
}

void MirrorFold::Unfold(const double* const* halves, double* v) const {
    const int w = width_;
    if (!mirrored_) {
        std::copy(halves[0], halves[0] + w, v);
        return;
    }
    const double *e = halves[0], *o = halves[1];
    // The halves must not overlap v, because v[i] is written before e[i] and o[i] are read again.
    for (int i = 0; i < w / 2; ++i) {
        v[i] = e[i] + o[i];
        v[w - 1 - i] = e[i] - o[i];
    }
    if (w % 2 == 1) v[w / 2] = e[w / 2];
}

void MirrorFold::FoldMatrix(const double* a, int part, double* half) const {
    const int w = width_, h = Size(part);
    if (!mirrored_) {
        std::copy(a, a + static_cast<size_t>(w) * w, half);
        return;
    }
    const double sign = part == 0 ? 1.0 : -1.0;
    // The first h rows suffice: by the mirror, row w - 1 - i is row i read backwards.
    for (int i = 0; i < h; ++i) {
        const double* row = a + static_cast<size_t>(i) * w;
        double* out = half + static_cast<size_t>(i) * h;
        for (int j = 0; j < w / 2; ++j) out[j] = row[j] + sign * row[w - 1 - j];
        if (part == 0 && w % 2 == 1) out[w / 2] = row[w / 2];
    }
}

// Column j of A_p is A(i, j) +- A(i, w-1-j) = A(i, j) +- A(w-1-i, j) by the mirror, read from
// column j alone; the middle column is taken once, so there the two terms are halved.
void MirrorFold::FoldColumns(const double* x, int stride, int first, int count, int part, double* out) const {
    const int w = width_;
    if (!mirrored_) {
        // This copies whole rows of stride values, not just count columns, so out needs width *
        // stride places.
        std::copy(x, x + static_cast<size_t>(w) * stride, out);
        return;
    }
    const double sign = part == 0 ? 1.0 : -1.0;
    const int middle = (w % 2 == 1) ? w / 2 : -1;
    for (int i = 0; i < Size(part); ++i) {
        const double* xi = x + static_cast<size_t>(i) * stride;
        const double* xm = x + static_cast<size_t>(w - 1 - i) * stride;
        double* o = out + static_cast<size_t>(i) * stride;
        for (int t = 0; t < count; ++t) o[t] = xi[t] + sign * xm[t];
        if (middle >= first && middle < first + count) o[middle - first] *= 0.5;
    }
}

bool MirrorFold::SolveRows(const std::vector<dense_numerics::DenseLu>& halves, int count, double* rows,
                           double* work) const {
    if (count == 0) return true;
    const size_t w = static_cast<size_t>(width_);
    size_t offset = 0;  // of each part's stacked halves in work
    for (int p = 0; p < Parts(); ++p) {
        const size_t h = static_cast<size_t>(Size(p));
        double* part = work + offset;
        for (int r = 0; r < count; ++r) Fold(rows + r * w, p, part + r * h);
        // The count folded rows stand end to end as one vector of count * h values, the order of
        // this part's factors.
        if (!halves[static_cast<size_t>(p)].Solve(part, part)) return false;
        offset += count * h;
    }
    const double* parts[2] = {work, work + count * static_cast<size_t>(Size(0))};
    // Unfolding waits for both parts, since the second fold still reads the original rows.
    for (int r = 0; r < count; ++r) {
        const double* row[2] = {parts[0] + r * static_cast<size_t>(Size(0)),
                                mirrored_ ? parts[1] + r * static_cast<size_t>(Size(1)) : nullptr};
        Unfold(row, rows + r * w);
    }
    return true;
}
