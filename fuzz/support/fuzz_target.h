// What every fuzz target shares. A target is one file fuzz/<reader>_fuzz.cpp that defines
//
//   FUZZ_TARGET(const uint8_t* data, size_t size) { ... }   the reader run on one input, its
//                                                            promises checked with FUZZ_EXPECT
//   FUZZ_SEEDS() { return {...}; }                           the seed inputs, made with the
//                                                            project's own writers
//
// and is picked up by the build without list edits: under clang with RESTORATION_FUZZ it becomes
// the libFuzzer program <reader>_fuzzer; in every build it becomes <reader>_replay, which runs
// the seeds and the kept regression inputs fuzz/regressions/<reader>/ (the ctest Fuzz.<reader>),
// and writes the seeds to a folder for the fuzzer to start from (--write-seeds).
//
// Readers take file names, so inputs are written to files in a scratch folder of the process
// (ScratchFile); the folder is removed when the process ends normally. A broken promise prints
// what failed and aborts, which both the fuzzer and the replay report as a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using FuzzBytes = std::vector<uint8_t>;

// Aborts after printing the failed promise; the fuzzer keeps the input that broke it.
[[noreturn]] void FuzzFailure(const char* promise, const char* file, int line);

#define FUZZ_EXPECT(promise)                                       \
    do {                                                           \
        if (!(promise)) FuzzFailure(#promise, __FILE__, __LINE__); \
    } while (0)

// Path of a file in the process's scratch folder.
std::string ScratchPath(const std::string& name);

// Writes bytes to ScratchPath(name) and returns the path (empty when writing failed).
std::string ScratchFile(const std::string& name, const uint8_t* data, size_t size);

// first followed by rest: the input of a target whose first byte chooses how the rest is read.
FuzzBytes Prefixed(uint8_t first, const FuzzBytes& rest);

// Whole-file bytes (empty for a missing file).
FuzzBytes ReadWholeFile(const std::string& path);

// Standard output goes to /dev/null for the rest of the process: readers print a line per bad
// input, which would slow fuzzing and flood the logs. Later calls do nothing.
void SilenceStandardOutput();

// Seed registration, used by FUZZ_SEEDS.
using FuzzSeedMaker = std::vector<FuzzBytes> (*)();
bool RegisterFuzzSeeds(FuzzSeedMaker maker);
std::vector<FuzzBytes> MakeFuzzSeeds();

#define FUZZ_TARGET(data, size) extern "C" int LLVMFuzzerTestOneInput(data, size)

#define FUZZ_SEEDS()                                                                                    \
    static std::vector<FuzzBytes> FuzzSeedsOfThisTarget();                                              \
    [[maybe_unused]] static const bool fuzzSeedsRegistered = RegisterFuzzSeeds(&FuzzSeedsOfThisTarget); \
    static std::vector<FuzzBytes> FuzzSeedsOfThisTarget()
