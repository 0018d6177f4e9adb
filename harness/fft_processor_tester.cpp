/*
 * Exercises the FFT layer with an exact check of the shift, a small fixed real-to-complex
 * transform and a long timing run. Both transform experiments get their processor from
 * CreateRealToComplex and then follow the same order: set the input, execute, copy the output. A
 * processor that cannot be created is reported once there, and the callers just return the failure
 * code.
 */
#include "harness/fft_processor_tester.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "foundation/fft_processor.h"
#include "foundation/fft_shift.h"
#include "foundation/malloc_array.h"
#include "harness/kit_picture_planes.h"
#include "platform/console/elapsed_timer.h"
#include "platform/imaging/kit_resample.h"

namespace {

constexpr const char kTimingInputName[] = "D20_1354.png";

// Both sizes are odd on purpose of the check: shifting 5 columns by 2 differs from shifting them
// by 3, so a shift in the wrong direction is caught, while with even sizes the two would coincide.
constexpr int kSmallWidth = 5;
constexpr int kSmallHeight = 3;
constexpr int kSmallCount = kSmallWidth * kSmallHeight;

// 1 .. 15 after the integer-half shift of a 5 x 3 array: element (x, y) moved to
// ((x + 2) mod 5, (y + 1) mod 3).
const double kShifted[kSmallCount] = {14, 15, 11, 12, 13, 4, 5, 1, 2, 3, 9, 10, 6, 7, 8};

std::unique_ptr<CFFTProcessor> CreateRealToComplex(int width, int height) {
    std::unique_ptr<CFFTProcessor> processor(CFFTProcessorFactory::CreateProcessor(width, height, FftRealToComplex, 1));
    if (!processor) std::printf("Cannot create a %d x %d real-to-complex FFT processor.\n", width, height);
    return processor;
}

}  // namespace

int CFFTProcessorTester::RunFftShiftTest() {
    double values[kSmallCount];
    // Small whole numbers are exact in a double and the shift only moves them, so the comparison
    // below needs no tolerance.
    for (int i = 0; i < kSmallCount; ++i) values[i] = i + 1;
    FftShift(values, values, kSmallWidth, kSmallHeight, 0);
    for (int i = 0; i < kSmallCount; ++i)
        if (values[i] != kShifted[i]) return kFftShiftMismatch;
    return kFftTestOk;
}

int CFFTProcessorTester::ComputeSmallRealTransform(double spectrum[30]) {
    double input[kSmallCount] = {};
    // The index is y * 5 + x, so 5 is (0, 1), 7 is (2, 1) and 8 is (3, 1).
    input[0] = 10000.0;
    input[5] = 100.0;
    input[7] = 1000.0;
    input[8] = 1.0;
    std::unique_ptr<CFFTProcessor> processor = CreateRealToComplex(kSmallWidth, kSmallHeight);
    if (!processor) return kFftTestFailed;
    processor->SetInputReal(input, 0);
    processor->Execute();
    processor->GetOutputComplex(spectrum, 0);
    return kFftTestOk;
}

int CFFTProcessorTester::RunSmallRealTransformTest() {
    // Two doubles for each of the 15 values. They are dropped on return; a caller who wants to
    // inspect them uses ComputeSmallRealTransform directly.
    double spectrum[2 * kSmallCount];
    return ComputeSmallRealTransform(spectrum);
}

int CFFTProcessorTester::RunTransformTimingTest() {
    imaging::Picture picture;
    if (!LoadKitPicture(kTimingInputName, &picture)) return kFftTestUnreadable;
    if (!imaging::ResamplePicture(&picture, kTimingWidth, kTimingHeight, imaging::kResampleBilinear)) {
        std::printf("Cannot resample %s to %d x %d.\n", kTimingInputName, kTimingWidth, kTimingHeight);
        return kFftTestFailed;
    }
    std::unique_ptr<CFFTProcessor> processor = CreateRealToComplex(kTimingWidth, kTimingHeight);
    if (!processor) return kFftTestFailed;

    // The plane and the spectrum take the processor's size; the picture's pixels outside it (none
    // after the resampling) would read as black.
    const int width = processor->Width(), height = processor->Height();
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    MallocArray<double> plane = AllocateMallocArray<double>(count);
    MallocArray<double> spectrum = AllocateMallocArray<double>(2 * count);
    if (!plane || !spectrum) {
        std::printf("Not enough memory for a %d x %d transform.\n", width, height);
        return kFftTestFailed;
    }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) plane[static_cast<size_t>(y) * width + x] = picture.GetPixel(x, y).red / 255.0;
    // The input is set once, outside the timed loop, so the times cover the executions and the few
    // progress prints.
    processor->SetInputReal(plane.get(), 0);

    console::ElapsedTimer timer;
    for (int i = 0; i < kTimingExecutions; ++i) {
        processor->Execute();
        // True for i = 0, 1000, ..., 9000, which gives ten lines. The timer is not restarted, so
        // each figure is a running total and not the time of the last thousand.
        if (i % kTimingReportEvery == 0) std::printf("%f\n", timer.Seconds());
    }
    std::printf("%f\n", timer.Seconds());
    processor->GetOutputComplex(spectrum.get(), 0);
    return kFftTestOk;
}
