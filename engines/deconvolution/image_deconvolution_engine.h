// Non-blind deconvolution of one plane by a spatially invariant kernel in the Fourier domain:
// total-variation deconvolution by half-quadratic splitting with a continuation of the penalty
// weight beta, every image update solved in closed form with circular boundaries.
//
// Calling order: construct, Initialize (sizes, processors, defaults, difference spectra),
// SetKernel, then SetInput / Deconvolve / GetResult for each plane (a plane given to Initialize
// stands for the first SetInput; SetInput may come before SetKernel). The engine keeps the
// caller's plane pointer: the plane must stay alive and unchanged until Deconvolve returns.
//
// Spectra are kept in the half layout of real-input transforms (height rows of width/2 + 1
// values); a kernel is placed with PadCentered and then FftShift, so for even sizes its sample
// (kernelWidth/2, kernelHeight/2) lands at the origin. Each inner iteration costs one forward
// and one backward real transform, run as fixed row batches and column groups over the OpenMP
// team (RowColumnRealFft) with the element-wise work fused into them: the shrinkage and the
// divergence into the forward row pass, the spectrum division (with the inverse transform's
// normalisation) between the two column transforms of each group, the stop measure into the
// backward row pass. One parallel region runs a whole Deconvolve; results are bit-identical at
// any thread count. Nothing is allocated inside the iterations (the work planes are allocated
// on the first Deconvolve and kept).
//
// The six hooks from SetSmoothRegionMap to SetHighOrderMode accept their arguments and do
// nothing here; the prior and video variants fill them in.
//
// Results: 0 success; -1 engine not initialised, no plane, no kernel, or a null or empty
// argument; -2 a kernel larger than the plane, or continuation parameters that never end
// (beta0 not positive, betaFactor not above 1); -3 no memory or no FFT plan.
#pragma once

#include <cstddef>

#include "engines/deconvolution/deconv_engine.h"
#include "foundation/complex_spectrum.h"
#include "foundation/continuation_schedule.h"
#include "foundation/fft_processor.h"
#include "platform/fft/row_column_real_fft.h"

class CImageDeconvolutionEngine : public CIVirDeconvEngine {
public:
    CImageDeconvolutionEngine();
    ~CImageDeconvolutionEngine() override;
    CImageDeconvolutionEngine(const CImageDeconvolutionEngine&) = delete;
    CImageDeconvolutionEngine& operator=(const CImageDeconvolutionEngine&) = delete;

    // Stores the plane pointer (or null), sizes and flag, allocates the result plane and the
    // processors, applies the virtual SetDefaultParameters and transforms the difference
    // operators. Once per engine: -1 for a second call or a size below 2.
    int Initialize(const double* observed, int width, int height, int flag);
    // Keeps a copy of the kernel (used as given: callers normalise it) and computes its
    // spectra and the data term of the current plane. A kernel larger than the plane is
    // refused (-2) and leaves the engine without a kernel.
    int SetKernel(const double* kernel, int kernelWidth, int kernelHeight);

    // The plane to deconvolve next; null clears it.
    int SetInput(const double* plane) override;
    // Writes the deconvolution to output; a weight of at most 1e-12 counts as 1e-12.
    int Deconvolve(double weight) override;
    double* GetResult() override;
    // out = the circular blur of in by the kept kernel (the engine's model).
    int Reconvolve(const double* in, double* out) override;

    // Deconvolves at weight (the base result) and at weight * 2^k for the layers k = 1 ...
    // n - 1 whose weight wk is not within 1e-10 of 0 (n = layerCount, -1 meaning 6), then
    // removes sum wk * (bilateral-filtered difference layer - 0.5) from the base result. With
    // keepLayers 1 the four pointers receive new malloc'd copies (base, the n - 1 results, the
    // difference layers and the filtered layers; skipped layers are zeros).
    virtual int DeconvolveWithRingingLayers(double weight, int unused1, int unused2, int layerCount,
                                            const double* layerWeights, int keepLayers, double** ringingLayers,
                                            double** differenceLayers, double** baseResult, double** otherResults);

    virtual int SetSmoothRegionMap(const double* map, double localWeight);
    virtual int ComputeSmoothRegionMap(double localWeight, int windowWidth, int windowHeight, double varianceThreshold,
                                       int structuringSize);
    virtual int SetLocalPriorParameters(double localWeight, int windowWidth, int windowHeight, double varianceThreshold,
                                        int structuringSize);
    virtual int SetNaturalPriorParameters(double a, double threshold, double slope);
    // Full-layout spectrum of the last result where a variant keeps one; null here.
    virtual ComplexSpectrum* GetResultSpectrum();
    virtual int SetHighOrderMode(int mode);
    // iterations 50, tolerance 0.0005, betaMaxCap 2^20, beta0 1, betaFactor 2.
    virtual int SetDefaultParameters();

    // Beta stages and inner iterations of the last Deconvolve.
    int StagesRun() const { return stagesRun_; }
    long InnerIterationsRun() const { return innerIterationsRun_; }

    // Fields, public as callers read the result and tune the continuation directly.
    CFFTProcessor* forwardFft;   // real-to-complex, width x height
    CFFTProcessor* backwardFft;  // complex-to-real, divides by width * height
    const double* observed;      // borrowed
    double* output;              // width * height, owned
    int width;
    int height;
    int flag;  // stored only
    double tolerance;
    int iterations;  // each beta runs at most iterations / 2 inner iterations
    double betaMax;  // rewritten by every Deconvolve
    double betaMaxCap;
    double beta0;
    double betaFactor;
    // Half-layout spectra: conj(FFT(Dx)), conj(FFT(Dy)), conj(K) * FFT(observed), conj(K),
    // FFT(observed); per-frequency |K|^2 and |FFT(Dx)|^2 + |FFT(Dy)|^2.
    ComplexSpectrum* gradXSpectrumConj;
    ComplexSpectrum* gradYSpectrumConj;
    ComplexSpectrum* dataTerm;
    ComplexSpectrum* kernelSpectrumConj;
    ComplexSpectrum* observedSpectrum;
    double* kernelPower;
    double* gradientPower;
    double* kernel;  // unpadded copy
    int kernelWidth;
    int kernelHeight;

protected:
    // One term of the adjoint of a circular difference operator: out(x, y) += coefficient *
    // w((x + dx) mod width, (y + dy) mod height).
    struct AdjointTap {
        int dx;
        int dy;
        double coefficient;
    };

    void PrecomputeGradientSpectra();

    std::size_t PlaneCount() const { return static_cast<std::size_t>(width) * static_cast<std::size_t>(height); }
    std::size_t HalfCount() const { return static_cast<std::size_t>(height) * static_cast<std::size_t>(width / 2 + 1); }
    bool Ready() const { return forwardFft && backwardFft && output; }
    // Incremented by every change of kernel or plane, so that derived caches can follow.
    unsigned long DataVersion() const { return dataVersion_; }

    // Turns the gradients of one row (pixels first ... first + n - 1) into the auxiliary
    // variables wx, wy, in place: the soft shrinkage by 1/beta here. Called from several threads
    // at once on distinct rows: it only reads the engine's state.
    virtual void ShrinkGradientRow(std::size_t first, int n, double beta, double* gx, double* gy);

    // The whole continuation with the given data term and kernel power (half layout). When
    // solution is not null it receives the half-layout solution spectrum of the last inner
    // iteration, and *solved tells whether any inner iteration ran.
    int RunDeconvolution(double weight, const ComplexSpectrum* data, const double* power, ComplexSpectrum* solution,
                         bool* solved);

    // Real-input spectrum of a width x height plane into spectrum (half layout).
    void TransformPlane(const double* plane, ComplexSpectrum* spectrum);

private:
    // Work buffers for a team of the given size; false when memory or plans cannot be had.
    bool AllocateWorkBuffers(int team);
    void FreeWorkBuffers();
    void UpdateDataTerm();
    // Nonzero samples of a placed difference operator, as taps of its adjoint.
    void CollectAdjointTaps(const double* placed, AdjointTap* taps, int* count);
    // Auxiliary variables of row y of the estimate x into rowX, rowY.
    void ShrunkGradientRow(const double* x, int y, double beta, double* rowX, double* rowY);

    // The passes of one Deconvolve; each is a worksharing loop of the team's parallel region.
    // The data term, the kernel power and (when not null) the gradient power from the half
    // layout into column-group order (column c of group g at g * kColumnGroup * height + c *
    // height).
    void GatherColumnGroups(const ComplexSpectrum* data, const double* power, const double* gradient);
    // Dx^T wx + Dy^T wy of the shrunk gradients of x, row block by row block in the thread's
    // scratch, transformed along the rows into the spectrum.
    void TransformDivergence(const double* x, double beta, double* scratch);
    // Per column group: the column transform, S = (r * numerator + data) * scale with scale = 1 /
    // ((r * gradientPower + power) * width * height), formed on the first two passes of a stage
    // and kept from the second for the others (a copy of S, unnormalised, into solution when not
    // null), the inverse column transform.
    void SolveColumns(double r, unsigned pass, ComplexSpectrum* solution, double* scratch);
    // The inverse row transforms (through the thread's scratch) into target, which may be x,
    // and |target - x| / |target| from partial sums of fixed row blocks added in block order.
    double InvertRowsAndMeasure(const double* x, double* target, double* scratch);

    int RowBlocks() const;

    AdjointTap tapsX_[4];
    AdjointTap tapsY_[4];
    int tapCountX_;
    int tapCountY_;
    bool kernelSet_;
    unsigned long dataVersion_;
    int stagesRun_;
    long innerIterationsRun_;
    // Work buffers of Deconvolve, kept between calls: the transforms and the half spectrum they
    // work on, a second estimate plane (made when the observed plane is the output), the data
    // term, the stage factors, the kernel power and the gradient power in column-group order,
    // one scratch slot per thread (a row block of the divergence with four rows of auxiliary
    // variables, or a column buffer) and the partial sums of the stop measure per row block.
    RowColumnRealFft transform_;
    ComplexSpectrum* spectrum_;
    double* alternate_;
    ComplexSpectrum* groupedData_;
    double* groupedScale_;
    double* groupedPower_;
    double* groupedGradientPower_;
    bool gradientGathered_;
    double* scratch_;
    int scratchSlots_;
    std::size_t slotDoubles_;
    ChangeMeasure* blockChange_;
};
