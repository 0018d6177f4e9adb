// The registry of tool entries and fixed experiments that the deblur-tools program runs by name.
//
// Each family keeps one table of ToolRecord {name, run, usage, needsStartup, arguments} in a file
// of its own (tools_<family>.cpp) and adds one line to the family list in tool_registry.cpp;
// nothing else changes when a tool is added. `arguments` is the description of the tool's
// command line that the tool reads its arguments by (console::ToolArguments: the kinds, ranges
// and choices of its arguments and the files it reads from fixed places); a fixed experiment has
// none, and its usage lists the files it reads as "(reads a, b and c)". Names are the entry functions' own names
// ("RunDeblurTool"), or "Class::Function" where two classes share a function name; they are unique across families.
//
// run takes (argc, argv) with argv[0] the tool's name. A fixed experiment (int F() with no
// arguments) is registered through ExperimentEntry<F>, which refuses arguments.
// RunRegisteredTool wraps start-up and tear-down of the built-in libraries around the entries
// that read them and returns the entry's result (0 success, negative failure).
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/console/tool_arguments.h"

struct ToolRecord {
    const char* name;
    int (*run)(int argc, char** argv);
    const char* usage;  // the arguments after the name, or "" for none
    bool needsStartup;
    const console::ToolArguments* arguments = nullptr;
};

struct ToolFamily {
    const char* title;
    const ToolRecord* records;
    std::size_t count;
};

template <std::size_t N>
constexpr ToolFamily MakeToolFamily(const char* title, const ToolRecord (&records)[N]) {
    return ToolFamily{title, records, N};
}

template <int (*Experiment)()>
int ExperimentEntry(int argc, char** argv) {
    if (argc > 1) {
        std::printf("%s takes no arguments.\n", argv[0]);
        return -1;
    }
    return Experiment();
}

// Every family's table, in listing order.
const std::vector<ToolFamily>& ToolFamilies();

// The record of that name, or null.
const ToolRecord* FindTool(const std::string& name);

int RunRegisteredTool(const ToolRecord& tool, int argc, char** argv);

// The families' tables.
extern const ToolFamily kBlindDeblurringTools;
extern const ToolFamily kDeconvolutionTools;
extern const ToolFamily kKernelEstimationTools;
extern const ToolFamily kSpatiallyVaryingTools;
extern const ToolFamily kFoundationTools;
extern const ToolFamily kSuperResolutionTools;
extern const ToolFamily kNoiseTools;
