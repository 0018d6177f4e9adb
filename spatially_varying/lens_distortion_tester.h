// The lens-distortion experiment: deconvolves the fixed picture "lens/lensTest.png" (working
// directory) through the lens model's sparse blur matrix for the strengths 0.05 i + 0.2,
// i = 1 .. 30, saving each result as the colour picture "lens/lensTest_%03d.png" with i.
//
// Results: 0; kSweepUnreadable ("Cannot open file ...") when the picture cannot be read;
// kSweepFailed when memory is short, a deconvolution or a save fails (one message each).
#pragma once

class CLensDistortionTester {
public:
    virtual ~CLensDistortionTester() = default;

    enum SweepResult {
        kSweepOk = 0,
        kSweepUnreadable = -1,
        kSweepFailed = -2,
    };

    static constexpr const char* kInputName = "lens/lensTest.png";
    static constexpr const char* kOutputPattern = "lens/lensTest_%03d.png";
    static constexpr int kSweepSteps = 30;

    static int RunStrengthSweep();
};
