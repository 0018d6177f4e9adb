/*
 * Plans one-dimensional FFTs for full and leftover row batches and column groups, then runs a
 * two-dimensional transform as two passes over them. Forward goes from rows to spectrum, then
 * takes each column group through a thread's buffer and back; Backward does the columns first and
 * the rows last. Plan must succeed before any piece is run, and a nonzero width_ marks the object
 * as planned. The pieces only read the shared plans and sizes, while the whole transforms also
 * use, and may grow, columnBuffers_.
 */
#include "platform/fft/row_column_real_fft.h"

#include <omp.h>

#include <cstring>

#include "platform/fft/fft_memory.h"
#include "platform/fft/fftw_planner.h"

namespace {

static_assert(RowColumnRealFft::kRowBatch * sizeof(double) % 64 == 0, "row batches must keep 64-byte alignment");
static_assert(RowColumnRealFft::kColumnGroup * sizeof(fftw_complex) % 64 == 0,
              "column groups must keep 64-byte alignment");

}  // namespace

RowColumnRealFft::~RowColumnRealFft() { Release(); }

// Works on a partly planned object too, since absent plans are skipped; Plan relies on this for
// its failure paths. The zeroed width_ is what allows planning again.
void RowColumnRealFft::Release() {
    {
        FftwPlannerLock lock;
        for (Plans* p : {&rowForward_, &rowBackward_, &columnForward_, &columnBackward_, &columnBackwardInBuffer_}) {
            if (p->full) fftw_destroy_plan(p->full);
            if (p->rest) fftw_destroy_plan(p->rest);
            *p = Plans();
        }
    }
    for (fftw_complex* buffer : columnBuffers_) FftFree(buffer);
    columnBuffers_.clear();
    width_ = height_ = halfWidth_ = 0;
}

bool RowColumnRealFft::AddColumnBuffer() {
    fftw_complex* buffer = FftMallocArray<fftw_complex>(ColumnBufferValues());
    if (!buffer) return false;
    columnBuffers_.push_back(buffer);
    return true;
}

bool RowColumnRealFft::Plan(int width, int height, double* plane, fftw_complex* spectrum) {
    // A nonzero width_ means plans are already held; overwriting them here would leak them.
    if (width_ != 0 || width < 1 || height < 1 || !plane || !spectrum) return false;
    width_ = width;
    height_ = height;
    halfWidth_ = width / 2 + 1;
    // This first buffer serves as the planning array for the column plans and later as thread 0's
    // buffer.
    if (!AddColumnBuffer()) {
        Release();
        return false;
    }
    fftw_complex* buffer = columnBuffers_[0];
    const int w = width_, h = height_, hw = halfWidth_;
    // Height 20 gives full batches of 8 rows and a rest of 4; height 5 gives no full batch and a
    // rest of 5; height 16 gives no rest. A count of 0 means that shape never occurs and gets no
    // plan.
    const int fullRows = h >= kRowBatch ? kRowBatch : 0;
    const int restRows = h % kRowBatch;
    const int fullColumns = hw >= kColumnGroup ? kColumnGroup : 0;
    const int restColumns = hw % kColumnGroup;
    // The last batch and group are planned where they lie, so their alignment is the one they
    // have in every plane of this size.
    double* restPlane = plane + static_cast<std::size_t>(h - restRows) * w;
    fftw_complex* restSpectrumRows = spectrum + static_cast<std::size_t>(h - restRows) * hw;
    fftw_complex* restSpectrumColumns = spectrum + (hw - restColumns);
    bool ok = true;
    {
        FftwPlannerLock lock;
        auto rows = [&](int count, double* real, fftw_complex* complex, bool forward) -> fftw_plan {
            // A shape that does not occur yields null without clearing ok, so null counts as a
            // failure only when FFTW was asked for a plan.
            if (count == 0) return nullptr;
            // Real rows lie w values apart and spectrum rows hw apart, so both sides are tightly
            // packed and the transform is out of place.
            fftw_plan p = forward ? fftw_plan_many_dft_r2c(1, &w, count, real, nullptr, 1, w, complex, nullptr, 1, hw,
                                                           kFftwPlannerFlags)
                                  : fftw_plan_many_dft_c2r(1, &w, count, complex, nullptr, 1, hw, real, nullptr, 1, w,
                                                           kFftwPlannerFlags);
            ok = ok && p;
            return p;
        };
        // Columns of the spectrum (stride halfWidth) into the buffer (column after column).
        auto columns = [&](int count, fftw_complex* source, int sign) -> fftw_plan {
            if (count == 0) return nullptr;
            // Reading with stride hw and distance 1, and writing with stride 1 and distance h,
            // transposes the group while transforming it, so each column ends up contiguous in the
            // buffer.
            fftw_plan p = fftw_plan_many_dft(1, &h, count, source, nullptr, hw, 1, buffer, nullptr, 1, h, sign,
                                             kFftwPlannerFlags);
            ok = ok && p;
            return p;
        };
        auto inBuffer = [&](int count, int sign) -> fftw_plan {
            if (count == 0) return nullptr;
            fftw_plan p =
                fftw_plan_many_dft(1, &h, count, buffer, nullptr, 1, h, buffer, nullptr, 1, h, sign, kFftwPlannerFlags);
            ok = ok && p;
            return p;
        };
        rowForward_ = {rows(fullRows, plane, spectrum, true), rows(restRows, restPlane, restSpectrumRows, true)};
        rowBackward_ = {rows(fullRows, plane, spectrum, false), rows(restRows, restPlane, restSpectrumRows, false)};
        columnForward_ = {columns(fullColumns, spectrum, FFTW_FORWARD),
                          columns(restColumns, restSpectrumColumns, FFTW_FORWARD)};
        columnBackward_ = {columns(fullColumns, spectrum, FFTW_BACKWARD),
                           columns(restColumns, restSpectrumColumns, FFTW_BACKWARD)};
        columnBackwardInBuffer_ = {inBuffer(fullColumns, FFTW_BACKWARD), inBuffer(restColumns, FFTW_BACKWARD)};
    }
    // Outside the lock's scope, because Release locks the same non-recursive mutex.
    if (!ok) Release();
    return ok;
}

void RowColumnRealFft::ForwardRowBatches(int first, int count, double* rows, fftw_complex* spectrumRows) const {
    for (int k = first; k < first + count; ++k) {
        // Offsets count from batch first, since the pointers passed in start there and not at the
        // top of the plane.
        const std::size_t row = static_cast<std::size_t>(k - first) * kRowBatch;
        // With height 20, batch 1 ends at row 16 and takes the full plan; batch 2 would end at row
        // 24 and takes the rest plan for its 4 rows.
        const fftw_plan p = (k + 1) * kRowBatch <= height_ ? rowForward_.full : rowForward_.rest;
        fftw_execute_dft_r2c(p, rows + row * width_, spectrumRows + row * halfWidth_);
    }
}

void RowColumnRealFft::BackwardRowBatches(int first, int count, fftw_complex* spectrumRows, double* rows) const {
    for (int k = first; k < first + count; ++k) {
        const std::size_t row = static_cast<std::size_t>(k - first) * kRowBatch;
        const fftw_plan p = (k + 1) * kRowBatch <= height_ ? rowBackward_.full : rowBackward_.rest;
        fftw_execute_dft_c2r(p, spectrumRows + row * halfWidth_, rows + row * width_);
    }
}

void RowColumnRealFft::ForwardColumns(int group, fftw_complex* spectrum, fftw_complex* buffer) const {
    const fftw_plan p = GroupColumns(group) == kColumnGroup ? columnForward_.full : columnForward_.rest;
    // The pointer selects the group's first column in row 0; the plan's stride reaches the rows
    // below.
    fftw_execute_dft(p, spectrum + group * kColumnGroup, buffer);
}

void RowColumnRealFft::BackwardColumns(int group, fftw_complex* spectrum, fftw_complex* buffer) const {
    const fftw_plan p = GroupColumns(group) == kColumnGroup ? columnBackward_.full : columnBackward_.rest;
    fftw_execute_dft(p, spectrum + group * kColumnGroup, buffer);
}

// Suits a caller that has changed a transformed buffer and wants to go back without storing it in
// the spectrum first. Any normalisation is left to the caller.
void RowColumnRealFft::BackwardColumnsInBuffer(int group, fftw_complex* buffer) const {
    const fftw_plan p =
        GroupColumns(group) == kColumnGroup ? columnBackwardInBuffer_.full : columnBackwardInBuffer_.rest;
    fftw_execute_dft(p, buffer, buffer);
}

void RowColumnRealFft::StoreColumns(int group, const fftw_complex* buffer, fftw_complex* spectrum) const {
    const int columns = GroupColumns(group);
    const std::size_t h = static_cast<std::size_t>(height_);
    fftw_complex* first = spectrum + group * kColumnGroup;
    // Goes row by row through the spectrum, undoing the transposition: column c, row y of the
    // group comes from buffer[c * h + y].
    for (std::size_t y = 0; y < h; ++y) {
        fftw_complex* row = first + y * halfWidth_;
        for (int c = 0; c < columns; ++c) {
            row[c][0] = buffer[c * h + y][0];
            row[c][1] = buffer[c * h + y][1];
        }
    }
}

int RowColumnRealFft::TeamSize() {
    // Inside an outer parallel region the transform runs serially, and its single thread is number
    // 0, so it uses buffer 0.
    if (omp_in_parallel()) return 1;
    if (static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) < kParallelFrom) return 1;
    const int wanted = omp_get_max_threads();
    // Buffers are added before the parallel region opens, because push_back may move the vector
    // while threads index it. A failed allocation just ends the loop and the transform runs with
    // fewer threads; Plan's buffer guarantees at least one.
    while (static_cast<int>(columnBuffers_.size()) < wanted && AddColumnBuffer()) {
    }
    const int available = static_cast<int>(columnBuffers_.size());
    return wanted < available ? wanted : available;
}

void RowColumnRealFft::Forward(double* in, fftw_complex* out) {
    if (width_ == 0) return;
    const int team = TeamSize();
    const int batches = RowBatches();
    const int groups = ColumnGroups();
    const std::size_t batchReal = static_cast<std::size_t>(kRowBatch) * width_;
    const std::size_t batchComplex = static_cast<std::size_t>(kRowBatch) * halfWidth_;
#pragma omp parallel num_threads(team) if (team > 1)
    {
        // TeamSize never returns more than the number of buffers, so every thread number has a
        // buffer of its own.
        fftw_complex* buffer = columnBuffers_[omp_get_thread_num()];
#pragma omp for schedule(dynamic)
        // The loop's implicit barrier is needed: a column group reads values from every row, so
        // all row batches must be finished before the column pass starts.
        for (int k = 0; k < batches; ++k) ForwardRowBatches(k, 1, in + k * batchReal, out + k * batchComplex);
#pragma omp for schedule(dynamic)
        for (int g = 0; g < groups; ++g) {
            ForwardColumns(g, out, buffer);
            StoreColumns(g, buffer, out);
        }
    }
}

void RowColumnRealFft::Backward(fftw_complex* in, double* out, double divisor) {
    if (width_ == 0) return;
    const int team = TeamSize();
    const int batches = RowBatches();
    const int groups = ColumnGroups();
    const std::size_t batchReal = static_cast<std::size_t>(kRowBatch) * width_;
    const std::size_t batchComplex = static_cast<std::size_t>(kRowBatch) * halfWidth_;
    const std::size_t plane = static_cast<std::size_t>(width_) * height_;
#pragma omp parallel num_threads(team) if (team > 1)
    {
        fftw_complex* buffer = columnBuffers_[omp_get_thread_num()];
#pragma omp for schedule(dynamic)
        // Columns go first because the complex-to-real row transforms overwrite their spectrum
        // rows. The barrier after this loop ensures each row has received all its column groups
        // before it is read.
        for (int g = 0; g < groups; ++g) {
            BackwardColumns(g, in, buffer);
            StoreColumns(g, buffer, in);
        }
#pragma omp for schedule(dynamic)
        for (int k = 0; k < batches; ++k) {
            double* rows = out + k * batchReal;
            BackwardRowBatches(k, 1, in + k * batchComplex, rows);
            if (divisor != 1.0) {
                // The last batch may be short: with width 10 and height 20, batchReal is 80 and
                // plane 200, so batch 2 divides 200 - 160 = 40 values instead of running past the
                // end.
                const std::size_t end = (k + 1) * batchReal < plane ? batchReal : plane - k * batchReal;
                for (std::size_t i = 0; i < end; ++i) rows[i] /= divisor;
            }
        }
    }
}
