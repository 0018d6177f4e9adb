/*
 * Checks the CFFTProcessor transforms and the FftShift helper by round trips, known spectra and
 * refused calls. A transform test creates a processor of fixed size and kind, loads a plane, calls
 * Execute and copies the result out, in that order; a spectrum then passes to a second processor
 * of the opposite kind. The tests apply no scaling themselves, so a forward and backward pair must
 * return the input unchanged. The rest covers processor states, thread counts and planning from
 * several threads.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "foundation/fft_processor.h"
#include "foundation/fft_shift.h"
#include "tests/support/omp_threads.h"

namespace {

using Processor = std::unique_ptr<CFFTProcessor>;

Processor Create(int width, int height, int kind, int threads = 1) {
    return Processor(CFFTProcessorFactory::CreateProcessor(width, height, kind, threads));
}

// Repeatable data: a sine plus a step that cycles through five values from 0 to 0.4, with the seed
// giving each use its own plane. The cast makes the product run in size_t instead of int.
std::vector<double> TestPlane(int width, int height, int seed) {
    std::vector<double> v(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < v.size(); ++i) v[i] = std::sin(0.7 * i + seed) + 0.1 * ((i * 7 + seed) % 5);
    return v;
}

struct Size {
    int width, height;
};
// Mixes even and odd sides with a single row, single columns and one pixel, because the packed row
// length w / 2 + 1 rounds: 8 gives 5, 7 gives 4 and 1 gives 1.
const Size kSizes[] = {{8, 8}, {7, 5}, {6, 9}, {1, 1}, {1, 6}, {15, 1}, {32, 17}};

}  // namespace

TEST(FftProcessor, RealRoundTripInBothLayouts) {
    for (const Size& s : kSizes) {
        for (int half : {0, 1}) {
            Processor forward = Create(s.width, s.height, FftRealToComplex);
            Processor backward = Create(s.width, s.height, FftComplexToReal);
            ASSERT_TRUE(forward && backward);
            const std::vector<double> input = TestPlane(s.width, s.height, half);
            std::vector<double> spectrum(2 * input.size()), output(input.size());
            forward->SetInputReal(input.data(), 0);
            forward->Execute();
            // The layout value must match the one given to SetInputComplex below, or the backward
            // processor would read the spectrum in the wrong order.
            forward->GetOutputComplex(spectrum.data(), half);
            backward->SetInputComplex(spectrum.data(), half);
            backward->Execute();
            backward->GetOutputReal(output.data(), 0);
            for (size_t i = 0; i < input.size(); ++i)
                ASSERT_NEAR(output[i], input[i], 1e-12) << s.width << "x" << s.height << " half " << half;
        }
    }
}

TEST(FftProcessor, ComplexRoundTripOfComplexAndRealInput) {
    for (const Size& s : kSizes) {
        Processor forward = Create(s.width, s.height, FftComplexForward);
        Processor backward = Create(s.width, s.height, FftComplexBackward);
        ASSERT_TRUE(forward && backward);
        const std::vector<double> input = TestPlane(2 * s.width, s.height, 3);  // interleaved complex
        std::vector<double> spectrum(input.size()), output(input.size());
        forward->SetInputComplex(input.data(), 0);
        forward->Execute();
        forward->GetOutputComplex(spectrum.data(), 0);
        backward->SetInputComplex(spectrum.data(), 0);
        backward->Execute();
        backward->GetOutputComplex(output.data(), 0);
        for (size_t i = 0; i < input.size(); ++i) ASSERT_NEAR(output[i], input[i], 1e-12);

        const std::vector<double> real = TestPlane(s.width, s.height, 4);
        std::vector<double> realOut(real.size());
        // The same two processors run again on real data, so a plan must accept new input after
        // Execute.
        forward->SetInputReal(real.data(), 0);
        forward->Execute();
        forward->GetOutputComplex(spectrum.data(), 0);
        backward->SetInputComplex(spectrum.data(), 0);
        backward->Execute();
        backward->GetOutputReal(realOut.data(), 0);
        for (size_t i = 0; i < real.size(); ++i) ASSERT_NEAR(realOut[i], real[i], 1e-12);
    }
}

TEST(FftProcessor, ImpulseAndOnesAndTheUnusedHalfOfTheBuffer) {
    const int w = 6, h = 4, n = w * h;
    std::vector<double> impulse(n, 0.0);
    impulse[0] = 1.0;
    Processor forward = Create(w, h, FftComplexForward);
    forward->SetInputReal(impulse.data(), 0);
    forward->Execute();
    std::vector<double> spectrum(2 * n);
    forward->GetOutputComplex(spectrum.data(), 0);
    // A unit impulse at the origin has the spectrum 1 + 0i at every frequency. Exact ones also
    // show that the forward transform is not scaled: a factor of 1 / n would give 1 / 24 here.
    for (int i = 0; i < n; ++i) {
        EXPECT_DOUBLE_EQ(spectrum[2 * i], 1.0);
        EXPECT_DOUBLE_EQ(spectrum[2 * i + 1], 0.0);
    }
    Processor backward = Create(w, h, FftComplexBackward);
    backward->SetInputComplex(spectrum.data(), 0);
    backward->Execute();
    std::vector<double> back(n);
    backward->GetOutputReal(back.data(), 0);
    // The backward sum of 24 ones is 24 at the origin, so the expected 1.0 shows that the backward
    // side divides by n.
    EXPECT_EQ(back, impulse);

    // The real-to-complex output copied whole: the packed half spectrum, then the untouched rest.
    Processor r2c = Create(w, h, FftRealToComplex);
    r2c->SetInputReal(impulse.data(), 0);
    r2c->Execute();
    std::vector<double> whole(2 * n, -1.0);
    r2c->GetOutputComplex(whole.data(), 0);
    // Four rows of 6 / 2 + 1 = 4 values make 16 complex numbers. They fill doubles 0 to 31;
    // doubles 32 to 47 must read 0 and not the -1 set above, so the copy covers them too.
    const int halfCount = h * (w / 2 + 1);
    for (int i = 0; i < halfCount; ++i) EXPECT_EQ(whole[2 * i], 1.0);
    for (int i = 2 * halfCount; i < 2 * n; ++i) EXPECT_EQ(whole[i], 0.0);
}

TEST(FftProcessor, FactoryRefusesUnknownKindsAndEmptySizes) {
    // Kinds 0 and 5 lie just outside the accepted range 1 to 4.
    EXPECT_EQ(CFFTProcessorFactory::CreateProcessor(8, 8, 0, 1), nullptr);
    EXPECT_EQ(CFFTProcessorFactory::CreateProcessor(8, 8, 5, 1), nullptr);
    EXPECT_EQ(CFFTProcessorFactory::CreateProcessor(0, 8, FftRealToComplex, 1), nullptr);
    EXPECT_EQ(CFFTProcessorFactory::CreateProcessor(8, -1, FftComplexForward, 1), nullptr);
    Processor p = Create(4, 4, FftComplexBackward);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->Kind(), FftComplexBackward);
    EXPECT_EQ(p->GetState(), CFFTProcessor::kPlanned);
    EXPECT_FALSE(p->Init(4, 4, 1, FftComplexBackward));  // planned once only
}

TEST(FftProcessor, ReleaseIsSafeToRepeatAndLeavesAnInertProcessor) {
    Processor p = Create(4, 4, FftComplexToReal);
    p->Release();
    EXPECT_EQ(p->GetState(), CFFTProcessor::kReleased);
    p->Release();
    EXPECT_EQ(p->GetInputBuffer(), nullptr);
    // Holds 16 complex values, enough for a 4 x 4 input. A released processor must ignore the
    // three calls below, so data[0] keeps its 1.
    std::vector<double> data(32, 1.0);
    p->SetInputComplex(data.data(), 1);
    p->Execute();
    p->GetOutputReal(data.data(), 0);
    EXPECT_EQ(data[0], 1.0);
}

TEST(FftProcessor, ResultsDoNotDependOnTheThreadCount) {
    // Large enough to run over the team; odd sizes leave partial row batches and column groups.
    const int w = 301, h = 257;
    const std::vector<double> input = TestPlane(w, h, 9);
    std::vector<std::vector<double>> spectra, planes, complexSpectra;
    for (int threads : {1, 3, 8}) {
        ScopedOmpThreads team(threads);
        Processor forward = Create(w, h, FftRealToComplex, threads);
        Processor backward = Create(w, h, FftComplexToReal, threads);
        forward->SetInputReal(input.data(), 0);
        forward->Execute();
        spectra.emplace_back(2 * input.size());
        forward->GetOutputComplex(spectra.back().data(), 1);
        backward->SetInputComplex(spectra.back().data(), 1);
        backward->Execute();
        planes.emplace_back(input.size());
        backward->GetOutputReal(planes.back().data(), 0);
        Processor complexForward = Create(w, h, FftComplexForward, threads);
        complexForward->SetInputReal(input.data(), 0);
        complexForward->Execute();
        complexSpectra.emplace_back(2 * input.size());
        complexForward->GetOutputComplex(complexSpectra.back().data(), 0);
    }
    // Run 0 is the single-threaded reference. Equality is exact and not within a tolerance, so
    // rounding must not depend on how the work is split.
    for (size_t i = 1; i < spectra.size(); ++i) {
        EXPECT_EQ(spectra[i], spectra[0]) << i;
        EXPECT_EQ(planes[i], planes[0]) << i;
        EXPECT_EQ(complexSpectra[i], complexSpectra[0]) << i;
    }
}

TEST(FftProcessor, ProcessorsPlannedFromManyThreadsAtOnce) {
    std::vector<std::thread> threads;
    // Uses int and not bool, because vector<bool> packs its flags and threads writing neighbouring
    // ones would race.
    std::vector<int> ok(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &ok] {
            for (int round = 0; round < 5; ++round) {
                // Five rounds go through all four kinds: t = 3 gives 4, 1, 2, 3, 4. A null result
                // leaves the flag at 0, and the main thread reports it after the join.
                Processor p = Create(16 + t, 8 + round, 1 + (t + round) % 4, 1 + t % 2);
                if (!p) return;
            }
            ok[t] = 1;
        });
    }
    for (auto& th : threads) th.join();
    for (int v : ok) EXPECT_EQ(v, 1);
}

TEST(FftShift, EvenTwiceRestoresOddTwiceMovesByMinusOne) {
    struct Case {
        int width, height;
    };
    for (const Case c : {Case{4, 6}, Case{5, 3}, Case{4, 3}, Case{1, 1}}) {
        std::vector<double> v(c.width * c.height);
        for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<double>(i);
        std::vector<double> once(v.size()), twice(v.size());
        FftShift(v.data(), once.data(), c.width, c.height, 0);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                EXPECT_EQ(once[((y + c.height / 2) % c.height) * c.width + (x + c.width / 2) % c.width],
                          v[y * c.width + x]);
        twice = once;
        FftShift(twice.data(), twice.data(), c.width, c.height, 1);  // in place; nothing freed
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                // Each shift moves a sample by size / 2, rounded down. Two shifts on width 5 move
                // it 2 + 2 = 4, which is one step back modulo 5; on width 4 the same sum is a full
                // turn.
                const int dx = c.width % 2 ? c.width - 1 : 0, dy = c.height % 2 ? c.height - 1 : 0;
                EXPECT_EQ(twice[((y + dy) % c.height) * c.width + (x + dx) % c.width], v[y * c.width + x]);
            }
        }
    }
}
