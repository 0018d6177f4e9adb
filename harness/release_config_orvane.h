// The command-word dispatcher: a second program entry that runs a tool by its first argument.
//
//   (no word)   prints the blind deblurring tool's usage text
//   deblur...   any word beginning with "deblur" (case-sensitive): the blind deblurring tool,
//               between start-up and tear-down of the built-in libraries
//   omega...    any word beginning with "omega": the omega-map tool, without start-up
//
// The chosen tool sees the word as its argv[0]. Returns the tool's result; -1 after the usage
// text, and -1 after one line naming the known words for any other word.
#pragma once

class CReleaseConfigOrvane {
public:
    virtual ~CReleaseConfigOrvane() = default;

    static int DispatchCommandWord(int argc, char** argv);
};
