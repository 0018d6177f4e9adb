/*
 * Checks the console lines of timed stages: Begin opens a line, and End completes it and passes
 * its result code through.
 */
#include "platform/console/timed_stage.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

// Removes the varying digits but insists on six decimals, so a time printed in another format
// would still fail the comparison.
std::string WithoutSeconds(const std::string& s) {
    return std::regex_replace(s, std::regex("Computational time [0-9]+\\.[0-9]{6}\\."), "Computational time T.");
}

TEST(TimedStage, LinesOfDoneAndFailedStagesAndNothingWhenDisabled) {
    testing::internal::CaptureStdout();
    console::TimedStage stage(true);
    stage.Begin("Channel %d of %d", 1, 3);
    EXPECT_EQ(stage.End(0), 0);
    stage.Begin("Saving");
    stage.Begin("Next");  // a stage begun before the last one ended closes it as done
    // A failed stage ends its line without "Done" or a time.
    EXPECT_EQ(stage.End(-3), -3);
    EXPECT_EQ(stage.End(0), 0);  // no line open: nothing
    console::TimedStage quiet(false);
    quiet.Begin("Hidden");
    EXPECT_EQ(quiet.End(0), 0);
    EXPECT_EQ(WithoutSeconds(testing::internal::GetCapturedStdout()),
              "Channel 1 of 3...\t Done. Computational time T.\n"
              "Saving...\t Done. Computational time T.\n"
              "Next...\n");
}

}  // namespace
