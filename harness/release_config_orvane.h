// The command-word dispatcher: a second program entry that runs a tool by its first argument.
//
//   (no word)   prints the blind deblurring tool's usage text
//   deblur...   every word that begins with "deblur" (deblur, deblurring, deblur2): the blind
//               deblurring tool, between start-up and tear-down of the built-in libraries
//   omega...    every word that begins with "omega": the omega-map tool, without start-up
//
// The prefixes are case-sensitive (Deblur, OMEGA and debl choose nothing). The chosen tool sees
// the word as its argv[0] and reads the rest of the line itself. Returns the tool's result; -1
// after the usage text, and -1 after one line naming the known words for any other word.
#pragma once

#include "harness/image_deblur_engine_tester.h"
#include "platform/console/tool_arguments.h"

class CReleaseConfigOrvane {
public:
    virtual ~CReleaseConfigOrvane() = default;

    // The command word, then the blind deblurring tool's line (the omega tool's line is its own
    // entry's).
    static constexpr console::ArgumentSpec kCommandWordArgumentList[] = {
        console::ChoiceByPrefix("commandWord", "deblur|omega", "deblur"),
    };
    static constexpr console::ToolArguments kCommandWordArguments =
        console::DescribeArguments(CHelpInformationManager::kBlindDeblurUsage, kCommandWordArgumentList, 1,
                                   &CImageDeblurEngineTester::kDeblurToolArguments);

    static int DispatchCommandWord(int argc, char** argv);
};
