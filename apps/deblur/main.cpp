// The deblur program: restores a distorted image with a .skl sparse blur matrix and a weight.
// The exit status is the tool's result (0 success; -1 -> 255, -2 -> 254, ...).
#include "kernel_library/system_initializer.h"
#include "platform/console/idle_cores.h"
#include "platform/console/program_exit.h"
#include "platform/console/thread_waiting.h"
#include "spatially_varying/rideded_eroro_tester.h"

int main(int argc, char** argv) {
    console::UsePassiveThreadWaiting(argv);  // steady on a busy machine
    console::FitThreadsToIdleCores();
    return console::RunProgramBody("deblur", [&] {
        CSystemInitializer::Startup();
        const int result = CRidededEroroTester::RunGlassDeconvolutionTool(argc, argv);
        CSystemInitializer::Shutdown();
        return result;
    });
}
