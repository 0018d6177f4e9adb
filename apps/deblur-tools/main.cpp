// deblur-tools: runs any registered tool entry or fixed experiment by its name.
//
//   deblur-tools                 lists every name with its arguments
//   deblur-tools NAME args...    runs NAME with argv[0] = NAME; the exit status is its result
//                                mapped as the deblur program maps it (-1 -> 255, ...)
//
// An unknown name prints one line and exits with 255.
#include <cstdio>
#include <cstring>

#include "harness/tool_registry.h"
#include "platform/console/idle_cores.h"
#include "platform/console/program_exit.h"
#include "platform/console/thread_waiting.h"

namespace {

void ListTools() {
    std::printf("Usage: deblur-tools NAME [arguments]\n");
    for (const ToolFamily& family : ToolFamilies()) {
        std::printf("\n%s:\n", family.title);
        for (std::size_t i = 0; i < family.count; ++i)
            std::printf("  %s %s\n", family.records[i].name, family.records[i].usage);
    }
}

}  // namespace

int main(int argc, char** argv) {
    console::UsePassiveThreadWaiting(argv);  // steady on a busy machine
    console::FitThreadsToIdleCores();
    return console::RunProgramBody("deblur-tools", [&] {
        if (argc < 2) {
            ListTools();
            return 0;
        }
        const ToolRecord* tool = FindTool(argv[1]);
        if (!tool) {
            std::printf("Unknown tool %s; run deblur-tools without arguments for the list.\n", argv[1]);
            return -1;
        }
        return RunRegisteredTool(*tool, argc - 1, argv + 1);
    });
}
