// Fixed experiments on the smooth edge padding of CMyDeconvEdgePadder, over the red plane of
// pictures in the working directory; every result is saved as a grey picture (value x 255).
//
// RunPaddedDeconvolutionTest blurs the red plane of "D20_1406.png" (W x H) with the filter
// bank's 17 x 17 Gaussian (entry 23, correlation, edges clamped) and saves it as
// "deconvBlur.png"; it pads the blurred plane smoothly by 70 pixels on every side (20 known rows
// and columns per edge) and deconvolves by the same Gaussian at weight 0.00002 twice: the plane
// as it is ("deconv0.png") and the padded plane, of which the W x H centre is kept
// ("deconv1.png"). The two show how the padding removes the ringing that the periodic
// deconvolution makes at the borders.
//
// RunPoissonPaddingTest pads the red plane of "D20_1354.png" by 70 pixels on every side with
// the Poisson filler (10 known rows and columns per edge, the fillers' preset stages) and saves
// the padded plane, (W + 140) x (H + 140), as "paddedImage.png"; the filler leaves its own
// "surfaceFitOut1.png".
//
// Both read the filter bank: start-up must have run. Results: 0; kEdgePadUnreadable ("Cannot open
// file ...") when the picture cannot be read; kEdgePadFailed when the filter bank is not built,
// memory is short, or the blur, the padding, a deconvolution or a save fails (one message each;
// a picture narrower or lower than the known rows and columns is refused by the padder).
#pragma once

class CMyDeconvEdgePadderTester {
public:
    virtual ~CMyDeconvEdgePadderTester() = default;

    enum EdgePadResult {
        kEdgePadOk = 0,
        kEdgePadUnreadable = -1,
        kEdgePadFailed = -2,
    };

    static constexpr int kPad = 70;
    static constexpr int kGaussianEntry = 23;
    static constexpr double kDeconvolutionWeight = 0.00002;

    static int RunPaddedDeconvolutionTest();
    static int RunPoissonPaddingTest();
};
