#include "engines/deconvolution/pellwick_routine.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "foundation/malloc_array.h"
#include "foundation/my_bilateral_filtering.h"
#include "foundation/my_simple_image_io.h"
#include "foundation/spectrum_arithmetic.h"

namespace {

const double kFirstGain = 2.0;
const double kFilterSigmaSpatial = 3.0;
const double kFilterSigmaRange = 0.2;

// Hands the engine the caller's observed plane back when the routine ends, whichever way: the
// planes it deconvolves in the correction passes are work images freed on return.
class EngineInputRestorer {
public:
    EngineInputRestorer(CIVirDeconvEngine* engine, const double* plane) : engine_(engine), plane_(plane) {}
    ~EngineInputRestorer() {
        if (armed_) engine_->SetInput(plane_);
    }
    EngineInputRestorer(const EngineInputRestorer&) = delete;
    EngineInputRestorer& operator=(const EngineInputRestorer&) = delete;
    void Arm() { armed_ = true; }

private:
    CIVirDeconvEngine* engine_;
    const double* plane_;
    bool armed_ = false;
};

// Deconvolves every channel of input at weight into output, printing one line per channel.
int DeconvolveChannels(CIVirDeconvEngine* engine, const double* input, double* output, size_t plane, int channels,
                       double weight) {
    for (int c = 0; c < channels; ++c) {
        std::printf("Deconving Channel %d...\n", c + 1);
        if (engine->SetInput(input + c * plane) < 0 || engine->Deconvolve(weight) < 0) {
            std::printf("The engine failed to deconvolve channel %d.\n", c + 1);
            return kPellwickStepFailed;
        }
        const double* result = engine->GetResult();
        if (!result) {
            std::printf("The engine gave no result for channel %d.\n", c + 1);
            return kPellwickStepFailed;
        }
        std::memcpy(output + c * plane, result, sizeof(double) * plane);
    }
    return kPellwickOk;
}

// Diagnostic picture; a failed save prints its own message and does not stop the routine.
void SaveDiagnostic(const double* image, int width, int height, int channels, const char* name) {
    CMySimpleImageIO::SaveImagePlanesA(image, width, height, channels, name);
}

}  // namespace

CPellwickRoutine::~CPellwickRoutine() = default;

int CPellwickRoutine::Run(const double* observed, int width, int height, int channels, CIVirDeconvEngine* engine,
                          double* output, double weight, int iterations, double factor) {
    if (!observed || !engine || !output) return kPellwickNullArgument;
    if (width < 1 || height < 1 || channels < 1 || static_cast<int64_t>(width) * height * channels > INT_MAX) {
        std::printf("Cannot run the Pellwick routine on a %d x %d x %d image.\n", width, height, channels);
        return kPellwickBadSize;
    }
    const size_t plane = static_cast<size_t>(width) * height;
    const size_t total = plane * channels;

    std::printf("Entering Pellwick Routine...\n");
    double w = weight * std::pow(factor, iterations - 1);
    std::memset(output, 0, sizeof(double) * total);
    MallocArray<double> reblurred = AllocateMallocArray<double>(total);
    MallocArray<double> residual = AllocateMallocArray<double>(total);
    MallocArray<double> filtered = AllocateMallocArray<double>(total);
    MallocArray<double> corrected = AllocateMallocArray<double>(total);
    MallocArray<double> guide = AllocateMallocArray<double>(total);
    if (!reblurred || !residual || !filtered || !corrected || !guide) {
        std::printf("Not enough memory for the work images of the Pellwick routine.\n");
        return kPellwickNoMemory;
    }
    EngineInputRestorer restorer(engine, observed + (channels - 1) * plane);

    if (const int status = DeconvolveChannels(engine, observed, output, plane, channels, w)) return status;
    SaveDiagnostic(output, width, height, channels, "mid.png");

    double gain = kFirstGain;
    for (int j = 0; j < iterations; ++j) {
        for (int c = 0; c < channels; ++c) {
            if (engine->Reconvolve(output + c * plane, reblurred.get() + c * plane) < 0) {
                std::printf("The engine failed to re-blur channel %d.\n", c + 1);
                return kPellwickStepFailed;
            }
        }
        SaveDiagnostic(reblurred.get(), width, height, channels, "midReconv.png");

        // corrected holds the shifted residual, the filter's input, until the correction is known.
        SubtractVectors(observed, reblurred.get(), residual.get(), static_cast<int>(total));
        for (size_t i = 0; i < total; ++i) {
            corrected[i] = residual[i] * 0.5 + 0.5;
            guide[i] = reblurred[i] * 0.5 + 0.5;
        }
        for (int c = 0; c < channels; ++c) {
            BilateralFilterParams params{};
            params.input = corrected.get() + c * plane;
            params.guide = guide.get() + c * plane;
            params.output = filtered.get() + c * plane;
            params.width = width;
            params.height = height;
            params.unitScale = 1.0;
            params.sigmaSpatial = kFilterSigmaSpatial;
            params.sigmaRange = kFilterSigmaRange;
            if (CMyBilateralFiltering::FilterCrossFast(&params) < 0) {
                std::printf("Cannot filter the residual of channel %d.\n", c + 1);
                return kPellwickStepFailed;
            }
        }
        const double sign = j % 2 == 0 ? 1.0 : -1.0;
        for (size_t i = 0; i < total; ++i) {
            residual[i] -= sign * gain * (filtered[i] - 0.5);
            corrected[i] = observed[i] - residual[i];
        }

        restorer.Arm();  // the engine is about to hold a work image
        if (const int status = DeconvolveChannels(engine, corrected.get(), output, plane, channels, w)) return status;
        SaveDiagnostic(output, width, height, channels, "mid.png");
        std::printf("Iteration - %d finished.\n", j);
        w /= factor;
        gain *= 0.5;
    }
    return kPellwickOk;
}
