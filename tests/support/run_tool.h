// Calls a tool entry in-process as deblur-tools would, with "tool" as argv[0] followed by args,
// capturing what it prints on standard output. RunRegisteredByName runs the registered record of
// that name with args after its name (start-up wrapped around it when its record asks for it), or
// fails the test when no record has the name.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/tool_registry.h"

using ToolEntry = int (*)(int, char**);

inline int RunTool(ToolEntry tool, std::vector<std::string> args, std::string* output) {
    args.insert(args.begin(), "tool");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    testing::internal::CaptureStdout();
    const int result = tool(static_cast<int>(argv.size()), argv.data());
    *output = testing::internal::GetCapturedStdout();
    return result;
}

inline int RunRegisteredByName(const std::string& name, std::vector<std::string> args, std::string* output) {
    const ToolRecord* record = FindTool(name);
    if (!record) {
        ADD_FAILURE() << "no tool named " << name;
        return -1000;
    }
    args.insert(args.begin(), name);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    testing::internal::CaptureStdout();
    const int result = RunRegisteredTool(*record, static_cast<int>(argv.size()), argv.data());
    *output = testing::internal::GetCapturedStdout();
    return result;
}

inline int RunRegisteredByName(const std::string& name, std::string* output) {
    return RunRegisteredByName(name, {}, output);
}
