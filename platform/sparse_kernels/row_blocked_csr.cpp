/*
 * Forms A^T v and A^T (A x) in two phases. Build finds the column span each row block touches,
 * lays out one buffer slice per block and lists which blocks reach each column block. The
 * accumulate step then fills a block's own slice, and Gather adds the listed slices into the
 * output. The const products write to the shared buffer_, so two products on one object must not
 * overlap in time.
 */
#include "platform/sparse_kernels/row_blocked_csr.h"

#include <algorithm>
#include <climits>

namespace sparse_kernels {

void RowBlockedCsr::clear() {
    rows_ = cols_ = blockRows_ = blockCount_ = gatherCount_ = 0;
    parallel_ = false;
    values_ = nullptr;
    columns_ = nullptr;
    rowIndex_ = nullptr;
    spanFirst_ = {};
    spanLast_ = {};
    offset_ = {};
    contributorStart_ = {};
    contributors_ = {};
    buffer_ = {};
}

bool RowBlockedCsr::Build(int rows, int cols, const double* values, const int* columns, const int* rowIndex,
                          int blockRows, double maxBufferFactor) {
    // Clearing first means a refused matrix leaves the object empty, not holding the previous one.
    clear();
    // One-based row starts end at the entry count plus one, so a last value of 1 means no entries
    // and null arrays are then acceptable.
    if (rows <= 0 || cols <= 0 || blockRows <= 0 || !rowIndex || (rowIndex[rows] > 1 && (!values || !columns)))
        return false;
    // Rounds up: 10000 rows in blocks of 4096 give 3 blocks, the last with 1808 rows.
    const int blockCount = (rows + blockRows - 1) / blockRows;
    const int gatherCount = (cols + blockRows - 1) / blockRows;
    // These starting values leave first > last for a block without entries, which is how later
    // code recognises an empty span.
    std::vector<int> first(blockCount, INT_MAX), last(blockCount, -1);
    size_t total = 0;
    for (int b = 0; b < blockCount; ++b) {
        const int begin = b * blockRows, end = std::min(rows, begin + blockRows);
        for (int j = rowIndex[begin] - 1; j < rowIndex[end] - 1; ++j) {
            first[b] = std::min(first[b], columns[j] - 1);
            last[b] = std::max(last[b], columns[j] - 1);
        }
        // One-based columns 3 to 7 become the span 2 to 6 and take 5 slots.
        if (last[b] >= first[b]) total += static_cast<size_t>(last[b] - first[b]) + 1;
        // Checked after every block, so an unsuitable matrix is dropped before its remaining
        // entries are scanned.
        if (static_cast<double>(total) > maxBufferFactor * cols) return false;  // not banded
    }
    rows_ = rows;
    cols_ = cols;
    blockRows_ = blockRows;
    blockCount_ = blockCount;
    gatherCount_ = gatherCount;
    values_ = values;
    columns_ = columns;
    rowIndex_ = rowIndex;
    spanFirst_ = std::move(first);
    spanLast_ = std::move(last);
    offset_.resize(blockCount);
    size_t at = 0;
    for (int b = 0; b < blockCount; ++b) {
        offset_[b] = at;
        if (spanLast_[b] >= spanFirst_[b]) at += static_cast<size_t>(spanLast_[b] - spanFirst_[b]) + 1;
    }
    buffer_.assign(at, 0.0);
    contributorStart_.assign(static_cast<size_t>(gatherCount) + 1, 0);
    for (int g = 0; g < gatherCount; ++g) {
        const int begin = g * blockRows, end = std::min(cols, begin + blockRows) - 1;
        // Two ranges meet when each starts no later than the other ends. Scanning b upwards stores
        // the contributors in increasing order, which fixes the order of Gather's additions.
        for (int b = 0; b < blockCount; ++b)
            if (spanLast_[b] >= spanFirst_[b] && spanFirst_[b] <= end && spanLast_[b] >= begin)
                contributors_.push_back(b);
        contributorStart_[g + 1] = static_cast<int>(contributors_.size());
    }
    // Above 65536 stored entries the products use a thread team.
    parallel_ = rowIndex[rows] - rowIndex[0] > (1 << 16);
    return true;
}

void RowBlockedCsr::AccumulateNormal(int b, const double* x, double* ax) const {
    // An empty block owns no slots, yet its rows of A x must still be written as zeros.
    if (spanLast_[b] < spanFirst_[b]) {
        if (ax)
            for (int i = BlockBegin(b); i < RowBlockEnd(b); ++i) ax[i] = 0.0;
        return;
    }
    double* slice = buffer_.data() + offset_[b];
    // The slice still holds the previous product's sums.
    std::fill(slice, slice + (spanLast_[b] - spanFirst_[b] + 1), 0.0);
    // One-based columns index the slice shifted by its first column.
    double* into = slice - spanFirst_[b] - 1;
    // Shifting the three pointers by one lets the one-based indices be used directly: a row start
    // of 1 reads values_[0].
    const double* v = values_ - 1;
    const int* c = columns_ - 1;
    const double* xs = x - 1;
    const int blockEnd = RowBlockEnd(b);
    int i = BlockBegin(b);
    // Rows go in pairs: the two row sums are two chains of dependent additions, and taking them
    // in one loop (rows of equal length, as most rows of a blur matrix are) lets the processor
    // run them side by side. Every value is computed as row by row, in the same order.
    for (; i + 1 < blockEnd; i += 2) {
        const int begin0 = rowIndex_[i], begin1 = rowIndex_[i + 1], end1 = rowIndex_[i + 2];
        double sum0 = 0.0, sum1 = 0.0;
        if (begin1 - begin0 == end1 - begin1) {
            const int length = begin1 - begin0;
            for (int k = 0; k < length; ++k) {
                sum0 += v[begin0 + k] * xs[c[begin0 + k]];
                sum1 += v[begin1 + k] * xs[c[begin1 + k]];
            }
        } else {
            for (int j = begin0; j < begin1; ++j) sum0 += v[j] * xs[c[j]];
            for (int j = begin1; j < end1; ++j) sum1 += v[j] * xs[c[j]];
        }
        // Other blocks may still be reading x at this point, so ax must not overlap it.
        if (ax) {
            ax[i] = sum0;
            ax[i + 1] = sum1;
        }
        // Both sums are finished before any scatter, and the first row is scattered completely
        // before the second, so a column shared by the pair receives its additions in row order.
        for (int j = begin0; j < begin1; ++j) into[c[j]] += v[j] * sum0;
        for (int j = begin1; j < end1; ++j) into[c[j]] += v[j] * sum1;
    }
    // Takes the last row of a block with an odd number of rows.
    for (; i < blockEnd; ++i) {
        const int begin = rowIndex_[i], end = rowIndex_[i + 1];
        double sum = 0.0;
        for (int j = begin; j < end; ++j) sum += v[j] * xs[c[j]];
        if (ax) ax[i] = sum;
        for (int j = begin; j < end; ++j) into[c[j]] += v[j] * sum;
    }
}

void RowBlockedCsr::AccumulateTransposed(int b, const double* vec) const {
    if (spanLast_[b] < spanFirst_[b]) return;
    double* slice = buffer_.data() + offset_[b];
    std::fill(slice, slice + (spanLast_[b] - spanFirst_[b] + 1), 0.0);
    double* into = slice - spanFirst_[b] - 1;
    const double* v = values_ - 1;
    const int* c = columns_ - 1;
    for (int i = BlockBegin(b); i < RowBlockEnd(b); ++i) {
        // The entry of vec plays the part that the row sum has in the normal product, so one pass
        // over the row suffices.
        const double weight = vec[i];
        for (int j = rowIndex_[i]; j < rowIndex_[i + 1]; ++j) into[c[j]] += v[j] * weight;
    }
}

void RowBlockedCsr::Gather(int g, double* y) const {
    const int begin = g * blockRows_, end = ColumnBlockEnd(g);
    // Columns that no block touches keep this zero.
    std::fill(y + begin, y + end, 0.0);
    for (int k = contributorStart_[g]; k < contributorStart_[g + 1]; ++k) {
        const int b = contributors_[k];
        // Offset so that the zero-based column j is the index: with a span starting at 2, slice[2]
        // is the first slot of block b.
        const double* slice = buffer_.data() + offset_[b] - spanFirst_[b];
        // A span may stick out of the column block on either side; clipping keeps each y[j]
        // written by a single gather block.
        const int lo = std::max(begin, spanFirst_[b]), hi = std::min(end - 1, spanLast_[b]);
        for (int j = lo; j <= hi; ++j) y[j] += slice[j];
    }
}

void RowBlockedCsr::MultiplyTransposed(const double* v, double* y) const {
#pragma omp parallel if (parallel_)
    {
#pragma omp for schedule(dynamic, 1)
        // Blocks write separate slices, so dynamic scheduling cannot change the sums. The implicit
        // barrier ending this loop must stay, since a gather reads slices filled by other threads.
        for (int b = 0; b < blockCount_; ++b) AccumulateTransposed(b, v);
#pragma omp for schedule(dynamic, 1)
        for (int g = 0; g < gatherCount_; ++g) Gather(g, y);
    }
}

void RowBlockedCsr::MultiplyNormal(const double* x, double* ax, double* y) const {
#pragma omp parallel if (parallel_)
    {
#pragma omp for schedule(dynamic, 1)
        for (int b = 0; b < blockCount_; ++b) AccumulateNormal(b, x, ax);
#pragma omp for schedule(dynamic, 1)
        // Starts once every slice is complete; column blocks are disjoint, so y needs no locking.
        for (int g = 0; g < gatherCount_; ++g) Gather(g, y);
    }
}

}  // namespace sparse_kernels
