/*
 * Gathers the families' tables into one list, searches it by name and runs a given record, with
 * library start-up and shutdown around tools that ask for it.
 */
#include "harness/tool_registry.h"

#include "kernel_library/system_initializer.h"

const std::vector<ToolFamily>& ToolFamilies() {
    static const std::vector<ToolFamily> families = {
        kBlindDeblurringTools, kDeconvolutionTools,    kKernelEstimationTools, kSuperResolutionTools,
        kNoiseTools,           kSpatiallyVaryingTools, kFoundationTools,
    };
    return families;
}

const ToolRecord* FindTool(const std::string& name) {
    for (const ToolFamily& family : ToolFamilies())
        for (std::size_t i = 0; i < family.count; ++i)
            if (name == family.records[i].name) return &family.records[i];
    return nullptr;
}

int RunRegisteredTool(const ToolRecord& tool, int argc, char** argv) {
    if (!tool.needsStartup) return tool.run(argc, argv);
    CSystemInitializer::Startup();
    // The result is kept so that Shutdown runs after the tool, whether it succeeded or failed.
    const int result = tool.run(argc, argv);
    CSystemInitializer::Shutdown();
    return result;
}
