/*
 * Checks that waiting for a key depends on the kind of stream it is given. One stream is the read
 * end of a pipe, the other a pseudo-terminal opened by its name, and both are filled before the
 * call so that nobody has to type.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "harness/wait_for_key.h"

namespace {

// Reads the rest of a stream.
std::string Rest(std::FILE* in) {
    std::string text;
    for (int c; (c = std::fgetc(in)) != EOF;) text += static_cast<char>(c);
    return text;
}

TEST(WaitForKey, ReadsOneLineFromATerminalOnly) {
    // A pipe: returns at once and leaves the input alone.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(write(ends[1], "first\nsecond\n", 13), 13);
    // Without this close Rest would never meet the end of the input and would block after the
    // thirteenth byte.
    close(ends[1]);
    std::FILE* piped = fdopen(ends[0], "r");
    testing::internal::CaptureStdout();
    WaitForKey(piped);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(Rest(piped), "first\nsecond\n");
    std::fclose(piped);

    // A terminal: prompts and consumes exactly one line.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::FILE* terminal = std::fopen(ptsname(master), "r");
    ASSERT_NE(terminal, nullptr);
    // Bytes written to the master side arrive at the terminal as typed input.
    ASSERT_EQ(write(master, "go\nnext\n", 8), 8);
    testing::internal::CaptureStdout();
    WaitForKey(terminal);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Press Enter to continue . . .");
    char line[16] = {};
    ASSERT_NE(std::fgets(line, sizeof line, terminal), nullptr);
    EXPECT_STREQ(line, "next\n");
    std::fclose(terminal);
    close(master);
}

}  // namespace
