// The frame loop of the video engines, with a stand-in for the engine's work: which frames run,
// how the loop ends, and how it stops on frames it cannot handle.
#include <gtest/gtest.h>

#include <climits>
#include <cwchar>
#include <filesystem>
#include <string>
#include <vector>

#include "engines/super_resolution/frame_sequence.h"
#include "tests/support/working_directory.h"

namespace {

namespace fs = std::filesystem;
using imaging::Colour;
using imaging::Picture;

// Each pattern takes the frame number in printf style, zero-padded to at least four digits, so
// frame 3 reads 0003.png and writes output0003.png. The value-initialised record leaves any field
// not assigned here at zero.
FrameSequenceParams Params(int first, int last, int step) {
    FrameSequenceParams p{};
    std::wcscpy(p.inputPattern, L"%04d.png");
    std::wcscpy(p.outputPattern, L"output%04d.png");
    std::wcscpy(p.referencePattern, L"orig_x2/x2_%04d.png");
    p.first = first;
    p.last = last;
    p.step = step;
    p.inputType = imaging::kFormatPng;
    p.outputType = imaging::kFormatPng;
    return p;
}

// Writes a plain grey frame, so a single pixel is enough to identify it later. The ASSERT lines
// leave only this helper, not the calling test, and any folder in the name has to exist before the
// call.
void WriteFrame(const std::string& name, int width, int height, uint8_t level) {
    Picture picture;
    ASSERT_TRUE(picture.Create24(width, height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) picture.SetPixel(x, y, Colour{level, level, level});
    ASSERT_TRUE(picture.Save(name, imaging::kFormatPng));
}

// The stand-in doubles nothing: it paints the output with the input's first pixel and notes
// whether a reference came with the frame.
struct Recorder {
    // One entry per call of the frame work, so its size also tells how many frames got as far as
    // the engine.
    std::vector<int> levels;
    std::vector<bool> references;
    // The returned work holds a pointer to this Recorder, which must therefore outlive every
    // RunFrameSequence call that uses it.
    FrameWork Work() {
        return [this](const Picture& input, const Picture* reference, Picture* output) {
            levels.push_back(input.GetPixel(0, 0).red);
            references.push_back(reference != nullptr);
            // Pixel (0, 0) is set after the clearing, since it carries the input's level into the
            // saved file, where the test reads it back.
            output->Clear();
            output->SetPixel(0, 0, input.GetPixel(0, 0));
            return 0;
        };
    }
};

TEST(FrameSequence, RunsEveryStepFromFirstToLastInclusive) {
    ScopedWorkingDirectory dir;
    // Only the frames the step should reach exist. A loop that stepped by 1 would ask for frame 4
    // and stop as unreadable. The "000" prefix fits one-digit numbers only.
    for (int n : {3, 6, 9}) WriteFrame("000" + std::to_string(n) + ".png", 4, 3, uint8_t(10 * n));
    fs::create_directories("orig_x2");
    WriteFrame("orig_x2/x2_0006.png", 8, 6, 1);  // the output size: used
    WriteFrame("orig_x2/x2_0009.png", 5, 5, 1);  // another size: not used

    Recorder recorder;
    FrameSequenceParams p = Params(3, 9, 3);
    testing::internal::CaptureStdout();
    EXPECT_EQ(RunFrameSequence(&p, 4, 3, 8, 6, recorder.Work()), kFrameSequenceOk);
    // The frame line comes before anything said about that frame. A missing reference, as for
    // frame 3, passes without a message; one of the wrong size is reported, and the frame still
    // runs.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "frame no. 0003 \nframe no. 0006 \nframe no. 0009 \n"
              "Reference frame orig_x2/x2_0009.png is 5 x 5, not the output size 8 x 6; not used.\n");
    EXPECT_EQ(recorder.levels, (std::vector<int>{30, 60, 90}));
    EXPECT_EQ(recorder.references, (std::vector<bool>{false, true, false}));
    Picture out;
    // Reading the file back shows that the work's output was saved under its own frame number:
    // level 60 belongs to frame 6.
    ASSERT_TRUE(out.Load("output0006.png", imaging::kFormatPng));
    EXPECT_EQ(out.Width(), 8);
    EXPECT_EQ(out.GetPixel(0, 0).red, 60);

    // first above last runs nothing and prints nothing; the last int still ends the loop.
    p = Params(10, 9, 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(RunFrameSequence(&p, 4, 3, 8, 6, recorder.Work()), kFrameSequenceOk);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    WriteFrame("2147483647.png", 4, 3, 70);
    // Adding the step to this frame number would overflow a signed int, which is undefined, so the
    // loop has to find its end without computing the next number. The four digits of the output
    // pattern are a minimum width and do not cut the ten-digit number.
    p = Params(INT_MAX, INT_MAX, INT_MAX);  // the next number lies beyond the int range
    std::wcscpy(p.inputPattern, L"%d.png");
    testing::internal::CaptureStdout();
    EXPECT_EQ(RunFrameSequence(&p, 4, 3, 8, 6, recorder.Work()), kFrameSequenceOk);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "frame no. 2147483647 \n");
    // The recorder is kept across the three runs: the empty one added nothing, so 70 is the fourth
    // level.
    EXPECT_EQ(recorder.levels, (std::vector<int>{30, 60, 90, 70}));
}

TEST(FrameSequence, StopsAtTheFirstFrameItCannotHandle) {
    ScopedWorkingDirectory dir;
    WriteFrame("0001.png", 4, 3, 10);
    WriteFrame("0002.png", 5, 3, 20);  // wrong size
    // framesWorked counts the frames handed to the work before the stop. In the last case frame 1
    // is worked, frame 2 is announced and then refused for its width of 5, which gives 1. In the
    // case from 0 to 1 the readable frame 1 is never reached.
    const struct {
        int first, last, step;
        int result;
        const char* message;
        int framesWorked;
    } cases[] = {
        {1, 5, 0, kFrameSequenceBadRecord, "The frame step must be at least 1 (it is 0).\n", 0},
        {1, 5, -2, kFrameSequenceBadRecord, "The frame step must be at least 1 (it is -2).\n", 0},
        {0, 1, 1, kFrameSequenceUnreadableFrame, "frame no. 0000 \nCannot read frame 0 (0000.png).\n", 0},
        {1, 2, 1, kFrameSequenceUnreadableFrame,
         "frame no. 0001 \nframe no. 0002 \nFrame 2 (0002.png) is 5 x 3, not 4 x 3.\n", 1},
    };
    for (const auto& c : cases) {
        // A new recorder for each case keeps the counts from adding up.
        Recorder recorder;
        FrameSequenceParams p = Params(c.first, c.last, c.step);
        testing::internal::CaptureStdout();
        EXPECT_EQ(RunFrameSequence(&p, 4, 3, 8, 6, recorder.Work()), c.result);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
        EXPECT_EQ(static_cast<int>(recorder.levels.size()), c.framesWorked);
    }
    // A frame that stops the sequence leaves no output file behind, even though its number was
    // already printed.
    EXPECT_FALSE(fs::exists("output0000.png"));
    EXPECT_FALSE(fs::exists("output0002.png"));

    // A failing frame work and an output that cannot be written stop the sequence as well.
    FrameSequenceParams p = Params(1, 1, 1);
    testing::internal::CaptureStdout();
    // The work's own code, -3 here, is not passed on: the caller gets kFrameSequenceFrameFailed,
    // and the message names the frame and its input file.
    EXPECT_EQ(RunFrameSequence(&p, 4, 3, 8, 6, [](const Picture&, const Picture*, Picture*) { return -3; }),
              kFrameSequenceFrameFailed);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "frame no. 0001 \nCannot enlarge frame 1 (0001.png).\n");
    // The folder missing does not exist and is not created by the sequence, so the save fails.
    std::wcscpy(p.outputPattern, L"missing/out%04d.png");
    Recorder recorder;
    testing::internal::CaptureStdout();
    EXPECT_EQ(RunFrameSequence(&p, 4, 3, 8, 6, recorder.Work()), kFrameSequenceSaveFailed);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "frame no. 0001 \nCannot save frame 1 as missing/out0001.png.\n");
    // %s would make the formatter read the frame number as a pointer to text, so the pattern is
    // refused as a bad record. The capture only keeps the message out of the test log; its wording
    // is not checked.
    std::wcscpy(p.outputPattern, L"out%s.png");
    testing::internal::CaptureStdout();
    EXPECT_EQ(RunFrameSequence(&p, 4, 3, 8, 6, recorder.Work()), kFrameSequenceBadRecord);
    testing::internal::GetCapturedStdout();
}

}  // namespace
