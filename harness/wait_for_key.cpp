/*
 * Holds an experiment at the console by discarding one typed line, newline included, when input is
 * a terminal.
 */
#include "harness/wait_for_key.h"

#include <unistd.h>

void WaitForKey(std::FILE* in) {
    if (!in) return;
    const int fd = fileno(in);
    if (fd < 0 || !isatty(fd)) return;
    std::printf("Press Enter to continue . . .");
    // The prompt ends without a newline, so a line-buffered stdout could hold it back while fgetc
    // blocks.
    std::fflush(stdout);
    int c;
    do c = std::fgetc(in);
    while (c != '\n' && c != EOF);
}
