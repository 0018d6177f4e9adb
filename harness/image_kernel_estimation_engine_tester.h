// Fixed experiments on blur-kernel estimation, over pictures in the working directory.
//
// RunPatchKernelEstimationTest blurs the red plane of "D20_1354.png" with the filter bank's
// 17 x 17 Gaussian (entry 23, correlation, edges clamped), estimates a 17 x 17 kernel back from
// the blurred and the sharp plane with the patch estimator (prior weight 0.02), deconvolves the
// blurred plane by the estimate at weight 0.00002 and saves the result as the grey "test1.png"
// (value x 255). The estimator fits only pixels 77 or more from every border, so the picture
// must be wider and higher than 154 pixels.
//
// RunAgentKernelEstimationTest estimates a 15 x 15 kernel between the blurred "blur8bit.png" and
// the sharp "clear.png" through CKernelEstimationAgent::EstimateKernel (weight 0.8, prior weight
// 0.02, from a kernel of zeros) and saves it, stretched from its smallest (black) to its largest
// value (white), as "kernelEstimationOut.png". The estimator fits only pixels 30 or more from
// every border.
//
// Both read the filter bank: start-up must have run. Results: 0; kEstimationUnreadable ("Cannot
// open file ...") when a picture cannot be read; kEstimationMismatch when the two pictures differ
// in size or channel count; kEstimationFailed when the filter bank is not built, memory is short,
// or the blur, the estimate, the deconvolution or a save fails (one message each).
#pragma once

class CImageKernelEstimationEngineTester {
public:
    virtual ~CImageKernelEstimationEngineTester() = default;

    enum EstimationTestResult {
        kEstimationOk = 0,
        kEstimationUnreadable = -1,
        kEstimationMismatch = -2,
        kEstimationFailed = -3,
    };

    static constexpr int kGaussianEntry = 23;
    static constexpr int kAgentKernelSize = 15;

    static int RunPatchKernelEstimationTest();
    static int RunAgentKernelEstimationTest();
};
