// The engines of kit pictures and frame buffers: CSRImageEngine, CSRVideoEngine2 and the agent.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engines/super_resolution/sr_image_engine.h"
#include "engines/super_resolution/sr_video_agent.h"
#include "engines/super_resolution/sr_video_engine2.h"
#include "platform/imaging/frame_buffer.h"
#include "tests/support/test_images.h"
#include "tests/support/working_directory.h"

namespace {

namespace fs = std::filesystem;
using imaging::Picture;

// The texture comes as three planes one after another, n samples apart, while the picture stores
// colours pixel by pixel; the planes become red, green and blue in that order.
Picture TexturedPicture(int width, int height) {
    const std::vector<double> planes = Texture(width, height, 3);
    Picture picture;
    picture.Create24(width, height);
    const size_t n = static_cast<size_t>(width) * height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const size_t i = static_cast<size_t>(y) * width + x;
            // The range is limited before the conversion, because casting a double that does not
            // fit into uint8_t is undefined. Values between are cut, not rounded: 0.5 * 255 =
            // 127.5 becomes 127.
            auto byte = [](double v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 1 ? 255 : v * 255); };
            picture.SetPixel(x, y, {byte(planes[i]), byte(planes[n + i]), byte(planes[2 * n + i])});
        }
    return picture;
}

TEST(SRImageEngine, SetUpDefaultsAndBlurModelSizes) {
    // The model sizes follow int(6 * sigma + 6): 0.5 gives 9, and 1.7 gives 16.2, cut to 16. The
    // defaults, 12 for factor 2 and 18 for factor 4, are what sigma 1 and sigma 2 give.
    const struct {
        int factor;
        double sigma;  // 0: the two-argument default
        int modelSize;
    } cases[] = {{2, 0, 12}, {4, 0, 18}, {2, 0.5, 9}, {4, 1.7, 16}};
    for (const auto& c : cases) {
        CSRImageEngine engine;
        // The outputs are 40 x 40 for factor 2 and 48 x 48 for factor 4, both above the 35 samples
        // of the sharpening kernel.
        const int size = c.factor == 2 ? 20 : 12;  // outputs that hold the sharpening kernel
        const int status =
            c.sigma > 0 ? engine.Initialize(size, size, c.factor, c.sigma) : engine.Initialize(size, size, c.factor);
        ASSERT_EQ(status, kSROk);
        EXPECT_EQ(engine.outWidth, size * c.factor);
        EXPECT_EQ(engine.border, 12);
        EXPECT_DOUBLE_EQ(engine.weight, 0.00004);
        EXPECT_EQ(engine.deconvolver->kernelWidth, c.modelSize);
    }
    CSRImageEngine engine;
    EXPECT_EQ(engine.Initialize(8, 8, 2), kSRBadSetup);  // 16 x 16 cannot hold the 35-sample sharpening kernel
    // A refused set-up leaves no deconvolver, and the engine can be asked again with other sizes.
    EXPECT_EQ(engine.deconvolver, nullptr);
    EXPECT_EQ(engine.Initialize(0, 8, 2), kSRBadSetup);

    const struct {
        int letter;
        imaging::ResampleFilter filter;
    } letters[] = {
        {'A', imaging::ResampleFilter::kBicubic},  {'B', imaging::ResampleFilter::kBilinear},
        {'C', imaging::ResampleFilter::kLanczos},  {'D', imaging::ResampleFilter::kBSpline},
        {'E', imaging::ResampleFilter::kSinc},     {'F', imaging::ResampleFilter::kHamming},
        {'G', imaging::ResampleFilter::kMitchell}, {'Z', imaging::ResampleFilter::kBilinear},
    };
    // A letter outside A to G, such as Z here, falls back to the bilinear filter of B.
    for (const auto& l : letters) EXPECT_EQ(CSRResampledLumaEngine::ResampleFilterForLetter(l.letter), l.filter);
}

// Factor 2 leaves the luminance of rounds 1 to 19 behind, factor 4 that of rounds 1 to 7.
TEST(SRImageEngine, LeavesOneDiagnosticPictureForEveryRoundButTheLast) {
    // The pairs hold the factor and the last round that leaves a picture, so the engine runs 20
    // rounds for factor 2 and 8 for factor 4. Each pair needs its own folder: output_itry_8.png
    // from the first would break the check that the second leaves no such file.
    for (const auto& c : {std::pair<int, int>{2, 19}, {4, 7}}) {
        ScopedWorkingDirectory dir;
        const int size = c.first == 2 ? 20 : 12;
        CSRImageEngine engine;
        ASSERT_EQ(engine.Initialize(size, size, c.first), kSROk);
        Picture input = TexturedPicture(size, size), output;
        // The caller creates the output at its final size; the engine checks that size and does
        // not change it to fit.
        ASSERT_TRUE(output.Create24(size * c.first, size * c.first));
        testing::internal::CaptureStdout();
        ASSERT_EQ(engine.Upsample(&input, &output), kSROk);
        // Only the start of the text is compared, since the time measured differs from run to run.
        EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("time cost: ", 0), 0u);
        for (int i = 1; i <= c.second; ++i) EXPECT_TRUE(fs::exists("output_itry_" + std::to_string(i) + ".png")) << i;
        EXPECT_FALSE(fs::exists("output_itry_" + std::to_string(c.second + 1) + ".png"));
    }
}

TEST(SRImageEngine, RefusesPicturesOfAnotherSizeAndUsesTheReference) {
    ScopedWorkingDirectory dir;
    CSRImageEngine engine;
    ASSERT_EQ(engine.Initialize(10, 10, 2), kSRBadSetup);
    // The output is 40 x 36, whose height just holds the 35-sample kernel; the 20 x 20 output of
    // the refused set-up did not.
    ASSERT_EQ(engine.Initialize(20, 18, 2), kSROk);  // after a failed set-up
    const Picture input = TexturedPicture(20, 18);
    Picture output, plain, wrong;
    ASSERT_TRUE(output.Create24(40, 36));
    ASSERT_TRUE(wrong.Create24(80, 36));
    // Each row has one picture of the wrong size and leaves the others right, so the message shows
    // which check answered. The same 80 x 36 picture plays all three parts.
    const struct {
        const Picture* in;
        Picture* out;
        const Picture* reference;
        int result;
        const char* message;
    } cases[] = {
        {&input, &output, &wrong, kSRWrongSize, "The reference picture is 80 x 36, not the output size 40 x 36.\n"},
        {&input, &wrong, nullptr, kSRWrongSize, "The output picture is 80 x 36, not the output size 40 x 36.\n"},
        {&wrong, &output, nullptr, kSRWrongSize,
         "The input picture is 80 x 36, not the 20 x 18 the engine was set up for.\n"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(engine.UpsampleImage(c.in, c.out, 'C', c.reference, c.reference ? 1 : 0), c.result);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
    }
    testing::internal::CaptureStdout();
    // The flag asks for a reference that is null; this is refused instead of being treated as a
    // run without one. The capture opened above spans the remaining calls, and its text is dropped
    // at the end.
    EXPECT_EQ(engine.UpsampleImage(&input, &output, 'C', nullptr, 1), kSRNotReady);
    ASSERT_EQ(engine.Upsample(&input, &output), kSROk);
    // The result without a reference is kept before output is written again. It serves both
    // comparisons: a used reference has to differ from it, an unused one has to match it.
    plain = output;
    Picture reference = TexturedPicture(40, 36);
    reference.Clear();  // a black guide pulls the luminance down
    ASSERT_EQ(engine.UpsampleImage(&input, &output, 'C', &reference, 1), kSROk);
    EXPECT_NE(std::vector<uint8_t>(output.Data(), output.Data() + 40 * 36 * 3),
              std::vector<uint8_t>(plain.Data(), plain.Data() + 40 * 36 * 3));
    ASSERT_EQ(engine.UpsampleImage(&input, &output, 'C', &reference, 0), kSROk);  // flag 0: not read
    EXPECT_EQ(std::vector<uint8_t>(output.Data(), output.Data() + 40 * 36 * 3),
              std::vector<uint8_t>(plain.Data(), plain.Data() + 40 * 36 * 3));
    testing::internal::GetCapturedStdout();
}

// Frame buffers go through the same enlargement: 'B' for type 2, 'C' otherwise; the second
// engine ignores any reference.
TEST(SRVideoEngine2, FrameBuffersMatchPicturesAndReferencesAreIgnored) {
    CSRVideoEngine2 engine;
    ASSERT_EQ(engine.Initialize(20, 18, 2, 1.0, 0.5), kSROk);
    const Picture input = TexturedPicture(20, 18);
    // The buffer size comes from FrameBufferBytes and not from width * height * 3, so the test
    // does not depend on how the rows are laid out.
    std::vector<uint8_t> frame(imaging::FrameBufferBytes(20, 18));
    ASSERT_TRUE(imaging::PictureToFrameBuffer(input, frame.data()));
    testing::internal::CaptureStdout();
    for (int type : {2, 1}) {
        // The fill value differs from the zeros that expectedFrame starts with, so a byte the
        // engine leaves unwritten makes the comparison fail.
        std::vector<uint8_t> enlarged(imaging::FrameBufferBytes(40, 36), 0xEE);
        ASSERT_EQ(engine.UpsampleFrameBuffer(reinterpret_cast<const char*>(frame.data()),
                                             reinterpret_cast<char*>(enlarged.data()), type),
                  kSROk);
        Picture expected;
        ASSERT_TRUE(expected.Create24(40, 36));
        // The copy is taken before expected is filled. It is passed with flag 1, while the frame
        // buffer call has no reference at all; equal results show that this engine drops it. In
        // CSRImageEngine a black reference changes the output.
        Picture black = expected;
        ASSERT_EQ(engine.UpsampleImage(&input, &expected, type == 2 ? 'B' : 'C', &black, 1), kSROk);
        std::vector<uint8_t> expectedFrame(enlarged.size());
        ASSERT_TRUE(imaging::PictureToFrameBuffer(expected, expectedFrame.data()));
        EXPECT_EQ(enlarged, expectedFrame) << type;
    }
    testing::internal::GetCapturedStdout();
}

TEST(SRVideoAgent, ConfiguresProcessesAndDestroys) {
    // The caller owns the engine and gives it back through DestroyEngine, after which the pointer
    // must not be used.
    CSRVideoEngine2* engine = CSRVideoAgent::CreateEngine();
    ASSERT_NE(engine, nullptr);
    // The last argument picks the blur model: 2 gives the 15-sample one, 1 the 12-sample one. The
    // second call sets up the same engine again and replaces the first model.
    ASSERT_EQ(CSRVideoAgent::ConfigureEngineForMode(engine, 20, 18, 2, 1.0, 2), kSROk);
    EXPECT_EQ(engine->deconvolver->kernelWidth, 15);  // sigma 1.5: int(6 x 1.5 + 6)
    ASSERT_EQ(CSRVideoAgent::ConfigureEngineForMode(engine, 20, 18, 2, 1.0, 1), kSROk);
    EXPECT_EQ(engine->deconvolver->kernelWidth, 12);
    EXPECT_DOUBLE_EQ(engine->weight, 0.00004);

    std::vector<char> frame(imaging::FrameBufferBytes(20, 18), 100), out(imaging::FrameBufferBytes(40, 36));
    // A null output or a null engine returns -1, and the engine stays usable: the valid call below
    // succeeds.
    EXPECT_EQ(CSRVideoAgent::ProcessFrame(engine, frame.data(), nullptr, 1), -1);
    EXPECT_EQ(CSRVideoAgent::ProcessFrame(nullptr, frame.data(), out.data(), 1), -1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(CSRVideoAgent::ProcessFrame(engine, frame.data(), out.data(), 1), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(CSRVideoAgent::DestroyEngine(engine), 0);
    // Destroying null counts as success, so clean-up code needs no check of its own. Configuring
    // null is an error with its own code, kSRNotReady, not the -1 of ProcessFrame.
    EXPECT_EQ(CSRVideoAgent::DestroyEngine(nullptr), 0);
    EXPECT_EQ(CSRVideoAgent::ConfigureEngine(nullptr, 20, 18, 2, 1.0), kSRNotReady);
}

}  // namespace
