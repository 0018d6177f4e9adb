// Transposed and normal products of a one-based compressed-row matrix without a transposed copy,
// in parallel and bit-identical at any thread count.
//
// The rows are cut into fixed blocks of blockRows rows (the cut depends on the matrix only). Each
// block's rows touch a span of columns; the block accumulates its rows' share of A^T v into its
// own slice of one buffer (rows in increasing order), so blocks can run on any threads at once.
// An output element y[j] is then the sum of the slices whose span holds j, taken in increasing
// block order. Blur matrices are banded, so the spans overlap only their neighbours' and the
// buffer is about the size of one vector; Build refuses a matrix whose spans would need more than
// maxBufferFactor times the column count (the caller then keeps another route).
//
// The per-block steps are meant to be called from the caller's own worksharing loops inside one
// parallel region (every block's accumulation must be complete, i.e. a barrier passed, before
// any gather that reads it):
//   AccumulateNormal(b, x, ax)   slice b = sum over rows i of block b of A_i^T (A_i x); ax[i] =
//                                A_i x when ax is not null (one pass over the block's entries);
//   AccumulateTransposed(b, v)   slice b = sum over rows i of block b of A_i^T v[i];
//   Gather(b, y)                 y[j] for the columns j of block b's index range (the same cut
//                                applied to the columns).
// MultiplyTransposed and MultiplyNormal run the two steps in a parallel region of their own.
#pragma once

#include <cstddef>
#include <vector>

namespace sparse_kernels {

class RowBlockedCsr {
public:
    static constexpr int kDefaultBlockRows = 4096;
    static constexpr double kDefaultMaxBufferFactor = 4.0;

    // The matrix's arrays are read at every call and must outlive the object unchanged.
    bool Build(int rows, int cols, const double* values, const int* columns, const int* rowIndex,
               int blockRows = kDefaultBlockRows, double maxBufferFactor = kDefaultMaxBufferFactor);
    void clear();
    bool empty() const { return blockCount_ == 0; }

    int BlockCount() const { return blockCount_; }         // blocks of rows
    int GatherBlockCount() const { return gatherCount_; }  // blocks of columns
    int BlockBegin(int b) const { return b * blockRows_; }
    int RowBlockEnd(int b) const { return b + 1 < blockCount_ ? (b + 1) * blockRows_ : rows_; }
    int ColumnBlockEnd(int b) const { return b + 1 < gatherCount_ ? (b + 1) * blockRows_ : cols_; }

    void AccumulateNormal(int b, const double* x, double* ax) const;
    void AccumulateTransposed(int b, const double* v) const;
    void Gather(int b, double* y) const;

    void MultiplyTransposed(const double* v, double* y) const;
    void MultiplyNormal(const double* x, double* ax, double* y) const;

    // Whether the products are worth a thread team.
    bool Parallel() const { return parallel_; }

private:
    int rows_ = 0, cols_ = 0, blockRows_ = 0, blockCount_ = 0, gatherCount_ = 0;
    bool parallel_ = false;
    const double* values_ = nullptr;
    const int* columns_ = nullptr;
    const int* rowIndex_ = nullptr;
    std::vector<int> spanFirst_, spanLast_;             // zero-based columns; first > last for an empty span
    std::vector<size_t> offset_;                        // slice b starts at buffer_[offset_[b]]
    std::vector<int> contributorStart_, contributors_;  // per column block, the row blocks meeting it
    mutable std::vector<double> buffer_;
};

}  // namespace sparse_kernels
