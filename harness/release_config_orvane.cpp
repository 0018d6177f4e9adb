/*
 * Picks a tool by the first argument and passes the line on shifted by one, so the word stands
 * where the tool expects its name.
 */
#include "harness/release_config_orvane.h"

#include <cstdio>

#include "foundation/help_information_manager.h"
#include "harness/image_deblur_engine_tester.h"
#include "harness/ruzuvor_omega_map_tester.h"
#include "kernel_library/system_initializer.h"

int CReleaseConfigOrvane::DispatchCommandWord(int argc, char** argv) {
    if (argc <= 1) {
        char usage[2048];
        CHelpInformationManager::GetUsageText(usage, sizeof usage);
        std::fputs(usage, stdout);
        return -1;
    }
    // Only the word is read here: the chosen tool reads the rest of the line.
    console::ArgumentValues values;
    if (!values.Read(kCommandWordArguments, 2, argv)) return -1;
    // Index 0 is the first prefix of "deblur|omega"; other words were refused by Read, so what
    // remains is omega.
    if (values.Choice(1) == 0) {
        CSystemInitializer::Startup();
        // The result is kept so that Shutdown also runs after a failed tool.
        const int result = CImageDeblurEngineTester::RunDeblurTool(argc - 1, argv + 1);
        CSystemInitializer::Shutdown();
        return result;
    }
    return RUzuvorOmegaMapTester::RunOmegaTool(argc - 1, argv + 1);
}
