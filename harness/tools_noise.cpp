// The denoising tool and the experiments on noise generation and removal. The photographs the
// experiments read are looked up in the working directory.
#include "harness/noise_generator_tester.h"
#include "harness/noise_remover_tester.h"
#include "harness/tool_registry.h"

namespace {

const ToolRecord kRecords[] = {
    {"RunDenoiseTool", &CTWNoiseRemoverTester::RunDenoiseTool, "inputImage outputImage dnStr", false,
     &CTWNoiseRemoverTester::kDenoiseToolArguments},
    {"RunGaussianNoiseTest", &ExperimentEntry<&CNoiseGeneratorTester::RunGaussianNoiseTest>, "", false},
    {"RunSamplingDenoiseTest", &ExperimentEntry<&CTWNoiseRemoverTester::RunSamplingDenoiseTest>,
     "(reads dnNoisyPhoto.png)", false},
    {"RunSingleDenoiseTest", &ExperimentEntry<&CTWNoiseRemoverTester::RunSingleDenoiseTest>, "(reads dnNoisyPhoto.png)",
     false},
    {"RunDeconvolutionDenoiseTest", &ExperimentEntry<&CTWNoiseRemoverTester::RunDeconvolutionDenoiseTest>,
     "(reads dnCleanPhoto.png)", true},
};

}  // namespace

const ToolFamily kNoiseTools = MakeToolFamily("Noise", kRecords);
