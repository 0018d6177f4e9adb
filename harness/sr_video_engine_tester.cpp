#include "harness/sr_video_engine_tester.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <memory>

#include "engines/super_resolution/frame_sequence.h"
#include "engines/super_resolution/sr_video_engine.h"
#include "engines/super_resolution/sr_video_engine2.h"
#include "foundation/my_simple_image_io.h"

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

bool FrameNumbersAccepted(int first, int last) {
    if (first >= 0 && last >= 0) return true;
    std::printf("Frame numbers must not be negative (%d to %d).\n", first, last);
    return false;
}

}  // namespace

int CSRVideoEngineTester::RunVideoSRTool(int argc, char** argv) {
    if (argc < 5) {
        std::printf("Usage: .exe width height first last\n");
        return kVideoToolBadArguments;
    }
    const int width = std::atoi(argv[1]);
    const int height = std::atoi(argv[2]);
    const int first = std::atoi(argv[3]);
    const int last = std::atoi(argv[4]);
    if (!FrameNumbersAccepted(first, last)) return kVideoToolBadArguments;
    // The first frame's size is compared before the engine allocates anything for the given one.
    std::unique_ptr<FrameSequenceParams> params = SequenceRecord(first, last);
    if (CheckFirstFrame(params.get(), width, height) < 0) return kVideoToolFramesFailed;

    auto engine = std::make_unique<CSRVideoEngine>();
    if (engine->Initialize(width, height, 2, 0.00005) < 0) {
        std::printf("Cannot set up the enlargement of %d x %d frames by 2.\n", width, height);
        return kVideoToolSetupFailed;
    }
    return engine->ProcessFrameSequence(params.get()) < 0 ? kVideoToolFramesFailed : kVideoToolOk;
}

int CSRVideoEngineTester::RunVideoSR2Tool(int argc, char** argv) {
    if (argc < 6) {
        std::printf("Usage: .exe width height first last scale\n");
        return kVideoToolBadArguments;
    }
    const int width = std::atoi(argv[1]);
    const int height = std::atoi(argv[2]);
    const int first = std::atoi(argv[3]);
    const int last = std::atoi(argv[4]);
    const int scale = std::atoi(argv[5]);
    if (scale != 2 && scale != 4) {
        std::printf("The scale must be 2 or 4 (it is %d).\n", scale);
        return kVideoToolBadArguments;
    }
    if (!FrameNumbersAccepted(first, last)) return kVideoToolBadArguments;
    std::unique_ptr<FrameSequenceParams> params = SequenceRecord(first, last);
    if (CheckFirstFrame(params.get(), width, height) < 0) return kVideoToolFramesFailed;

    auto engine = std::make_unique<CSRVideoEngine2>();
    // The weight is the single-precision 0.00005 widened to double.
    if (engine->Initialize(width, height, scale, scale == 2 ? 1.0 : 2.0, static_cast<double>(0.00005f)) < 0) {
        std::printf("Cannot set up the enlargement of %d x %d frames by %d.\n", width, height, scale);
        return kVideoToolSetupFailed;
    }
    return engine->ProcessFrameSequence(params.get()) < 0 ? kVideoToolFramesFailed : kVideoToolOk;
}
