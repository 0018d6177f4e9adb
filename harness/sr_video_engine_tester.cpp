#include "harness/sr_video_engine_tester.h"

#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>

#include "engines/super_resolution/sr_video_engine.h"
#include "engines/super_resolution/sr_video_engine2.h"
#include "foundation/integer_name_format.h"
#include "foundation/my_simple_image_io.h"
#include "platform/console/process_memory.h"

namespace {

// The record both tools fill: PNG frames in and out of the working directory, step 1.
std::unique_ptr<FrameSequenceParams> SequenceRecord(int first, int last) {
    auto params = std::make_unique<FrameSequenceParams>();  // zeroed
    std::wcscpy(params->inputPattern, L"%04d.png");
    std::wcscpy(params->outputPattern, L"output%04d.png");
    std::wcscpy(params->referencePattern, L"orig_x2/x2_%04d.png");
    params->first = first;
    params->last = last;
    params->step = 1;
    params->inputType = kImageFilePng;
    params->outputType = kImageFilePng;
    return params;
}

// Every input frame of the sequence is read before the first is enlarged, so a frame that is
// missing, unreadable or of another size stops the tool before it writes anything.
bool FramesUsable(int first, int last, int width, int height) {
    for (long long n = first; n <= last; ++n) {
        const std::string name = FormatIntegerName(CSRVideoEngineTester::kFrames[0].name, static_cast<int>(n));
        int w = 0, h = 0, channels = 0;
        if (CMySimpleImageIO::GetImageInfo(name.c_str(), &w, &h, &channels) < 0) {
            std::printf("Cannot read frame %lld (%s).\n", n, name.c_str());
            return false;
        }
        if (w != width || h != height) {
            std::printf("Frame %lld (%s) is %d x %d, not %d x %d.\n", n, name.c_str(), w, h, width, height);
            return false;
        }
    }
    return true;
}

// What both tools do before their engine is set up, in this order, so that nothing of the frames'
// size is allocated before it is known to be needed and to fit: an empty range (first after
// last) enlarges no frame and says so; every frame of the range must be readable and of the given
// size; the engine's memory (bytesNeeded) must fit the machine. kVideoToolOk when the engine is to
// be set up, with *nothingToDo false; a failure's result after its message otherwise.
int CheckBeforeSetUp(int first, int last, int width, int height, int scale, double bytesNeeded, bool* nothingToDo) {
    *nothingToDo = first > last;
    if (*nothingToDo) {
        std::printf("No frame to enlarge: the first frame %d comes after the last %d.\n", first, last);
        return CSRVideoEngineTester::kVideoToolOk;
    }
    if (!FramesUsable(first, last, width, height)) return CSRVideoEngineTester::kVideoToolFramesFailed;
    if (!console::FitsTheMachine(bytesNeeded)) {
        std::printf(
            "Cannot enlarge %d x %d frames by %d: it needs about %.1f GiB, more than is available (%.1f "
            "GiB).\n",
            width, height, scale, bytesNeeded / 1073741824.0,
            static_cast<double>(console::MachineMemoryBytes()) / 1073741824.0);
        return CSRVideoEngineTester::kVideoToolSetupFailed;
    }
    return CSRVideoEngineTester::kVideoToolOk;
}

}  // namespace

int CSRVideoEngineTester::RunVideoSRTool(int argc, char** argv) {
    console::ArgumentValues values;
    if (!values.Read(kVideoSRArguments, argc, argv)) return kVideoToolBadArguments;
    const int width = static_cast<int>(values.Integer(1));
    const int height = static_cast<int>(values.Integer(2));
    const int first = static_cast<int>(values.Integer(3));
    const int last = static_cast<int>(values.Integer(4));
    bool nothingToDo = false;
    if (int checked = CheckBeforeSetUp(first, last, width, height, 2, CSRVideoEngine::BytesNeeded(width, height, 2),
                                       &nothingToDo);
        checked != kVideoToolOk || nothingToDo)
        return checked;

    auto engine = std::make_unique<CSRVideoEngine>();
    if (engine->Initialize(width, height, 2, 0.00005) < 0) {
        std::printf("Cannot set up the enlargement of %d x %d frames by 2.\n", width, height);
        return kVideoToolSetupFailed;
    }
    std::unique_ptr<FrameSequenceParams> params = SequenceRecord(first, last);
    return engine->ProcessFrameSequence(params.get()) < 0 ? kVideoToolFramesFailed : kVideoToolOk;
}

int CSRVideoEngineTester::RunVideoSR2Tool(int argc, char** argv) {
    console::ArgumentValues values;
    if (!values.Read(kVideoSR2Arguments, argc, argv)) return kVideoToolBadArguments;
    const int width = static_cast<int>(values.Integer(1));
    const int height = static_cast<int>(values.Integer(2));
    const int first = static_cast<int>(values.Integer(3));
    const int last = static_cast<int>(values.Integer(4));
    const int scale = static_cast<int>(values.Integer(5));  // 2 or 4
    bool nothingToDo = false;
    if (int checked = CheckBeforeSetUp(first, last, width, height, scale,
                                       CSRVideoEngine2::BytesNeeded(width, height, scale), &nothingToDo);
        checked != kVideoToolOk || nothingToDo)
        return checked;

    auto engine = std::make_unique<CSRVideoEngine2>();
    // The weight is the single-precision 0.00005 widened to double.
    if (engine->Initialize(width, height, scale, scale == 2 ? 1.0 : 2.0, static_cast<double>(0.00005f)) < 0) {
        std::printf("Cannot set up the enlargement of %d x %d frames by %d.\n", width, height, scale);
        return kVideoToolSetupFailed;
    }
    std::unique_ptr<FrameSequenceParams> params = SequenceRecord(first, last);
    return engine->ProcessFrameSequence(params.get()) < 0 ? kVideoToolFramesFailed : kVideoToolOk;
}
