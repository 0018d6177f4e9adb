/*
 * Maps each way a program's body can end, by returning or by throwing, to an exit status.
 */
#include "platform/console/program_exit.h"

#include <cstdio>
#include <exception>
#include <new>
#include <string>

namespace console {

int ExitStatusFromResult(int result) {
    if (result == 0) return 0;
    // POSIX systems pass only the low eight bits of an exit status to a waiting parent, so 256
    // would read as 0 there without the replacement by 1.
    const int low = result & 0xff;
    return low != 0 ? low : 1;
}

namespace {

// Prints "<program>: <text>" as one line: line breaks and other control characters of the text
// become spaces.
void PrintOneLine(const char* programName, const std::string& text) {
    std::string line = text;
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    std::fflush(stdout);
    std::printf("%s: %s\n", programName ? programName : "program", line.c_str());
}

}  // namespace

int RunProgramBody(const char* programName, const std::function<int()>& body) {
    // The order of the handlers matters: std::bad_alloc derives from std::exception and would get
    // the general text if that handler came first.
    try {
        return ExitStatusFromResult(body());
    } catch (const std::bad_alloc&) {
        PrintOneLine(programName, "not enough memory.");
    } catch (const std::exception& e) {
        PrintOneLine(programName, std::string("stopped by an error: ") + (e.what() ? e.what() : "(no text)") + ".");
    } catch (...) {
        PrintOneLine(programName, "stopped by an unknown error.");
    }
    return 1;
}

}  // namespace console
