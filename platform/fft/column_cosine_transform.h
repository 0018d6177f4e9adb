// Cosine transforms along the columns of a row-major plane (height rows of width values, x
// fastest): every column is transformed on its own, in place.
//
//   Forward   X_k = 2 sum_j x_j cos(pi k (j + 1/2) / height)            (DCT-II, FFTW's REDFT10)
//   Inverse   x_j = (X_0 + 2 sum_{k>=1} X_k cos(pi k (j + 1/2) / height)) / (2 height)
//             (DCT-III divided by 2 height, so Inverse(Forward(x)) = x up to rounding)
//
// The DCT-II basis diagonalises the second difference with clamped ends ([1 -1] in the first row,
// [-1 2 -1] inside, [-1 1] in the last): column k is scaled by 2 - 2 cos(pi k / height).
//
// The columns are cut into fixed blocks of kBlockColumns columns, each transformed by one
// single-threaded FFTW plan (one plan for the full blocks, one for a shorter last block), so the
// result does not depend on the number of threads. The per-block calls are meant for the
// caller's own worksharing loops inside one parallel region; Forward and Inverse run them in a
// region of their own. The plans do not depend on the plane's alignment, so any plane of the
// planned size may be passed, and the result does not depend on where it lies in memory.
#pragma once

namespace fft {

class ColumnCosineTransform {
public:
    static constexpr int kBlockColumns = 32;

    ColumnCosineTransform() = default;
    ~ColumnCosineTransform();
    ColumnCosineTransform(const ColumnCosineTransform&) = delete;
    ColumnCosineTransform& operator=(const ColumnCosineTransform&) = delete;

    // Plans the transforms for width x height planes (height at least 2) like `plane`, which is
    // not touched. False (nothing planned) when FFTW cannot plan them.
    bool Init(int width, int height, double* plane);
    void Release();
    bool Ready() const { return forward_ != nullptr; }

    int BlockCount() const { return blockCount_; }
    void ForwardBlock(int block, double* plane) const;
    void InverseBlock(int block, double* plane) const;  // includes the division by 2 height

    void Forward(double* plane) const;
    void Inverse(double* plane) const;

private:
    int width_ = 0, height_ = 0, blockCount_ = 0;
    void* forward_ = nullptr;  // fftw_plan of a full block
    void* inverse_ = nullptr;
    void* forwardLast_ = nullptr;  // of a shorter last block, or null
    void* inverseLast_ = nullptr;
};

}  // namespace fft
