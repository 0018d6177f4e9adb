// Calls a tool entry in-process as deblur-tools would, with "tool" as argv[0] followed by args,
// capturing what it prints on standard output.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
