// The console pause of the experiments that stop for the user before they return.
//
// WaitForKey waits only for a person: when the stream is a terminal it prints
// "Press Enter to continue . . ." and reads one line from it; otherwise (a pipe, a file, a
// closed stream, as in tests and CI) it returns at once and reads nothing.
#pragma once

#include <cstdio>

void WaitForKey(std::FILE* in = stdin);
