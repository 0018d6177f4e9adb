/*
 * Checks that an output file appears under its final name only once committed, and that one
 * destroyed without a commit leaves nothing behind.
 */
#include <gtest/gtest.h>

#include "platform/console/output_file.h"
#include "tests/support/temp_dir.h"

#include <cstdio>
#include <filesystem>

TEST(OutputFile, CommitRenamesAndAbandonLeavesNothing) {
    namespace fs = std::filesystem;
    TempDir temp;
    const fs::path& dir = temp.path();
    std::string target = (dir / "out.bin").string();
    {
        console::OutputFile out(target);
        ASSERT_TRUE(out.ok());
        int v = 7;
        ASSERT_TRUE(out.Write(&v, sizeof v, 1));
        EXPECT_FALSE(fs::exists(target));
        ASSERT_TRUE(out.Commit());
    }
    EXPECT_EQ(fs::file_size(target), sizeof(int));
    {
        console::OutputFile out(target + "2");
        ASSERT_TRUE(out.ok());
    }
    EXPECT_FALSE(fs::exists(target + "2"));
    // Only the committed file remains, so neither writer left a temporary file in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}
