#include "harness/release_config_orvane.h"

#include <cstdio>
#include <cstring>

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
    const char* word = argv[1];
    if (std::strncmp(word, "deblur", 6) == 0) {
        CSystemInitializer::Startup();
        const int result = CImageDeblurEngineTester::RunDeblurTool(argc - 1, argv + 1);
        CSystemInitializer::Shutdown();
        return result;
    }
    if (std::strncmp(word, "omega", 5) == 0) return RUzuvorOmegaMapTester::RunOmegaTool(argc - 1, argv + 1);
    std::printf("Unknown command word %s; the words are deblur and omega.\n", word);
    return -1;
}
