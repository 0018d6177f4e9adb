// Fixed experiment on the rectangle filler CTWForwardFilteringSurfaceFitter::FitRectPoisson.
//
// RunMaskedFillTest reads "D20_1354.png" from the working directory into three planes, keeps a
// frame 10 pixels wide as known data (mask 1) and clears the interior of the red plane (mask 0),
// saves the mask as "wMask.png", refills the red plane's interior with FitRectPoisson (the
// filler's preset stages, 15 passes, rectangle columns 9 .. W - 10 and rows 9 .. H - 10; the
// filler itself writes "surfaceFitOut1.png"), prints the seconds of the fill as "%f\n" and saves
// the result as "surfaceFitOut.png" (grey, value x 255). Start-up must have run (the filler takes
// its kernels from the filter bank).
//
// Results: 0; kMaskedFillUnreadable ("Cannot open file ...") when the picture cannot be read;
// kMaskedFillTooSmall (one message) for a picture narrower or lower than 21 pixels, whose frame
// would leave no rectangle to fill; kMaskedFillFailed when memory is short, the fill or a save
// fails (each prints one message).
#pragma once

class CTWForwardFilteringSurfaceFitterTester {
public:
    virtual ~CTWForwardFilteringSurfaceFitterTester() = default;

    enum MaskedFillResult {
        kMaskedFillOk = 0,
        kMaskedFillUnreadable = -1,
        kMaskedFillTooSmall = -2,
        kMaskedFillFailed = -3,
    };

    static constexpr int kFrame = 10;
    static constexpr int kMinimumSize = 2 * kFrame + 1;

    static int RunMaskedFillTest();
};
