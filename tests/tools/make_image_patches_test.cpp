// The committed patch loaders are the generator's output, byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/file_bytes.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(MakeImagePatches, ReproducesTheCommittedLoaders) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const ProgramRun run = RunProgram(MAKE_IMAGE_PATCHES_EXE, {dir.path().string()});
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_EQ(dir.entryCount(), 9u);  // nothing but the nine loaders, no temporary left behind
    for (int group = 1; group <= 9; ++group) {
        const std::string name = "image_patch_loaders_group" + std::to_string(group) + ".cpp";
        const Bytes committed = ReadFileBytes(std::string(SOURCE_DIR) + "/patch_data/" + name);
        // Two empty results would compare equal, so the committed side must hold bytes before the
        // comparison means anything.
        ASSERT_FALSE(committed.empty()) << name;
        // EXPECT lets the loop go on, so one run names each group that differs.
        EXPECT_TRUE(ReadFileBytes(dir.file(name)) == committed) << name << " differs from the generator's output";
    }
}

TEST(MakeImagePatches, WritesNothingWithoutAWritableFolder) {
    TempDir dir;
    // The parent folders do not exist either, so the generator's folder check fails and it returns
    // 1 before making a patch.
    const ProgramRun missing = RunProgram(MAKE_IMAGE_PATCHES_EXE, {dir.file("no/such/folder")});
    EXPECT_NE(missing.exitStatus, 0);
    // Without an argument argc is 1, not 2, so it stops at the usage message.
    const ProgramRun usage = RunProgram(MAKE_IMAGE_PATCHES_EXE, {});
    EXPECT_NE(usage.exitStatus, 0);
    EXPECT_EQ(dir.entryCount(), 0u);
}

}  // namespace
