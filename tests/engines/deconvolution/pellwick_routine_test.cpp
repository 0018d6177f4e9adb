/*
 * Checks CPellwickRoutine::Run from the outside: the weight passed to each deconvolution, the
 * planes it builds between passes, the text it prints, the images it leaves in the working
 * directory and its return codes. The first four tests hand it a RecordingEngine, whose copying
 * deconvolution makes the routine's intermediate planes visible; the last one runs two real
 * engines through the same CIVirDeconvEngine interface. An engine keeps a raw pointer to its input
 * after Run returns, so several tests also check where that pointer ends up. Each call runs inside
 * a ScopedWorkingDirectory, because Run writes files.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "engines/deconvolution/image_deconvolution_engine.h"
#include "engines/deconvolution/pellwick_routine.h"
#include "engines/deconvolution/sparse_matrix_deconvolution_engine.h"
#include "foundation/my_bilateral_filtering.h"
#include "tests/engines/deconvolution/frequency_domain_test_support.h"
#include "tests/support/test_images.h"
#include "tests/support/working_directory.h"

namespace {

// Deconvolves by copying its input and re-blurs by 0.9 x the plane; records every weight, every
// plane pointer it is given and every plane it deconvolves. failAt > 0 makes that Deconvolve
// call (counted from 1) fail.
class RecordingEngine : public CIVirDeconvEngine {
public:
    explicit RecordingEngine(size_t plane) : plane_(plane), result_(plane) {}
    int SetInput(const double* plane) override {
        inputs.push_back(plane);
        current_ = plane;
        return 0;
    }
    // The weight is stored before the failure check, so weights.size() is the number of this call
    // even when it fails, while deconvolved grows on success alone. The input is copied because
    // current_ may point at a work image that is gone by the time a test looks.
    int Deconvolve(double weight) override {
        weights.push_back(weight);
        if (static_cast<int>(weights.size()) == failAt) return -1;
        deconvolved.emplace_back(current_, current_ + plane_);
        result_ = deconvolved.back();
        return 0;
    }
    double* GetResult() override { return result_.data(); }
    int Reconvolve(const double* in, double* out) override {
        for (size_t i = 0; i < plane_; ++i) out[i] = 0.9 * in[i];
        return 0;
    }

    std::vector<double> weights;
    std::vector<const double*> inputs;
    std::vector<std::vector<double>> deconvolved;
    int failAt = 0;

private:
    size_t plane_;
    const double* current_ = nullptr;
    std::vector<double> result_;
};

const int kW = 8, kH = 6, kChannels = 3;
const size_t kPlane = static_cast<size_t>(kW) * kH;

// Sorted, because directory_iterator promises no order; a whole listing can then be compared at
// once.
std::vector<std::string> FilesIn(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(PellwickRoutine, WeightScheduleFilesAndTheEngineInputLeftBehind) {
    // The first pass runs at weight x factor^(iterations - 1), and correction pass k, from 0, at
    // weight x factor^(iterations - 1 - k). So 0.01 with 3 iterations and factor 2 gives 0.04
    // twice, then 0.02 and 0.01, ending at the requested weight. With no iterations the exponent
    // is -1 and the single pass runs at 0.005.
    const struct {
        double weight;
        int iterations;
        double factor;
        std::vector<double> passWeights;
    } cases[] = {
        {0.01, 3, 2.0, {0.04, 0.04, 0.02, 0.01}},
        {0.01, 2, 1.5, {0.015, 0.015, 0.01}},
        {0.01, 1, 2.0, {0.01, 0.01}},
        {0.01, 0, 2.0, {0.005}},
        {0.02, 3, 1.0, {0.02, 0.02, 0.02, 0.02}},
    };
    const int channels = 2;
    const std::vector<double> observed = Texture(kW, kH, channels);
    for (const auto& c : cases) {
        ScopedWorkingDirectory dir;
        RecordingEngine engine(kPlane);
        std::vector<double> output(observed.size(), -1.0);
        testing::internal::CaptureStdout();
        const int result = CPellwickRoutine::Run(observed.data(), kW, kH, channels, &engine, output.data(), c.weight,
                                                 c.iterations, c.factor);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(result, 0) << c.iterations;

        // A pass covers both channels before the next begins: calls 0 and 1 belong to
        // passWeights[0], calls 2 and 3 to passWeights[1].
        ASSERT_EQ(engine.weights.size(), c.passWeights.size() * channels) << c.iterations;
        for (size_t k = 0; k < engine.weights.size(); ++k)
            EXPECT_DOUBLE_EQ(engine.weights[k], c.passWeights[k / channels]) << c.iterations << " call " << k;

        const std::vector<std::string> expectedFiles = c.iterations > 0
                                                           ? std::vector<std::string>{"mid.png", "midReconv.png"}
                                                           : std::vector<std::string>{"mid.png"};
        EXPECT_EQ(FilesIn(dir.path()), expectedFiles) << c.iterations;

        // The engine is handed the caller's last plane back, never a freed work image.
        EXPECT_EQ(engine.inputs.back(), observed.data() + (channels - 1) * kPlane) << c.iterations;
        EXPECT_EQ(std::vector<double>(output.end() - kPlane, output.end()), engine.deconvolved.back());
    }
}

TEST(PellwickRoutine, Messages) {
    ScopedWorkingDirectory dir;
    const std::vector<double> observed = Texture(kW, kH, 2);
    std::vector<double> output(observed.size());
    RecordingEngine engine(kPlane);
    testing::internal::CaptureStdout();
    ASSERT_EQ(CPellwickRoutine::Run(observed.data(), kW, kH, 2, &engine, output.data(), 0.01, 2, 2.0), 0);
    // Channels count from 1, iterations from 0. Two iterations give three rounds of channel lines,
    // as the first pass prints no finished line.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Entering Pellwick Routine...\n"
              "Deconving Channel 1...\nDeconving Channel 2...\n"
              "Deconving Channel 1...\nDeconving Channel 2...\nIteration - 0 finished.\n"
              "Deconving Channel 1...\nDeconving Channel 2...\nIteration - 1 finished.\n");
}

// With a deconvolution that returns its input, the planes deconvolved in the correction passes
// are the literal corrected inputs: reblurred + s g (filtered residual - 0.5), s = +1, -1,
// g = 2, 1.
TEST(PellwickRoutine, CorrectedInputsFollowTheLiteralComputation) {
    ScopedWorkingDirectory dir;
    const std::vector<double> observed = Texture(kW, kH, kChannels);
    std::vector<double> output(observed.size());
    RecordingEngine engine(kPlane);
    testing::internal::CaptureStdout();
    ASSERT_EQ(CPellwickRoutine::Run(observed.data(), kW, kH, kChannels, &engine, output.data(), 0.01, 2, 2.0), 0);
    testing::internal::GetCapturedStdout();

    std::vector<double> estimate = observed;  // the first pass returns the observed planes
    // Sign and gain multiplied together. The gains 2 and 1 fall by the factor from pass to pass,
    // as the weights 0.02 and 0.01 do.
    const double signedGains[] = {2.0, -1.0};
    for (int pass = 0; pass < 2; ++pass) {
        for (int c = 0; c < kChannels; ++c) {
            std::vector<double> reblurred(kPlane), shifted(kPlane), guide(kPlane), filtered(kPlane);
            // Halving and adding 0.5 takes a residual from [-1, 1] to [0, 1]; the 0.5 comes off
            // again after filtering. For observed and estimate both 0.8, reblurred is 0.72,
            // shifted 0.54 and guide 0.86. If the filter left 0.54 alone, pass 0 would deconvolve
            // 0.72 + 2 x 0.04 = 0.80, and pass 1, from that estimate, 0.72 - 0.04 = 0.68.
            for (size_t i = 0; i < kPlane; ++i) {
                reblurred[i] = 0.9 * estimate[c * kPlane + i];
                shifted[i] = (observed[c * kPlane + i] - reblurred[i]) * 0.5 + 0.5;
                guide[i] = reblurred[i] * 0.5 + 0.5;
            }
            BilateralFilterParams params{};
            params.input = shifted.data();
            params.guide = guide.data();
            params.output = filtered.data();
            params.width = kW;
            params.height = kH;
            params.unitScale = 1.0;
            params.sigmaSpatial = 3.0;
            params.sigmaRange = 0.2;
            ASSERT_EQ(CMyBilateralFiltering::FilterCrossFast(&params), 0);
            // The first kChannels entries belong to the first pass, hence pass + 1: pass 1,
            // channel 2 is entry 8, the last of nine.
            const std::vector<double>& given = engine.deconvolved[(pass + 1) * kChannels + c];
            for (size_t i = 0; i < kPlane; ++i) {
                const double expected = reblurred[i] + signedGains[pass] * (filtered[i] - 0.5);
                ASSERT_NEAR(given[i], expected, 1e-12) << "pass " << pass << " channel " << c << " sample " << i;
            }
        }
        // The engine copies, so what this pass deconvolved is also its result and the estimate
        // that the next pass reblurs.
        for (int c = 0; c < kChannels; ++c)
            std::copy(engine.deconvolved[(pass + 1) * kChannels + c].begin(),
                      engine.deconvolved[(pass + 1) * kChannels + c].end(), estimate.begin() + c * kPlane);
    }
    EXPECT_EQ(output, estimate);
}

TEST(PellwickRoutine, RefusalsAndFailures) {
    const std::vector<double> observed = Texture(kW, kH, kChannels);
    std::vector<double> output(observed.size());
    // failAt counts across passes: with 3 channels, call 2 falls in the first pass and call 5 in
    // the first correction pass. 0 never matches, because the count is at least 1 when compared.
    const struct {
        const char* name;
        bool nullObserved, nullEngine, nullOutput;
        int width, failAt, expected;
    } cases[] = {
        {"null observed", true, false, false, kW, 0, kPellwickNullArgument},
        {"null engine", false, true, false, kW, 0, kPellwickNullArgument},
        {"null output", false, false, true, kW, 0, kPellwickNullArgument},
        {"no width", false, false, false, 0, 0, kPellwickBadSize},
        {"first pass fails", false, false, false, kW, 2, kPellwickStepFailed},
        {"correction pass fails", false, false, false, kW, 5, kPellwickStepFailed},
    };
    for (const auto& c : cases) {
        ScopedWorkingDirectory dir;
        RecordingEngine engine(kPlane);
        engine.failAt = c.failAt;
        testing::internal::CaptureStdout();
        const int result = CPellwickRoutine::Run(c.nullObserved ? nullptr : observed.data(), c.width, kH, kChannels,
                                                 c.nullEngine ? nullptr : &engine,
                                                 c.nullOutput ? nullptr : output.data(), 0.01, 2, 2.0);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, c.expected) << c.name;
        // Null arguments are refused before the opening message and before any file is written.
        if (c.expected == kPellwickNullArgument) {
            EXPECT_EQ(printed, "") << c.name;
            EXPECT_TRUE(FilesIn(dir.path()).empty()) << c.name;
        } else {
            EXPECT_NE(printed.find('\n'), std::string::npos) << c.name;  // one line says why
        }
        // Whatever happened, the engine does not hold a work image.
        if (!engine.inputs.empty()) {
            EXPECT_GE(engine.inputs.back(), observed.data()) << c.name;
            EXPECT_LT(engine.inputs.back(), observed.data() + observed.size()) << c.name;
        }
    }
}

// The routine over the two real engines: without correction passes it is a plain deconvolution
// of every channel at weight / factor; after correction passes every sample is a number and the
// engine holds the caller's last plane again, so a further deconvolution reads live data.
TEST(PellwickRoutine, DrivesRealEnginesAndLeavesThemUsable) {
    const int w = 32, h = 24, channels = 3, kw = 3, kh = 3;
    const size_t plane = static_cast<size_t>(w) * h;
    const std::vector<double> sharp = Texture(w, h, channels);
    const std::vector<double> kernel(kw * kh, 1.0 / (kw * kh));

    CImageDeconvolutionEngine image;
    ASSERT_EQ(image.Initialize(nullptr, w, h, 0), 0);
    ASSERT_EQ(image.SetKernel(kernel.data(), kw, kh), 0);
    CDeconvolutionEngine_Simple_GeneralSparseMatrix sparse;
    ASSERT_EQ(sparse.Initialize(nullptr, w, h), 0);
    // The sparse engine takes one kernel per pixel: the same 3 x 3 box repeated 768 times, 6912
    // values, matches the kernel given to the frequency-domain engine.
    std::vector<double> grid;
    for (size_t p = 0; p < plane; ++p) grid.insert(grid.end(), kernel.begin(), kernel.end());
    ASSERT_EQ(sparse.SetBlurMatrixFromKernelGrid(w, h, kw, kh, grid.data()), 0);

    const struct {
        const char* name;
        CIVirDeconvEngine* engine;
    } engines[] = {{"frequency-domain", &image}, {"sparse-matrix", &sparse}};
    for (const auto& e : engines) {
        ScopedWorkingDirectory dir;
        std::vector<double> blurred(sharp.size()), output(sharp.size());
        for (int c = 0; c < channels; ++c) e.engine->Reconvolve(&sharp[c * plane], &blurred[c * plane]);

        testing::internal::CaptureStdout();
        // 0 iterations at weight 0.004 and factor 2 mean one pass at 0.002, the weight of the
        // direct calls below, and the results must be exactly equal.
        int result = CPellwickRoutine::Run(blurred.data(), w, h, channels, e.engine, output.data(), 0.004, 0, 2.0);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(result, 0) << e.name;
        for (int c = 0; c < channels; ++c) {
            e.engine->SetInput(&blurred[c * plane]);
            ASSERT_EQ(e.engine->Deconvolve(0.002), 0) << e.name;
            EXPECT_EQ(std::vector<double>(&output[c * plane], &output[c * plane] + plane),
                      std::vector<double>(e.engine->GetResult(), e.engine->GetResult() + plane))
                << e.name << " channel " << c;
        }

        testing::internal::CaptureStdout();
        result = CPellwickRoutine::Run(blurred.data(), w, h, channels, e.engine, output.data(), 0.002, 2, 2.0);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(result, 0) << e.name;
        for (double v : output) ASSERT_TRUE(std::isfinite(v)) << e.name;
        if (e.engine == &image) {
            EXPECT_EQ(image.observed, &blurred[(channels - 1) * plane]);
        }
        // Without a SetInput, this call reads whatever plane Run left in the engine. Its result is
        // copied out before the next Deconvolve can overwrite it, then compared with a run on the
        // plane set explicitly.
        ASSERT_EQ(e.engine->Deconvolve(0.002), 0) << e.name;
        const std::vector<double> again(e.engine->GetResult(), e.engine->GetResult() + plane);
        e.engine->SetInput(&blurred[(channels - 1) * plane]);
        ASSERT_EQ(e.engine->Deconvolve(0.002), 0) << e.name;
        EXPECT_EQ(again, std::vector<double>(e.engine->GetResult(), e.engine->GetResult() + plane)) << e.name;
    }
}

}  // namespace
