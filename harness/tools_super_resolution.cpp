// Super-resolution: the video tools and the image upsampling experiments.
#include "harness/image_upsampling_tester.h"
#include "harness/sr_video_engine_tester.h"
#include "harness/tool_registry.h"

namespace {

const ToolRecord kRecords[] = {
    {"RunVideoSRTool", &CSRVideoEngineTester::RunVideoSRTool, "width height first last (reads %04d.png)", false,
     &CSRVideoEngineTester::kVideoSRArguments},
    {"RunVideoSR2Tool", &CSRVideoEngineTester::RunVideoSR2Tool, "width height first last scale (reads %04d.png)", false,
     &CSRVideoEngineTester::kVideoSR2Arguments},
    {"RunSRImageEngineTest", &ExperimentEntry<&CImageUpsamplingTester::RunSRImageEngineTest>,
     "(reads watch/watch_nn1.png and watch/watch_ref.png)", false},
    {"RunSRImageEngine3Test", &ExperimentEntry<&CImageUpsamplingTester::RunSRImageEngine3Test>,
     "(reads velmora/fishExample1/0020.png)", false},
    {"RunPhaseSplitTest", &ExperimentEntry<&CImageUpsamplingTester::RunPhaseSplitTest>,
     "(reads velmora/inFrameOrig3.png)", false},
    {"RunErrorMapBlendingTest", &ExperimentEntry<&CImageUpsamplingTester::RunErrorMapBlendingTest>,
     "(reads velmora/inFrame01_4.png, velmora/inFrame02_4.png, velmora/inFrame03_4.png and "
     "velmora/inFrame04_3.png)",
     false},
    {"RunUpsampleImageTest", &ExperimentEntry<&CImageUpsamplingTester::RunUpsampleImageTest>, "(reads tl.png)", false},
    {"RunPaddedUpsampleTest", &ExperimentEntry<&CImageUpsamplingTester::RunPaddedUpsampleTest>, "(reads 0023.png)",
     false},
};

}  // namespace

const ToolFamily kSuperResolutionTools = MakeToolFamily("Super-resolution", kRecords);
