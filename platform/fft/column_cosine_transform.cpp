/*
 * Runs the cosine transforms block by block, in place, each block touching only its own columns.
 * Init plans both directions with the plane's row width as stride, and the block calls then choose
 * between the full plan and the shorter last one. Init must succeed before a block is run; making
 * and destroying plans takes the planner lock, executing them does not.
 */
#include "platform/fft/column_cosine_transform.h"

#include <fftw3.h>

#include <algorithm>

#include "platform/fft/fftw_planner.h"

namespace fft {

namespace {

// Stride width steps down a column and distance 1 moves to the next column. The caller must hold
// the planner lock.
fftw_plan PlanColumns(int columns, int width, int height, double* plane, fftw_r2r_kind kind) {
    const int n[1] = {height};
    const fftw_r2r_kind kinds[1] = {kind};
    // Unaligned plans: the choice of algorithm (and so the rounding) must not depend on where the
    // caller's plane happens to lie in memory.
    return fftw_plan_many_r2r(1, n, columns, plane, nullptr, width, 1, plane, nullptr, width, 1, kinds,
                              kFftwPlannerFlags | FFTW_UNALIGNED);
}

// Nulling the pointer makes a repeated Release harmless and lets Ready report false.
void Destroy(void** plan) {
    if (*plan) fftw_destroy_plan(static_cast<fftw_plan>(*plan));
    *plan = nullptr;
}

}  // namespace

ColumnCosineTransform::~ColumnCosineTransform() { Release(); }

void ColumnCosineTransform::Release() {
    FftwPlannerLock lock;
    Destroy(&forward_);
    Destroy(&inverse_);
    Destroy(&forwardLast_);
    Destroy(&inverseLast_);
    width_ = height_ = blockCount_ = 0;
}

bool ColumnCosineTransform::Init(int width, int height, double* plane) {
    Release();
    if (width < 1 || height < 2 || !plane) return false;
    const int full = std::min(width, kBlockColumns);
    // Width 70 gives full = 32, last = 6 and three blocks. Width 20 gives full = 20, so the
    // ordinary plan already fits the single block and no last plan is made.
    const int last = width % kBlockColumns;
    {
        FftwPlannerLock lock;
        forward_ = PlanColumns(full, width, height, plane, FFTW_REDFT10);
        inverse_ = PlanColumns(full, width, height, plane, FFTW_REDFT01);
        if (width > kBlockColumns && last > 0) {
            forwardLast_ = PlanColumns(last, width, height, plane, FFTW_REDFT10);
            inverseLast_ = PlanColumns(last, width, height, plane, FFTW_REDFT01);
        }
    }
    const bool planned =
        forward_ && inverse_ && (width <= kBlockColumns || last == 0 || (forwardLast_ && inverseLast_));
    // Release takes the planner lock itself, so it must run after the scope above has ended: the
    // mutex is not recursive.
    if (!planned) {
        Release();
        return false;
    }
    width_ = width;
    height_ = height;
    blockCount_ = (width + kBlockColumns - 1) / kBlockColumns;
    return true;
}

void ColumnCosineTransform::ForwardBlock(int block, double* plane) const {
    double* first = plane + static_cast<size_t>(block) * kBlockColumns;
    const bool last = forwardLast_ && block == blockCount_ - 1;
    fftw_execute_r2r(static_cast<fftw_plan>(last ? forwardLast_ : forward_), first, first);
}

void ColumnCosineTransform::InverseBlock(int block, double* plane) const {
    const int x0 = block * kBlockColumns;
    // Limits the scaling to the block's own columns; going further would scale a neighbouring
    // block or run into the next row.
    const int columns = std::min(kBlockColumns, width_ - x0);
    double* first = plane + x0;
    const bool last = inverseLast_ && block == blockCount_ - 1;
    fftw_execute_r2r(static_cast<fftw_plan>(last ? inverseLast_ : inverse_), first, first);
    // FFTW's REDFT10 followed by REDFT01 multiplies the data by 2 * height.
    const double scale = 1.0 / (2.0 * height_);
    for (int y = 0; y < height_; ++y) {
        double* row = first + static_cast<size_t>(y) * width_;
        for (int x = 0; x < columns; ++x) row[x] *= scale;
    }
}

void ColumnCosineTransform::Forward(double* plane) const {
#pragma omp parallel for schedule(dynamic, 1) if (blockCount_ > 1)
    for (int b = 0; b < blockCount_; ++b) ForwardBlock(b, plane);
}

void ColumnCosineTransform::Inverse(double* plane) const {
#pragma omp parallel for schedule(dynamic, 1) if (blockCount_ > 1)
    for (int b = 0; b < blockCount_; ++b) InverseBlock(b, plane);
}

}  // namespace fft
