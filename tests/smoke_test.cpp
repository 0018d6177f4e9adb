/*
 * Writes one int through OutputFile and checks that the target appears only after Commit, and that
 * an object destroyed without Commit leaves no file, not even a temporary one. The final count
 * relies on out.bin from the first half being the folder's single entry.
 */
#include <gtest/gtest.h>

#include "platform/console/output_file.h"

#include <cstdio>
#include <filesystem>

TEST(OutputFile, CommitRenamesAndAbandonLeavesNothing) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / "output_file_test";
    fs::create_directories(dir);
    std::string target = (dir / "out.bin").string();
    fs::remove(target);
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
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    fs::remove_all(dir);
}
