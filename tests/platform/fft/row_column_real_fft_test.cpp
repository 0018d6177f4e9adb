/*
 * Checks a real two-dimensional FFT built from row and column passes against FFTW's own
 * two-dimensional plans. Planned owns the arrays and wraps planning, the forward and the backward
 * transform; planning must come first, and the input is copied in afterwards. Further tests demand
 * bit-identical results across team sizes and inside a parallel region, and rebuild the whole
 * transforms from their separate passes. The last one covers refused plans and planning again
 * after a release.
 */
#include "platform/fft/row_column_real_fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/fft/fft_memory.h"
#include "platform/fft/fftw_planner.h"
#include "tests/support/omp_threads.h"

namespace {

// The arrays come from FftMallocArray, so they must go back through FftFree rather than delete[].
struct FreeBlock {
    void operator()(void* p) const { FftFree(p); }
};
template <class T>
using Block = std::unique_ptr<T[], FreeBlock>;

// A planned transform with its own 64-byte aligned plane and half spectrum.
struct Planned {
    // The order of these members matters: the sizes are initialised first because the allocations
    // below use them, and the transform is destroyed before the arrays it was planned on.
    int w, h;
    // A real transform stores only w / 2 + 1 complex values per row: 37 x 29 needs 1073 reals but
    // 29 * 19 = 551 complex values.
    size_t n, half;
    Block<double> plane;
    Block<fftw_complex> spectrum;
    RowColumnRealFft fft;
    Planned(int width, int height)
        : w(width), h(height), n(static_cast<size_t>(width) * height),
          half(static_cast<size_t>(height) * (width / 2 + 1)), plane(FftMallocArray<double>(n)),
          spectrum(FftMallocArray<fftw_complex>(half)) {}
    bool Plan() { return fft.Plan(w, h, plane.get(), spectrum.get()); }
    std::vector<double> Forward(const std::vector<double>& input) {
        // Copying on each call keeps the caller's input intact whatever the transform does to the
        // plane.
        std::memcpy(plane.get(), input.data(), n * sizeof(double));
        fft.Forward(plane.get(), spectrum.get());
        // An fftw_complex is two doubles, so the half spectrum is read as 2 * half values, real
        // and imaginary parts in turn.
        return std::vector<double>(&spectrum[0][0], &spectrum[0][0] + 2 * half);
    }
    // The transforms are unnormalised: a forward and a backward pass multiply the plane by n, so a
    // divisor of n restores the input.
    std::vector<double> Backward(const std::vector<double>& halfSpectrum, double divisor) {
        std::memcpy(spectrum.get(), halfSpectrum.data(), half * sizeof(fftw_complex));
        fft.Backward(spectrum.get(), plane.get(), divisor);
        return std::vector<double>(plane.get(), plane.get() + n);
    }
};

// A fixed formula of index and seed, so repeated calls give the same plane to compare bit for bit.
std::vector<double> TestPlane(int w, int h, int seed) {
    std::vector<double> v(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < v.size(); ++i) v[i] = std::sin(0.37 * i + seed) + 0.25 * ((i * 13 + seed) % 7);
    return v;
}

// FFTW's own two-dimensional transforms, the reference.
std::vector<double> ReferenceForward(std::vector<double> input, int w, int h) {
    std::vector<double> out(2 * static_cast<size_t>(h) * (w / 2 + 1));
    fftw_plan p;
    {
        // FFTW's planner is not thread-safe, so making and destroying plans happens under the
        // lock; executing a plan needs none and runs outside it.
        FftwPlannerLock lock;
        // The height comes first because FFTW expects row-major sizes and halves the last one.
        // FFTW_UNALIGNED is needed as vectors do not promise SIMD alignment.
        p = fftw_plan_dft_r2c_2d(h, w, input.data(), reinterpret_cast<fftw_complex*>(out.data()),
                                 FFTW_ESTIMATE | FFTW_UNALIGNED);
    }
    fftw_execute(p);
    FftwPlannerLock lock;
    fftw_destroy_plan(p);
    return out;
}

double MaxAbs(const std::vector<double>& v) {
    double m = 0.0;
    for (double x : v) m = std::max(m, std::fabs(x));
    return m;
}

// Sizes with full and partial row batches and column groups, single rows and columns, and planes
// large enough to run over the team.
struct Size {
    int w, h;
};
// For example, 64 x 16 fills two row batches of 8 exactly, while its 33 half-spectrum columns
// leave a last group of one.
const Size kSizes[] = {{1, 1}, {1, 6}, {15, 1}, {8, 8}, {7, 5}, {37, 29}, {64, 16}, {300, 260}, {257, 259}};

}  // namespace

TEST(RowColumnRealFft, AgreesWithTwoDimensionalPlansAndInvertsThem) {
    for (const Size& s : kSizes) {
        Planned planned(s.w, s.h);
        ASSERT_TRUE(planned.Plan()) << s.w << " x " << s.h;
        // Rounded up to batches of 8: 29 rows give 36 / 8 = 4, the last holding 5 rows. The 19
        // columns of width 37 give 26 / 8 = 3 groups.
        EXPECT_EQ(planned.fft.RowBatches(), (s.h + 7) / 8);
        EXPECT_EQ(planned.fft.ColumnGroups(), (s.w / 2 + 1 + 7) / 8);
        const std::vector<double> input = TestPlane(s.w, s.h, 1);
        const std::vector<double> spectrum = planned.Forward(input);
        const std::vector<double> reference = ReferenceForward(input, s.w, s.h);
        // The forward tolerance is relative to the largest reference value, since the spectrum
        // grows with the plane; the restored input is held to an absolute bound.
        const double scale = MaxAbs(reference);
        for (size_t i = 0; i < reference.size(); ++i)
            ASSERT_NEAR(spectrum[i], reference[i], 1e-13 * scale) << s.w << " x " << s.h << " at " << i;
        const std::vector<double> back = planned.Backward(spectrum, static_cast<double>(planned.n));
        for (size_t i = 0; i < input.size(); ++i) ASSERT_NEAR(back[i], input[i], 1e-12) << s.w << " x " << s.h;
    }
}

TEST(RowColumnRealFft, BitIdenticalAtAnyThreadCountFromRunToRunAndInsideAParallelRegion) {
    for (const Size& s : {Size{300, 260}, Size{257, 259}}) {
        const std::vector<double> input = TestPlane(s.w, s.h, 2);
        std::vector<double> firstSpectrum, firstPlane;
        for (int threads : {1, 3, 8}) {
            ScopedOmpThreads team(threads);
            Planned planned(s.w, s.h);  // planned afresh each time: plans are reproducible
            ASSERT_TRUE(planned.Plan());
            const std::vector<double> spectrum = planned.Forward(input);
            const std::vector<double> plane = planned.Backward(spectrum, 3.0);
            // The single-threaded run comes first and becomes the reference for the others.
            if (firstSpectrum.empty()) {
                firstSpectrum = spectrum;
                firstPlane = plane;
                continue;
            }
            EXPECT_EQ(spectrum, firstSpectrum) << threads << " threads, " << s.w << " x " << s.h;
            EXPECT_EQ(plane, firstPlane) << threads << " threads, " << s.w << " x " << s.h;
        }
        // Called from inside a parallel region the transforms run on the calling thread.
        ScopedOmpThreads team(4);
        // Planned before the parallel region starts, so only the transforms themselves run inside
        // it.
        Planned planned(s.w, s.h);
        ASSERT_TRUE(planned.Plan());
        std::vector<double> spectrum, plane;
#pragma omp parallel num_threads(2)
        {
#pragma omp single
            {
                // One thread of the two runs both transforms; the wait at the end of the single
                // block keeps the results complete before they are compared.
                spectrum = planned.Forward(input);
                plane = planned.Backward(spectrum, 3.0);
            }
        }
        EXPECT_EQ(spectrum, firstSpectrum);
        EXPECT_EQ(plane, firstPlane);
    }
}

TEST(RowColumnRealFft, PiecesComposeToTheWholeTransforms) {
    // The passes a caller fuses its own work into, run batch by batch and group by group.
    Planned planned(37, 29);
    ASSERT_TRUE(planned.Plan());
    const std::vector<double> input = TestPlane(37, 29, 3);
    const std::vector<double> whole = planned.Forward(input);
    RowColumnRealFft& fft = planned.fft;
    const int hw = fft.HalfWidth();
    std::memcpy(planned.plane.get(), input.data(), planned.n * sizeof(double));
    // Batch k starts 8 * k rows down, at 37 doubles per row in the plane and 19 complex values per
    // row in the spectrum. The last of the four starts at row 24.
    for (int k = 0; k < fft.RowBatches(); ++k)
        fft.ForwardRowBatches(k, 1, planned.plane.get() + k * 8 * 37, planned.spectrum.get() + k * 8 * hw);
    // One buffer serves every group because each is stored back before the next is loaded.
    Block<fftw_complex> buffer(FftMallocArray<fftw_complex>(fft.ColumnBufferValues()));
    for (int g = 0; g < fft.ColumnGroups(); ++g) {
        // Columns may start only after all row batches are done, since each column takes one value
        // from every row.
        fft.ForwardColumns(g, planned.spectrum.get(), buffer.get());
        fft.StoreColumns(g, buffer.get(), planned.spectrum.get());
    }
    EXPECT_EQ(std::vector<double>(&planned.spectrum[0][0], &planned.spectrum[0][0] + 2 * planned.half), whole);

    // Backward columns in the buffer, then all row batches at once: the whole backward transform.
    const std::vector<double> expected = planned.Backward(whole, 1.0);
    // Reloaded because the complete backward transform just ran on this same array and may have
    // overwritten it.
    std::memcpy(planned.spectrum.get(), whole.data(), planned.half * sizeof(fftw_complex));
    for (int g = 0; g < fft.ColumnGroups(); ++g) {
        fft.BackwardColumns(g, planned.spectrum.get(), buffer.get());
        fft.StoreColumns(g, buffer.get(), planned.spectrum.get());
    }
    Block<double> plane(FftMallocArray<double>(planned.n));  // new arrays keep the planning alignment
    // The backward order is reversed: all column groups must be stored before any row is
    // transformed. No divisor is passed, which matches the 1.0 used for the expected plane.
    fft.BackwardRowBatches(0, fft.RowBatches(), planned.spectrum.get(), plane.get());
    EXPECT_EQ(std::vector<double>(plane.get(), plane.get() + planned.n), expected);
}

TEST(RowColumnRealFft, RefusesEmptySizesAndASecondPlan) {
    // Supplies only the arrays; its own transform stays unplanned while a separate one is tested.
    Planned planned(8, 8);
    RowColumnRealFft fft;
    EXPECT_FALSE(fft.Plan(0, 8, planned.plane.get(), planned.spectrum.get()));
    EXPECT_FALSE(fft.Plan(8, -1, planned.plane.get(), planned.spectrum.get()));
    EXPECT_FALSE(fft.Plan(8, 8, nullptr, planned.spectrum.get()));
    ASSERT_TRUE(fft.Plan(8, 8, planned.plane.get(), planned.spectrum.get()));
    // A planned object refuses another plan, even of the same size, until Release. The 4 x 8 plan
    // that follows fits the same arrays, using 32 of 64 reals and 24 of 40 complex values.
    EXPECT_FALSE(fft.Plan(8, 8, planned.plane.get(), planned.spectrum.get()));
    fft.Release();
    EXPECT_TRUE(fft.Plan(4, 8, planned.plane.get(), planned.spectrum.get()));
}
