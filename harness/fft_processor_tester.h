// Fixed experiments on the two-dimensional FFT layer.
//
// RunFftShiftTest shifts the 5 x 3 array 1 .. 15 in place with FftShift and compares it exactly
// with the integer-half shift (rows 14 15 11 12 13 / 4 5 1 2 3 / 9 10 6 7 8): 0 when all fifteen
// values match, kFftShiftMismatch otherwise. Nothing is printed.
//
// RunSmallRealTransformTest runs one real-to-complex transform of a 5 x 3 array holding 10000 at
// (0, 0), 100 at (0, 1), 1000 at (2, 1) and 1 at (3, 1) through a processor of the factory;
// ComputeSmallRealTransform does the same and hands out the 15 complex values copied from the
// processor (the half layout, 3 rows of 3 values, then zeros).
//
// RunTransformTimingTest reads "D20_1354.png" from the working directory, resamples it to
// 640 x 480 (bilinear), puts its red plane into a 640 x 480 real-to-complex processor and runs
// the transform 10000 times, printing "%f\n" with the seconds since the start after executions
// 1, 1001, ..., 9001 and once more after the last.
//
// Results of the last two: 0; kFftTestUnreadable ("Cannot open file ...") when the picture cannot
// be read; kFftTestFailed (one message) when the picture cannot be resampled or a processor or
// memory cannot be had.
#pragma once

class CFFTProcessorTester {
public:
    virtual ~CFFTProcessorTester() = default;

    enum FftTestResult {
        kFftTestOk = 0,
        kFftShiftMismatch = -1,
        kFftTestUnreadable = -2,
        kFftTestFailed = -3,
    };

    static constexpr int kTimingWidth = 640;
    static constexpr int kTimingHeight = 480;
    static constexpr int kTimingExecutions = 10000;
    static constexpr int kTimingReportEvery = 1000;

    static int RunFftShiftTest();
    static int RunSmallRealTransformTest();
    static int RunTransformTimingTest();

    static int ComputeSmallRealTransform(double spectrum[30]);
};
