// Shared fixtures of the frequency-domain engine tests: a textured plane, a motion kernel, the
// circular blur the engines model, deterministic noise and PSNR.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/fft_processor.h"
#include "foundation/fft_shift.h"
#include "foundation/image_differences.h"
#include "foundation/kernel_convolution.h"
#include "foundation/kernel_generation.h"
#include "tests/support/test_images.h"

namespace fdtest {

// A diagonal motion blur of kw x kh samples, unit sum.
inline std::vector<double> MotionKernel(int kw, int kh) {
    std::vector<double> k(static_cast<size_t>(kw) * kh, 0.0);
    // Each column gets one sample and integer division picks its row: for 5 x 3 the columns land
    // in rows 0, 0, 1, 1, 2 and each sample ends up as 1/5. The divisor falls back to 1 for a
    // one-column kernel, which would otherwise divide by zero.
    for (int i = 0; i < kw; ++i) k[static_cast<size_t>(i * (kh - 1) / (kw - 1 > 0 ? kw - 1 : 1)) * kw + i] = 1.0;
    double sum = 0.0;
    for (double v : k) sum += v;
    for (double& v : k) v /= sum;
    return k;
}

inline std::vector<double> Blur(const std::vector<double>& plane, int w, int h, const std::vector<double>& k, int kw,
                                int kh) {
    std::vector<double> out(plane.size());
    ConvolveFft(plane.data(), w, h, k.data(), kw, kh, out.data());
    return out;
}

// Uniform noise in [-amplitude, amplitude] from a fixed linear congruential stream.
inline void AddNoise(std::vector<double>& plane, double amplitude, std::uint64_t seed = 12345) {
    for (double& v : plane) {
        // The product wraps modulo 2^64, which is well defined for unsigned integers. The seed is
        // passed by value, so two calls with the default seed add the same noise.
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        // The shift leaves 53 bits, which a double holds exactly, and the divisor is 2^53, so u
        // lies in [0, 1).
        const double u = static_cast<double>(seed >> 11) / 9007199254740992.0;
        v += amplitude * (2.0 * u - 1.0);
    }
}

inline std::vector<double> Copy(const double* p, size_t n) { return std::vector<double>(p, p + n); }

using Complex = std::complex<double>;
// wx = step(pixel index, gradient, observed-gradient component 0 for x / 1 for y, beta)
using StepFunction = std::function<double(size_t, double, int, double)>;

// The algorithm written out literally with full complex spectra: FFT(wx) conj(Dx) + FFT(wy)
// conj(Dy), the closed-form update and the stop test on the direct loop norms.
struct Reference {
    int w, h;
    std::unique_ptr<CFFTProcessor> forward, backward;

    Reference(int width, int height)
        : w(width), h(height), forward(CFFTProcessorFactory::CreateProcessor(width, height, FftComplexForward, 1)),
          backward(CFFTProcessorFactory::CreateProcessor(width, height, FftComplexBackward, 1)) {}

    std::vector<Complex> Fft(const double* plane) {
        forward->SetInputReal(plane, 0);
        forward->Execute();
        std::vector<Complex> out(static_cast<size_t>(w) * h);
        forward->GetOutputComplex(reinterpret_cast<double*>(out.data()), 0);
        return out;
    }
    // Takes over the buffer it is given: the shift works in place and the buffer is freed before
    // the return, so it has to come from malloc and must not be used afterwards.
    std::vector<Complex> Placed(double* padded) {
        FftShift(padded, padded, w, h, 0);
        std::vector<Complex> s = Fft(padded);
        std::free(padded);
        return s;
    }

    std::vector<double> Run(const std::vector<double>& y, const std::vector<double>& k, int kw, int kh, double weight,
                            int iterations, double beta0, double factor, double tolerance, const StepFunction& step,
                            const std::vector<double>* weights = nullptr) {
        const size_t n = static_cast<size_t>(w) * h;
        std::vector<Complex> dx = Placed(BuildPaddedDiffKernelX(w, h));
        std::vector<Complex> dy = Placed(BuildPaddedDiffKernelY(w, h));
        std::vector<Complex> K = Placed(PadCentered(k.data(), kw, kh, w, h, 0));
        std::vector<Complex> Y = Fft(y.data());
        const double lambda = 0.05 / std::max(weight, 1e-12);
        // Weight 0.01 gives lambda 5 and betaMax 500, so beta0 1 and factor 2 make nine stages, 1
        // to 256. A weight of 1e-12 or less gives lambda 5e10, and the cap of 2^20 ends the
        // continuation.
        const double betaMax = std::min(100.0 * lambda, 1048576.0);
        std::vector<double> x = y, prev(n), gx(n), gy(n);
        for (double beta = beta0; beta <= betaMax; beta *= factor) {
            const double r = beta / lambda;
            // The test is loose in early stages and tightens to about the plain tolerance near
            // betaMax. With tolerance 0 the threshold is 0, which a ratio of norms is never below,
            // so each pass of the budget runs.
            const double threshold = (betaMax / beta) * (betaMax / beta) * tolerance;
            for (int pass = 0; pass < iterations / 2; ++pass) {
                ComputeForwardDiffX(x.data(), gx.data(), w, h);
                ComputeForwardDiffY(x.data(), gy.data(), w, h);
                for (size_t i = 0; i < n; ++i) {
                    gx[i] = step(i, gx[i], 0, beta);
                    gy[i] = step(i, gy[i], 1, beta);
                }
                // The inverse transform below overwrites x, and the stop test needs the plane from
                // before this pass.
                prev = x;
                std::vector<Complex> fx = Fft(gx.data()), fy = Fft(gy.data());
                std::vector<Complex> s(n);
                for (size_t i = 0; i < n; ++i) {
                    const double fw = weights ? (*weights)[i] : 1.0;
                    const Complex numerator = fx[i] * std::conj(dx[i]) + fy[i] * std::conj(dy[i]);
                    // The optional weight scales the data term per frequency, here and in the
                    // numerator alike. Where both difference spectra vanish, as at frequency zero,
                    // only the kernel term keeps the denominator above zero.
                    const double den = r * (std::norm(dx[i]) + std::norm(dy[i])) + fw * std::norm(K[i]);
                    s[i] = (r * numerator + fw * std::conj(K[i]) * Y[i]) / den;
                }
                backward->SetInputComplex(reinterpret_cast<double*>(s.data()), 0);
                backward->Execute();
                backward->GetOutputReal(x.data(), 0);
                if (ComputeL2Distance(x.data(), prev.data(), n) / ComputeL2Norm(x.data(), n) < threshold) break;
            }
        }
        return x;
    }
};

}  // namespace fdtest
