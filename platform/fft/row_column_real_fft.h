// Two-dimensional real FFTs computed as one-dimensional transforms of fixed plans, spread over
// OpenMP threads so that every value is computed the same way at any thread count.
//
// The forward transform (real to complex, unnormalised) of a height x width row-major plane runs
// the rows first, in fixed batches of kRowBatch rows (batch k holds rows k * kRowBatch ... up to
// height), into the half spectrum of height rows of width/2 + 1 complex values, then the columns
// of the half spectrum in fixed groups of kColumnGroup columns. The backward transform (complex
// to real, unnormalised unless a divisor is given) runs the columns first, then the rows. Each
// batch and each group is transformed by one FFTW plan of its shape (a full batch or group, or
// the shorter last one), whichever thread runs it: results are bit-identical at any thread count
// and from run to run (plans are single-threaded and made with FFTW_ESTIMATE, so no timing
// decides the algorithm). They differ from FFTW's own two-dimensional plans in the last bits.
//
// Plans are made under the planner lock. They are executed with FFTW's new-array functions, so
// every array given to this class must have the alignment of the planning arrays: 64 bytes, as
// FftMalloc gives. Batch and group starts keep that alignment (kRowBatch rows of doubles or of
// complex values, and kColumnGroup complex values, are multiples of 64 bytes).
//
// A column group is worked on in a column buffer: GroupColumns(g) columns of height contiguous
// complex values, column c of the group at c * height. The class owns one such buffer per
// thread for its whole transforms; callers that fuse their own loops into the passes use the
// pieces (row batches, column groups) with buffers of their own of ColumnBufferValues() values.
//
// The pieces may run concurrently on distinct batches and groups; the whole transforms are used
// by one thread at a time (they open their own parallel region, or run serially inside one).
#pragma once

#include <fftw3.h>

#include <cstddef>
#include <vector>

class RowColumnRealFft {
public:
    static constexpr int kRowBatch = 8;
    static constexpr int kColumnGroup = 8;
    // Planes of fewer values are transformed on the calling thread: waking a team would cost
    // more than it saves.
    static constexpr std::size_t kParallelFrom = std::size_t(1) << 16;

    RowColumnRealFft() = default;
    ~RowColumnRealFft();
    RowColumnRealFft(const RowColumnRealFft&) = delete;
    RowColumnRealFft& operator=(const RowColumnRealFft&) = delete;

    // Plans every batch and group shape of a width x height plane over plane (width * height
    // doubles) and spectrum (height * (width/2 + 1) complex values), both 64-byte aligned; the
    // planner does not touch them. false (nothing held) for a size below 1, a second call, or
    // when a plan or a column buffer cannot be had.
    bool Plan(int width, int height, double* plane, fftw_complex* spectrum);
    // Destroys the plans and buffers; the object may be planned again.
    void Release();

    int Width() const { return width_; }
    int Height() const { return height_; }
    int HalfWidth() const { return halfWidth_; }
    int RowBatches() const { return (height_ + kRowBatch - 1) / kRowBatch; }
    int ColumnGroups() const { return (halfWidth_ + kColumnGroup - 1) / kColumnGroup; }
    int GroupColumns(int group) const {
        const int rest = halfWidth_ - group * kColumnGroup;
        return rest < kColumnGroup ? rest : kColumnGroup;
    }
    // Complex values of one column buffer: kColumnGroup * height.
    std::size_t ColumnBufferValues() const { return static_cast<std::size_t>(kColumnGroup) * height_; }

    // Row batches first ... first + count - 1. rows points at the first batch's first row (rows
    // of width doubles, one after another), spectrumRows at its first spectrum row (rows of
    // width/2 + 1 complex values). The forward pass may overwrite its input; the backward pass
    // overwrites its spectrum rows.
    void ForwardRowBatches(int first, int count, double* rows, fftw_complex* spectrumRows) const;
    void BackwardRowBatches(int first, int count, fftw_complex* spectrumRows, double* rows) const;

    // Column group g of the whole half spectrum into a column buffer, transformed (sign -1
    // forward, +1 backward); the group's columns of the spectrum may be overwritten.
    void ForwardColumns(int group, fftw_complex* spectrum, fftw_complex* buffer) const;
    void BackwardColumns(int group, fftw_complex* spectrum, fftw_complex* buffer) const;
    // The backward column transform of a column buffer in place.
    void BackwardColumnsInBuffer(int group, fftw_complex* buffer) const;
    // Copies a column buffer back into group g's columns of the spectrum.
    void StoreColumns(int group, const fftw_complex* buffer, fftw_complex* spectrum) const;

    // Whole transforms over the OpenMP team (serially inside another parallel region or for
    // small planes). Forward may overwrite in; Backward overwrites in and divides every output
    // value by divisor (1 leaves them unnormalised).
    void Forward(double* in, fftw_complex* out);
    void Backward(fftw_complex* in, double* out, double divisor);

private:
    struct Plans {
        fftw_plan full = nullptr;
        fftw_plan rest = nullptr;
    };
    // Threads for a whole transform; grows the column buffers when more threads are available.
    int TeamSize();
    bool AddColumnBuffer();

    int width_ = 0;
    int height_ = 0;
    int halfWidth_ = 0;
    Plans rowForward_;
    Plans rowBackward_;
    Plans columnForward_;
    Plans columnBackward_;
    Plans columnBackwardInBuffer_;
    std::vector<fftw_complex*> columnBuffers_;
};
