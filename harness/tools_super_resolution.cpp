// Super-resolution: the video tools and the image upsampling experiments.
#include "harness/image_upsampling_tester.h"
#include "harness/sr_video_engine_tester.h"
#include "harness/tool_registry.h"

namespace {

const ToolRecord kRecords[] = {
    {"RunVideoSRTool", &CSRVideoEngineTester::RunVideoSRTool, "width height first last", false},
    {"RunVideoSR2Tool", &CSRVideoEngineTester::RunVideoSR2Tool, "width height first last scale", false},
    {"RunSRImageEngineTest", &ExperimentEntry<&CImageUpsamplingTester::RunSRImageEngineTest>, "", false},
    {"RunSRImageEngine3Test", &ExperimentEntry<&CImageUpsamplingTester::RunSRImageEngine3Test>, "", false},
    {"RunPhaseSplitTest", &ExperimentEntry<&CImageUpsamplingTester::RunPhaseSplitTest>, "", false},
    {"RunErrorMapBlendingTest", &ExperimentEntry<&CImageUpsamplingTester::RunErrorMapBlendingTest>, "", false},
    {"RunUpsampleImageTest", &ExperimentEntry<&CImageUpsamplingTester::RunUpsampleImageTest>, "", false},
    {"RunPaddedUpsampleTest", &ExperimentEntry<&CImageUpsamplingTester::RunPaddedUpsampleTest>, "", false},
};

}  // namespace

const ToolFamily kSuperResolutionTools = MakeToolFamily("Super-resolution", kRecords);
