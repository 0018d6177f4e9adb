// Every entry of the deblur-tools program against hostile input, run as a user runs it: the built
// program as a child process in a fresh working folder under a memory and a time limit.
//
// The cases of a tool entry come from the description of its command line in the registry
// (ToolRecord::arguments): no arguments; too few; every numeric argument replaced in turn by each
// of kHostileNumbers and by the values at the ends of its range (the largest finite numbers where it
// has none), every number by values within 1e-10 of 1 (kNearOne) and, for whole numbers, the size
// just above the fixture pictures' (every choice by words that are and are not its choices, every
// listed whole number by other spellings of it); both sides of a size (a picture's width and
// height, a kernel's) at their largest at once; a range of numbered inputs empty (its first number
// after its last, also with those sides at their largest) and partly present (frames 0 and 1 only);
// every input file, named on the command line or read from a fixed place, replaced in turn by a
// missing, an empty, a truncated and an other-size file; every output put into a folder that does
// not exist; and the examples themselves, which must succeed. Each fixed experiment runs once in an empty folder. The
// other arguments keep their examples and the inputs are small valid fixtures (32 x 32 pictures),
// so the cases stay cheap. The sanitizer build leaves out the values the shared reader refuses
// (the same code in both builds) and runs each value it takes in all the arguments that take it at
// once.
//
// A case fails on a signal, a sanitizer report, an uncaught exception or one that reaches the
// program's last-resort catch ("stopped by an error"; running out of memory counts as passing the
// memory limit), the time or memory limit, an exit status of 0 where the case must be refused (a
// value outside the argument's range, a word that is not a choice, a missing, empty or truncated
// input, inputs of sizes that do not agree, an output that cannot be written, an experiment whose
// files are missing), any file or folder left by a failed run, a changed input, and a written
// output that is not finite or holds one value only. A refused value must print the reader's line
// that names its argument; a refusal of an input that is missing, empty or truncated must name it
// (a numbered one by a frame's name), and an experiment whose files are missing must name one of
// them.
//
// Reproducers of reported faults (Reproducers()) add exact command lines over their own small
// fixtures, with the same limits and checks, each with the refusal status and the one line of
// message it must give.
//
// One ctest case per tool entry, one per family for its experiments and one per group of
// reproducers, so ctest -j spreads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "engines/deconvolution/sparse_matrix_deconvolution_engine.h"
#include "engines/kernel_estimation/rideded_eroro_01.h"
#include "engines/located_kernels/okf_kernel_file.h"
#include "foundation/integer_name_format.h"
#include "foundation/malloc_array.h"
#include "foundation/my_simple_image_io.h"
#include "foundation/radiance_rgbe.h"
#include "harness/tool_registry.h"
#include "platform/console/tool_arguments.h"
#include "spatially_varying/spv_kernel_manager.h"
#include "tests/support/address_space_limit.h"
#include "tests/support/file_bytes.h"
#include "tests/support/kernel_field.h"
#include "tests/support/limited_run.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using console::ArgumentKind;
using console::ArgumentSpec;
using console::ToolArguments;

// Cases that fail until the entries they name are mended elsewhere: "<entry> <case>". A pending
// case that passes fails the test, so the list shrinks as they are mended.
const std::set<std::string> kPendingFaults = {};
// Likewise for faults only the sanitizer build sees (undefined arithmetic the plain build passes
// over).
const std::set<std::string> kPendingSanitizerFaults = {};

const char* const kHostileNumbers[] = {"abc", "nan", "inf", "-inf", "-1", "0", "1e12", "2147483648", "100000"};
// Numbers within 1e-10 of 1 (ratios there give the level counts and divisions by ln ratio their
// extremes); the second is the largest double below 1.
const char* const kNearOne[] = {"0.9999999999", "0.99999999999999989", "1.0000000001"};

constexpr int kSide = 32;  // fixture pictures are kSide x kSide; picture-size arguments take kSide
constexpr int kOtherWidth = 24, kOtherHeight = 20;
constexpr int kFixtureKernelSide = 3;    // the kernel size of kernel folders (the entries' examples)
constexpr int kFrameCount = 16;          // numbered frames 0 .. 15
constexpr int kPartlyPresentFrames = 2;  // a partly present set: frames 0 and 1 (every example reads frame 2)
constexpr int kOkfStep = 8;              // the lattice steps of .okf folders (the entries' examples)

constexpr bool kSanitized = kAddressSanitizerBuild;
constexpr double kSecondsPerRun = kSanitized ? 60.0 : 20.0;
constexpr unsigned long long kMemoryBytes = 1ULL << 30;
// Children run at once by one ctest case: most cases are short refusals that wait on process
// start-up more than on a core.
constexpr int kParallelRuns = 4;

// Runs job(0) .. job(count - 1) kParallelRuns at a time (each case in its own folder and process)
// and returns their verdicts in order (empty for a case that passes).
std::vector<std::string> RunAll(size_t count, const std::function<std::string(size_t)>& job) {
    std::vector<std::string> verdicts(count);
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < kParallelRuns; ++w)
        workers.emplace_back([&] {
            for (size_t j = next++; j < count; j = next++) verdicts[j] = job(j);
        });
    for (std::thread& worker : workers) worker.join();
    return verdicts;
}

// The groups of a table of command lines, in the order they first appear: one ctest case each.
template <typename Row>
std::vector<std::string> GroupsOf(const std::vector<Row>& table) {
    std::vector<std::string> groups;
    for (const Row& row : table)
        if (std::find(groups.begin(), groups.end(), row.group) == groups.end()) groups.push_back(row.group);
    return groups;
}

// Runs the rows of one group of a table of command lines and expects each verdict empty.
template <typename Row>
void CheckGroup(const std::string& group, const std::vector<Row>& table, std::string (*run)(const Row&)) {
    std::vector<Row> rows;
    for (const Row& row : table)
        if (row.group == group) rows.push_back(row);
    const auto start = std::chrono::steady_clock::now();
    const std::vector<std::string> verdicts = RunAll(rows.size(), [&](size_t j) { return run(rows[j]); });
    for (size_t j = 0; j < rows.size(); ++j) {
        std::string line = std::filesystem::path(rows[j].program).filename().string();
        for (const std::string& argument : rows[j].arguments) line += " " + argument;
        EXPECT_TRUE(verdicts[j].empty()) << line << ": " << verdicts[j];
    }
    std::printf("%s: %zu rows in %.1f s\n", group.c_str(), rows.size(),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

// kPartly: a numbered input with its first kPartlyPresentFrames frames only (valid ones).
enum class Variant { kValid, kMissing, kEmpty, kTruncated, kOtherSize, kPartly };

const char* VariantName(Variant variant) {
    switch (variant) {
        case Variant::kValid:
            return "valid";
        case Variant::kMissing:
            return "missing";
        case Variant::kEmpty:
            return "empty";
        case Variant::kTruncated:
            return "truncated";
        case Variant::kOtherSize:
            return "other-size";
        case Variant::kPartly:
            return "partly present";
    }
    return "?";
}

bool IsNumeric(ArgumentKind kind) {
    return kind == ArgumentKind::kInteger || kind == ArgumentKind::kPictureWidth ||
           kind == ArgumentKind::kPictureHeight || kind == ArgumentKind::kNumber;
}

bool IsOutput(ArgumentKind kind) {
    return kind == ArgumentKind::kPictureOutput || kind == ArgumentKind::kRadianceOutput ||
           kind == ArgumentKind::kMatrixOutput;
}

// Whether the strict reading of the description takes text for spec: whole decimal integers,
// finite decimal numbers, each within the argument's range (a number of kNonZero not 0), and a
// choice's words as its flags read them.
bool Accepts(const ArgumentSpec& spec, const std::string& text) {
    if (spec.kind == ArgumentKind::kChoice) {
        const std::string choices = spec.choices;
        for (size_t start = 0; start <= choices.size();) {
            const size_t end = std::min(choices.find('|', start), choices.size());
            const std::string word = choices.substr(start, end - start);
            if (spec.flags & console::kByFirstLetter) {
                if (!text.empty() && !word.empty() && word[0] == text[0]) return true;
            } else if (spec.flags & console::kByPrefix) {
                if (!word.empty() && text.compare(0, word.size(), word) == 0) return true;
            } else if (text == word) {
                return true;
            }
            start = end + 1;
        }
        return false;
    }
    if (text.empty()) return false;
    if (spec.kind == ArgumentKind::kNumber) {
        if (text.find_first_not_of("+-.0123456789eE") != std::string::npos) return false;
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        if (*end != '\0' || !std::isfinite(value)) return false;
        if ((spec.flags & console::kNonZero) && value == 0.0) return false;
        const bool lowOpen = spec.ends == console::kOpenLow || spec.ends == console::kOpen;
        const bool highOpen = spec.ends == console::kOpenHigh || spec.ends == console::kOpen;
        return (lowOpen ? value > spec.low : value >= spec.low) && (highOpen ? value < spec.high : value <= spec.high);
    }
    const size_t digits = text[0] == '-' || text[0] == '+' ? 1 : 0;
    if (text.size() == digits || text.find_first_not_of("0123456789", digits) != std::string::npos) return false;
    const long double value = std::strtold(text.c_str(), nullptr);
    if (!(value >= spec.low && value <= spec.high)) return false;
    if (!spec.choices) return true;
    for (const char* listed = spec.choices; listed;
         listed = std::strchr(listed, '|') ? std::strchr(listed, '|') + 1 : nullptr)
        if (std::strtold(listed, nullptr) == value) return true;
    return false;
}

// The values at the ends of an argument's range (the largest finite numbers where it has no end)
// and, for whole numbers, the size just above the fixture pictures': each either taken, and then
// run or refused by the entry without a fault, or refused by the reader.
std::vector<std::string> RangeValues(const ArgumentSpec& spec) {
    std::vector<std::string> values;
    if (spec.kind == ArgumentKind::kNumber) {
        for (double end : {spec.low, spec.high}) {
            char text[64];
            std::snprintf(text, sizeof text, "%.17g", std::isinf(end) ? std::copysign(DBL_MAX, end) : end);
            values.push_back(text);
        }
    } else {
        values = {std::to_string(static_cast<long long>(spec.low)), std::to_string(static_cast<long long>(spec.high)),
                  std::to_string(kSide + 1)};
    }
    return values;
}

// The words a choice is tried with: taken ones (its first word, and a longer word or one of
// another case where the choice reads the first letter or a prefix) and refused ones.
std::vector<std::string> ChoiceValues(const ArgumentSpec& spec) {
    const std::string first(spec.choices, std::strcspn(spec.choices, "|"));
    std::vector<std::string> values = {"", first + "x", "?", "bogus"};
    if (spec.flags & console::kByPrefix) values.push_back(first.substr(0, first.size() - 1));
    return values;
}

// Whether output names the file name; a numbered name ("%04d.png") by one of its frames (its
// conversion as a run of at least that many digits).
bool NamesFile(const std::string& output, const std::string& name) {
    if (name.find('%') == std::string::npos) return output.find(name) != std::string::npos;
    std::string pattern;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '%') {
            size_t j = i + 1;
            while (j < name.size() && std::isdigit(static_cast<unsigned char>(name[j]))) ++j;
            const int width = j > i + 1 ? std::atoi(name.substr(i + 1, j - i - 1).c_str()) : 1;
            pattern += "[0-9]{" + std::to_string(std::max(width, 1)) + ",}";
            i = j;  // the conversion letter
        } else {
            if (std::strchr("\\^$.|?*+()[]{}", name[i])) pattern += '\\';
            pattern += name[i];
        }
    }
    return std::regex_search(output, std::regex(pattern));
}

// Whether output holds the reader's line that refuses the argument name ("name must ...").
bool SaysRefused(const std::string& output, const std::string& name) {
    const std::string start = name + " must ";
    for (size_t at = 0; at < output.size();) {
        if (output.compare(at, start.size(), start) == 0) return true;
        at = output.find('\n', at);
        if (at == std::string::npos) break;
        ++at;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Fixtures: every kind of input in every variant, made once per process in a library folder and
// copied into each case's folder.

// A picture as photographs hold them, values within [0, 1]: a night sky on the left half, exact
// black but for a star on the border clipped to white and a dimmer one (the tools that pad and fit
// once refused right answers where a fit decays inside black), and a textured right half with an
// exact white box (the omega map then finds smooth and rough parts).
std::vector<double> PicturePlanes(int width, int height, int channels) {
    std::vector<double> planes(static_cast<size_t>(width) * height * channels);
    for (int c = 0; c < channels; ++c)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                double v = 0.0;
                if (2 * x < width) {
                    const double border = (x * x + (y - height / 2.0) * (y - height / 2.0)) / 2.0;
                    const double dim = (x - width / 4.0) * (x - width / 4.0) + (y - 2.0) * (y - 2.0);
                    v = std::min(1.0, 1.8 * std::exp(-border) + (0.3 + 0.2 * c) * std::exp(-dim));
                    if (v < 0.02) v = 0.0;
                } else {
                    const unsigned hash = (x * 73856093u) ^ (y * 19349663u) ^ (c * 83492791u);
                    const double texture = static_cast<double>(hash % 1000) / 1000.0 - 0.5;
                    const bool whiteBox =
                        8 * x >= 5 * width && 8 * x < 7 * width && 8 * y >= height && 8 * y < 3 * height;
                    v = whiteBox ? 1.0 : 0.5 + 0.3 * std::sin(0.7 * x + c) * std::cos(0.5 * y) + 0.1 * texture;
                }
                planes[(static_cast<size_t>(c) * height + y) * width + x] = v;
            }
    return planes;
}

// Kernel values of one located kernel: a blob that sums to 1.
std::string KernelText(int side) {
    const std::vector<double> kernel = kernel_field::KernelAt(1, 2, 5, 5, side, side);
    std::string text;
    char number[64];
    for (size_t i = 0; i < kernel.size(); ++i) {
        std::snprintf(number, sizeof number, "%.17g%s", kernel[i], (i + 1) % side == 0 ? "\n" : " ");
        text += number;
    }
    return text;
}

void WriteText(const fs::path& path, const std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

void Truncate(const fs::path& path) {
    Bytes bytes = ReadFileBytes(path.string());
    bytes.resize(bytes.size() / 2);
    WriteFileBytes(path.string(), bytes);
}

// Writes the .skl of the 3 x 3 kernel field of a width x height picture under path with the
// project's writer, after edit (when given) has changed the record.
void WriteSkl(const fs::path& path, int width, int height, const std::function<void(SpvKernel*)>& edit) {
    const std::vector<double> grid = kernel_field::Field(width, height, 3, 3);
    const std::unique_ptr<SpvKernel, void (*)(SpvKernel*)> skl(CSpvKernelManager::CreateSpvKernel(),
                                                               &CSpvKernelManager::FreeSpvKernel);
    ASSERT_NE(skl, nullptr);
    skl->imageWidth = width;
    skl->imageHeight = height;
    skl->kernelWidth = skl->kernelHeight = 3;
    ASSERT_EQ(BuildBlurMatrixFromKernelGrid(width, height, 3, 3, grid.data(), &skl->matrix), 0);
    if (edit) edit(skl.get());
    const std::string written = CSpvKernelManager::SklFileName(path.c_str());  // ".skl" appended
    ASSERT_EQ(CSpvKernelManager::SaveSklFile(written.c_str(), skl.get()), 0);
    if (written != path.string()) fs::rename(written, path);
}

class FixtureLibrary {
public:
    // The fixture of kind in variant (a file or a folder), made on first use; an empty path for
    // a missing one.
    fs::path Get(ArgumentKind kind, Variant variant) {
        if (variant == Variant::kMissing) return {};
        const std::string key = std::to_string(static_cast<int>(kind)) + "-" + VariantName(variant);
        const fs::path path = dir_.path() / key;
        const std::lock_guard<std::mutex> lock(mutex_);
        if (made_.insert(key).second) Make(kind, variant, path);
        return path;
    }

private:
    void Make(ArgumentKind kind, Variant variant, const fs::path& path) {
        const bool other = variant == Variant::kOtherSize;
        const int width = other ? kOtherWidth : kSide, height = other ? kOtherHeight : kSide;
        if (variant == Variant::kEmpty) {
            if (kind == ArgumentKind::kKernelFolder || kind == ArgumentKind::kOkfFolder) fs::create_directories(path);
            else WriteText(path, "");
            return;
        }
        switch (kind) {
            case ArgumentKind::kPicture: {
                const std::vector<double> planes = PicturePlanes(width, height, 3);
                ASSERT_EQ(CMySimpleImageIO::SaveImagePlanesA(planes.data(), width, height, 3,
                                                             (path.string() + ".png").c_str()),
                          0);
                fs::rename(path.string() + ".png", path);
                break;
            }
            case ArgumentKind::kKernelPicture: {
                const int kW = other ? 3 : 5, kH = other ? 7 : 5;
                const std::vector<double> kernel = kernel_field::KernelAt(2, 1, 5, 5, kW, kH);
                std::vector<double> scaled(kernel.size());
                const double peak = *std::max_element(kernel.begin(), kernel.end());
                for (size_t i = 0; i < kernel.size(); ++i) scaled[i] = kernel[i] / peak;
                ASSERT_EQ(CMySimpleImageIO::SaveGrayImageA(scaled.data(), kW, kH, (path.string() + ".png").c_str(),
                                                           kGraySavePlain),
                          0);
                fs::rename(path.string() + ".png", path);
                break;
            }
            case ArgumentKind::kRadiancePicture: {
                std::vector<double> planes = PicturePlanes(width, height, 3);
                for (double& value : planes) value *= 4.0;
                ASSERT_EQ(ImageDump(path.c_str(), planes.data(), width, height, 3), 0);
                break;
            }
            case ArgumentKind::kMatrixFile:
                WriteSkl(path, width, height, {});
                break;
            case ArgumentKind::kGridFile: {
                const std::vector<double> grid = kernel_field::Field(width, height, 3, 3);
                ASSERT_EQ(
                    CRidededEroro_01::WriteSgtFile((path.string() + ".sgt").c_str(), width, height, 3, 3, grid.data()),
                    0);
                fs::rename(path.string() + ".sgt", path);
                break;
            }
            case ArgumentKind::kKernelFolder: {
                // Two kernels at (4, 4) and (12, 12), one-based from the top-left.
                fs::create_directories(path);
                const int side = other ? 2 : kFixtureKernelSide;
                WriteText(path / "locations.dat", "4 12\n4 12\n");
                for (int id = 1; id <= 2; ++id) {
                    const fs::path kernel = path / ("kernel" + std::to_string(id) + ".dat");
                    WriteText(kernel, KernelText(side));
                    if (variant == Variant::kTruncated) Truncate(kernel);
                }
                break;
            }
            case ArgumentKind::kOkfFolder: {
                // The lattice of steps kOkfStep x kOkfStep (the entries' examples) has its files.
                fs::create_directories(path);
                const int side = other ? 2 : kFixtureKernelSide;
                for (int y = kOkfStep / 2; y < kSide; y += kOkfStep)
                    for (int x = kOkfStep / 2; x < kSide; x += kOkfStep) {
                        const std::vector<double> kernel = kernel_field::KernelAt(x, y, kSide, kSide, side, side);
                        const std::string name =
                            (path / FormatIntegerName("glassKernelSave_%08d_%03d_%03d.okf", y * kSide + x + 1, x, y))
                                .string();
                        ASSERT_EQ(WriteOkfFile(kernel.data(), side, side, name.c_str()), 0);
                        if (variant == Variant::kTruncated) Truncate(name);
                    }
                break;
            }
            default:
                FAIL() << "no fixture for argument kind " << static_cast<int>(kind);
        }
        if (variant == Variant::kTruncated && fs::is_regular_file(path)) Truncate(path);
    }

    TempDir dir_;
    std::mutex mutex_;
    std::set<std::string> made_;
};

FixtureLibrary& Fixtures() {
    static FixtureLibrary library;
    return library;
}

// Copies the fixture of kind in variant to target (every frame of a numbered name, or the first
// kPartlyPresentFrames of them for a partly present one).
void PlaceInput(ArgumentKind kind, Variant variant, const fs::path& target) {
    const fs::path source = Fixtures().Get(kind, variant == Variant::kPartly ? Variant::kValid : variant);
    if (source.empty()) return;
    std::vector<fs::path> targets;
    const std::string name = target.filename().string();
    if (name.find('%') != std::string::npos) {
        const int frames = variant == Variant::kPartly ? kPartlyPresentFrames : kFrameCount;
        for (int frame = 0; frame < frames; ++frame)
            targets.push_back(target.parent_path() / FormatIntegerName(name.c_str(), frame));
    } else {
        targets.push_back(target);
    }
    for (const fs::path& path : targets) {
        fs::create_directories(path.parent_path());
        fs::copy(source, path, fs::copy_options::recursive);
    }
}

// ---------------------------------------------------------------------------------------------
// Cases.

struct Input {
    ArgumentKind kind;
    std::string path;  // relative to the working folder
    unsigned flags;
};

struct Case {
    std::string label;
    std::vector<std::string> arguments;  // after the entry's name
    bool mustRefuse = false;
    std::map<size_t, Variant> variants;  // input index -> its variant (others valid)
    std::vector<std::string> mustName;   // a refusal must name one of these (NamesFile)
    bool mustSucceed = false;
    std::string refusedArgument = {};  // a value the reader refuses: the argument its line must name
    bool mayBeFlat = false;            // a value at a range's end: a written output may hold one value only
};

struct EntryPlan {
    std::string name;
    std::vector<ArgumentSpec> arguments;  // the flattened description
    std::vector<std::string> baseline;
    std::vector<Input> inputs;                             // those named on the line first
    std::vector<std::pair<size_t, ArgumentKind>> outputs;  // position (0-based) and kind
    std::vector<Case> cases;
};

std::string FileNameFor(ArgumentKind kind, size_t position) {
    const std::string stem = "arg" + std::to_string(position + 1);
    switch (kind) {
        case ArgumentKind::kPicture:
            return stem + ".png";
        case ArgumentKind::kKernelPicture:
            return stem + "_kernel.png";
        case ArgumentKind::kRadiancePicture:
            return stem + ".hdr";
        case ArgumentKind::kMatrixFile:
            return stem + ".skl";
        case ArgumentKind::kGridFile:
            return stem + ".sgt";
        case ArgumentKind::kKernelFolder:
            return stem + "_kernels";
        case ArgumentKind::kOkfFolder:
            return stem + "_okf";
        case ArgumentKind::kRadianceOutput:
            return stem + "_out.hdr";
        case ArgumentKind::kMatrixOutput:
            return stem + "_out.skl";
        default:
            return stem + "_out.png";
    }
}

EntryPlan PlanEntry(const ToolRecord& record) {
    EntryPlan plan;
    plan.name = record.name;
    // The arguments of the entry and, for a command word, of the tool it chooses.
    size_t ownCount = 0;
    int required = 0;
    for (const ToolArguments* part = record.arguments; part; part = part->then) {
        if (part == record.arguments) ownCount = static_cast<size_t>(part->count);
        required = static_cast<int>(plan.arguments.size()) + part->required;
        plan.arguments.insert(plan.arguments.end(), part->arguments, part->arguments + part->count);
        for (int i = 0; i < part->fixedCount; ++i)
            plan.inputs.push_back({part->fixedInputs[i].kind, part->fixedInputs[i].name, part->fixedInputs[i].flags});
    }
    std::vector<Input> named;
    for (size_t p = 0; p < plan.arguments.size(); ++p) {
        const ArgumentSpec& spec = plan.arguments[p];
        if (spec.kind == ArgumentKind::kPictureWidth || spec.kind == ArgumentKind::kPictureHeight) {
            plan.baseline.push_back(std::to_string(kSide));
        } else if (IsNumeric(spec.kind) || spec.kind == ArgumentKind::kChoice) {
            plan.baseline.push_back(spec.example ? spec.example : "");
        } else {
            plan.baseline.push_back(FileNameFor(spec.kind, p));
            if (IsOutput(spec.kind)) plan.outputs.push_back({p, spec.kind});
            else named.push_back({spec.kind, plan.baseline.back(), spec.flags});
        }
    }
    plan.inputs.insert(plan.inputs.begin(), named.begin(), named.end());

    // Arguments of a chosen tool are read by the tool's own entry, which has its own cases: here
    // a few refusals of each show that this path reads them by the same description.
    auto chosenTool = [&](size_t p) { return p >= ownCount; };

    plan.cases.push_back({"no arguments", {}, true, {}, {}});
    if (required > 0) {
        Case tooFew{"too few arguments", {plan.baseline.begin(), plan.baseline.begin() + required - 1}, true, {}, {}};
        plan.cases.push_back(tooFew);
    }
    std::map<std::string, Case> accepted;  // the sanitizer build's grouped cases, by value
    Case examples{"examples", plan.baseline, false, {}, {}};
    examples.mustSucceed = true;
    plan.cases.push_back(examples);
    for (size_t p = 0; p < plan.arguments.size(); ++p) {
        const ArgumentSpec& spec = plan.arguments[p];
        std::vector<std::string> values, rangeValues;
        if (IsNumeric(spec.kind) && chosenTool(p)) {
            values = {"abc", "-1", "2147483648"};
        } else if (IsNumeric(spec.kind)) {
            values.assign(std::begin(kHostileNumbers), std::end(kHostileNumbers));
            rangeValues = RangeValues(spec);
            // Extremes like a range's ends: values within 1e-10 of 1, other spellings of a listed
            // whole number.
            if (spec.kind == ArgumentKind::kNumber)
                rangeValues.insert(rangeValues.end(), std::begin(kNearOne), std::end(kNearOne));
            if (spec.choices) {
                const std::string first(spec.choices, std::strcspn(spec.choices, "|"));
                rangeValues.insert(rangeValues.end(), {"+" + first, "0" + first});
            }
            for (const std::string& value : rangeValues)
                if (std::find(values.begin(), values.end(), value) == values.end()) values.push_back(value);
        } else if (spec.kind == ArgumentKind::kChoice) {
            values = ChoiceValues(spec);
        } else if (IsOutput(spec.kind)) {
            Case unwritable{spec.name + std::string(" in a missing folder"), plan.baseline, true, {}, {}};
            unwritable.arguments[p] = "no_such_folder/" + plan.baseline[p];
            plan.cases.push_back(unwritable);
        }
        for (const std::string& value : values) {
            Case c{spec.name + std::string("=") + value, plan.baseline, false, {}, {}};
            c.arguments[p] = value;
            c.mustRefuse = !Accepts(spec, value);
            if (c.mustRefuse) c.refusedArgument = spec.name;
            // A value at a range's end, or a size beyond the picture's (a kernel or window larger
            // than the picture, say), may rightly give a flat result.
            c.mayBeFlat = std::find(rangeValues.begin(), rangeValues.end(), value) != rangeValues.end() ||
                          (spec.kind != ArgumentKind::kNumber && !c.mustRefuse && std::atoll(value.c_str()) > kSide);
            if (!c.mustRefuse && chosenTool(p)) continue;
            // A value the description refuses stops the entry in the shared reader before any of
            // its own work: the sanitizer build, where every run costs several times more, runs
            // only the cases that reach the entry's work, and those with one value in every
            // argument that takes it at once.
            if (kSanitized && !c.mustRefuse) {
                auto group = accepted.find(value);
                if (group == accepted.end())
                    group =
                        accepted
                            .emplace(value, Case{"every argument that takes " + value, plan.baseline, false, {}, {}})
                            .first;
                group->second.arguments[p] = value;
                group->second.mayBeFlat = group->second.mayBeFlat || c.mayBeFlat;
            }
            if (!kSanitized) plan.cases.push_back(c);
        }
    }
    for (auto& [value, group] : accepted) plan.cases.push_back(group);

    // Several arguments at once, in both builds: both sides of a size at their largest (a width and
    // the height of the same name), and the range of numbered inputs empty (its first number one
    // after its last, or the largest after the least), also with those sides at their largest.
    std::vector<size_t> sides;
    for (size_t p = 0; p < plan.arguments.size() && !chosenTool(p); ++p) {
        std::string height = plan.arguments[p].name;
        const size_t at = height.find("idth");
        if (!IsNumeric(plan.arguments[p].kind) || plan.arguments[p].kind == ArgumentKind::kNumber ||
            at == std::string::npos || at == 0)
            continue;
        height.replace(at - 1, 5, height[at - 1] == 'W' ? "Height" : "height");
        for (size_t q = 0; q < plan.arguments.size() && !chosenTool(q); ++q)
            if (plan.arguments[q].name == height && plan.arguments[q].kind != ArgumentKind::kNumber)
                sides.insert(sides.end(), {p, q});
    }
    auto atLargest = [&](Case c, const std::vector<size_t>& positions) {
        for (size_t p : positions) c.arguments[p] = std::to_string(static_cast<long long>(plan.arguments[p].high));
        c.mayBeFlat = true;
        return c;
    };
    for (size_t k = 0; k < sides.size(); k += 2) {
        const std::string label = std::string(plan.arguments[sides[k]].name) + " and " +
                                  plan.arguments[sides[k + 1]].name + " at their largest";
        plan.cases.push_back(atLargest(Case{label, plan.baseline, false, {}, {}}, {sides[k], sides[k + 1]}));
    }
    size_t first = plan.arguments.size(), last = plan.arguments.size();
    for (size_t p = 0; p < plan.arguments.size() && !chosenTool(p); ++p) {
        if (plan.arguments[p].flags & console::kRangeFirst) first = p;
        if (plan.arguments[p].flags & console::kRangeLast) last = p;
    }
    if (first < plan.arguments.size() && last < plan.arguments.size()) {
        Case empty{"an empty range", plan.baseline, false, {}, {}};
        empty.arguments[first] = std::to_string(std::atoll(plan.baseline[last].c_str()) + 1);
        Case ends{"a range from the largest to the least", plan.baseline, false, {}, {}};
        ends.arguments[first] = std::to_string(static_cast<long long>(plan.arguments[first].high));
        ends.arguments[last] = std::to_string(static_cast<long long>(plan.arguments[last].low));
        plan.cases.insert(plan.cases.end(), {empty, ends});
        if (!sides.empty()) {
            Case wide = atLargest(empty, sides);
            wide.label += " with every side at its largest";
            plan.cases.push_back(wide);
        }
    }

    for (size_t i = 0; i < plan.inputs.size(); ++i) {
        const Input& input = plan.inputs[i];
        std::vector<Variant> variants = {Variant::kMissing, Variant::kEmpty, Variant::kTruncated, Variant::kOtherSize};
        if (input.path.find('%') != std::string::npos) variants.push_back(Variant::kPartly);
        for (Variant variant : variants) {
            Case c{input.path + " " + VariantName(variant), plan.baseline, false, {{i, variant}}, {}};
            // A refusal of a file that cannot be read names it (a numbered one by a frame's name).
            if (variant != Variant::kOtherSize) c.mustName = {input.path};
            // Text kernels are read as far as they go, a short file warned about and normalised, so
            // a truncated kernel folder is not refused for that alone.
            if (variant == Variant::kOtherSize) c.mustRefuse = (input.flags & console::kSizeBound) != 0;
            else if (variant == Variant::kTruncated && input.kind == ArgumentKind::kKernelFolder) c.mustRefuse = false;
            else c.mustRefuse = (input.flags & console::kMayBeAbsent) == 0;
            plan.cases.push_back(c);
        }
    }
    return plan;
}

// The files an experiment's usage says it reads: "(reads a, b and c[, writes ...])".
std::vector<std::string> ListedReads(const char* usage) {
    std::vector<std::string> names;
    std::string text = usage;
    const size_t start = text.find("(reads ");
    if (start == std::string::npos) return names;
    text = text.substr(start + 7);
    text = text.substr(0, std::min(text.find(')'), text.find(", writes")));
    size_t at = 0;
    while (at < text.size()) {
        size_t end = std::min(text.find(", ", at), text.find(" and ", at));
        if (end == std::string::npos) end = text.size();
        const std::string name = text.substr(at, end - at);
        if (!name.empty()) names.push_back(name);
        at = end + (text.compare(end, 5, " and ") == 0 ? 5 : 2);
    }
    return names;
}

// ---------------------------------------------------------------------------------------------
// Running a case.

struct Snapshot {
    std::map<std::string, Bytes> files;
    std::set<std::string> folders;
};

Snapshot Take(const fs::path& root) {
    Snapshot snapshot;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(entry.path(), root).string();
        if (entry.is_directory()) snapshot.folders.insert(name);
        else snapshot.files[name] = ReadFileBytes(entry.path().string());
    }
    return snapshot;
}

// Empty when the written output is finite and (unless it may be flat) holds more than one value;
// otherwise what is wrong.
std::string CheckWrittenOutput(ArgumentKind kind, const fs::path& path, bool mayBeFlat) {
    if (!fs::exists(path)) return "reported success but wrote no " + path.filename().string();
    std::vector<double> values;
    if (kind == ArgumentKind::kMatrixOutput) {
        SpvKernel* skl = CSpvKernelManager::CreateSpvKernel();
        if (CSpvKernelManager::LoadSklFile(path.c_str(), skl) == 0)
            values.assign(skl->matrix.values, skl->matrix.values + skl->matrix.nnz);
        CSpvKernelManager::FreeSpvKernel(skl);
    } else {
        int width = 0, height = 0, channels = 0;
        double* loaded = nullptr;
        if (kind == ArgumentKind::kRadianceOutput) {
            if (CHDRIOAgent::LoadHdrImage(path.c_str(), &loaded, &width, &height, &channels) < 0) loaded = nullptr;
        } else {
            loaded = CMySimpleImageIO::LoadImagePlanes(path.c_str(), &width, &height, &channels);
        }
        MallocArray<double> planes(loaded);
        if (planes) values.assign(planes.get(), planes.get() + static_cast<size_t>(width) * height * channels);
    }
    if (values.empty()) return "wrote " + path.filename().string() + ", which cannot be read back";
    for (double value : values)
        if (!std::isfinite(value)) return "wrote non-finite values into " + path.filename().string();
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    if (!mayBeFlat && *high - *low < 1e-12) return "wrote one value only into " + path.filename().string();
    return {};
}

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

std::string Lowered(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

RunLimits ChildLimits() {
    RunLimits limits;
    limits.seconds = kSecondsPerRun;
    limits.environment = {{"OMP_NUM_THREADS", "1"}, {"OMP_WAIT_POLICY", "passive"}, {"OPENBLAS_NUM_THREADS", "1"}};
    if (kSanitized) {
        // The sanitizers reserve far more address space than they use: the limit is on the
        // allocations and the resident size instead, both reported by the sanitizer. The leak
        // check at exit is left to the suite's own runs of the entries: here it would double the
        // cost of every refusal.
        const char* given = std::getenv("ASAN_OPTIONS");
        std::string options = given ? std::string(given) + ":" : std::string();
        options += "max_allocation_size_mb=1024:hard_rss_limit_mb=2048:detect_leaks=0";
        limits.environment.push_back({"ASAN_OPTIONS", options});
    } else {
        limits.memoryBytes = kMemoryBytes;
    }
    return limits;
}

// What is wrong with a finished run whatever its case: how it ended (a signal, a limit, a
// sanitizer report, an uncaught exception, status 0 where it must refuse), a changed or removed
// input and, after a failure, a file or folder it left or a refusal that names none of mustName.
std::vector<std::string> RunFaults(const LimitedRun& run, bool mustRefuse, const Snapshot& before,
                                   const Snapshot& after, const std::vector<std::string>& mustName) {
    const std::string output = run.output + run.errors;
    std::vector<std::string> faults;
    if (!run.started) return {"the program could not be started"};
    if (run.timedOut || run.signal == SIGXCPU || run.signal == SIGKILL) faults.push_back("passed the time limit");
    else if (run.signal)
        faults.push_back("ended by signal " + std::to_string(run.signal) + " (" + strsignal(run.signal) + ")");
    if (Contains(run.errors, "Sanitizer") || Contains(run.errors, "runtime error:"))
        faults.push_back(Contains(run.errors, "rss limit") || Contains(run.errors, "allocation-size-too-big") ||
                                 Contains(run.errors, "out of memory")
                             ? "passed the memory limit"
                             : "sanitizer report");
    else if (Contains(Lowered(output), "not enough memory") || Contains(Lowered(output), "out of memory"))
        faults.push_back("passed the memory limit");
    if (Contains(run.errors, "terminate called")) faults.push_back("uncaught exception");
    // The programs' last-resort catch turns any other exception into one line and status 1: an
    // entry that refuses a value must say so itself (running out of memory is counted above).
    if (Contains(output, ": stopped by an error") || Contains(output, ": stopped by an unknown error"))
        faults.push_back("an exception reached the program's last-resort catch");
    if (run.exited && run.exitStatus == 0 && mustRefuse) faults.push_back("exit status 0 where it must refuse");

    for (const auto& [name, bytes] : before.files) {
        const auto found = after.files.find(name);
        if (found == after.files.end() || found->second != bytes) faults.push_back("changed or removed input " + name);
    }
    if (!run.exited || run.exitStatus != 0) {
        for (const auto& entry : after.files)
            if (!before.files.count(entry.first)) faults.push_back("left file " + entry.first);
        for (const std::string& folder : after.folders)
            if (!before.folders.count(folder)) faults.push_back("left folder " + folder);
        if (!mustName.empty() &&
            std::none_of(mustName.begin(), mustName.end(), [&](const std::string& n) { return NamesFile(output, n); }))
            faults.push_back("names none of its missing files");
    }
    return faults;
}

// The faults in one line, then how the run ended and the end of what it printed; empty for none.
std::string Verdict(const std::vector<std::string>& faults, const LimitedRun& run) {
    if (faults.empty()) return {};
    std::string text;
    for (const std::string& fault : faults) text += (text.empty() ? "" : "; ") + fault;
    const std::string output = run.output + run.errors;
    std::string tail = output.size() > 600 ? "..." + output.substr(output.size() - 600) : output;
    return text + " (exit " + std::to_string(run.exitStatus) + ", " + std::to_string(run.seconds) +
           " s)\n    output: " + tail;
}

// Runs one case; returns what is wrong with it (empty when it passes).
std::string RunCase(const EntryPlan& plan, const Case& c) {
    TempDir root;
    if (!root.ok()) return "no temporary folder";
    const fs::path work = root.path() / "work";
    fs::create_directories(work);
    for (size_t i = 0; i < plan.inputs.size(); ++i) {
        const auto found = c.variants.find(i);
        const Variant variant = found == c.variants.end() ? Variant::kValid : found->second;
        PlaceInput(plan.inputs[i].kind, variant, work / plan.inputs[i].path);
    }
    const Snapshot before = Take(root.path());

    std::vector<std::string> arguments = {plan.name};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const LimitedRun run = RunWithLimits(DEBLUR_TOOLS_EXE, arguments, work.string(), ChildLimits());

    std::vector<std::string> faults = RunFaults(run, c.mustRefuse, before, Take(root.path()), c.mustName);
    const bool failed = !run.exited || run.exitStatus != 0;
    if (c.mustSucceed && failed) faults.push_back("failed on valid input");
    if (!c.refusedArgument.empty() && failed && !SaysRefused(run.output, c.refusedArgument))
        faults.push_back("no line of the reader names " + c.refusedArgument);
    if (run.started && !failed) {
        for (const auto& [position, kind] : plan.outputs) {
            const std::string& name = c.arguments.size() > position ? c.arguments[position] : std::string();
            if (name.empty() || name != plan.baseline[position]) continue;
            const std::string wrong = CheckWrittenOutput(kind, work / name, c.mayBeFlat);
            if (!wrong.empty()) faults.push_back(wrong);
        }
    }
    return Verdict(faults, run);
}

void Check(const std::string& entry, const Case& c, const std::string& wrong) {
    const std::string key = entry + " " + c.label;
    const bool pending = kPendingFaults.count(key) > 0 || (kSanitized && kPendingSanitizerFaults.count(key) > 0);
    if (pending && wrong.empty()) ADD_FAILURE() << key << ": passes now; remove it from kPendingFaults";
    else if (!pending && !wrong.empty())
        ADD_FAILURE() << key << " [" << (c.arguments.empty() ? "" : c.arguments[0]) << " ...]: " << wrong;
}

// ---------------------------------------------------------------------------------------------
// The ctest cases: one per tool entry, one per family for its experiments.

struct Target {
    std::string label;
    const ToolFamily* family;
    const ToolRecord* tool;  // null: the family's experiments
};

std::string Identifier(const std::string& text) {
    std::string id;
    for (char c : text) id += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return id;
}

std::vector<Target> Targets() {
    std::vector<Target> targets;
    for (const ToolFamily& family : ToolFamilies()) {
        bool experiments = false;
        for (size_t i = 0; i < family.count; ++i) {
            const ToolRecord& record = family.records[i];
            if (record.arguments) targets.push_back({Identifier(record.name), &family, &record});
            else experiments = true;
        }
        if (experiments) targets.push_back({Identifier(family.title) + "_Experiments", &family, nullptr});
    }
    return targets;
}

void PrintTo(const Target& target, std::ostream* out) { *out << target.label; }

class HostileInput : public testing::TestWithParam<Target> {};

TEST_P(HostileInput, IsRefusedCleanly) {
    const Target& target = GetParam();
    std::vector<EntryPlan> plans;
    if (target.tool) {
        plans.push_back(PlanEntry(*target.tool));
    } else {
        for (size_t i = 0; i < target.family->count; ++i) {
            const ToolRecord& record = target.family->records[i];
            if (record.arguments) continue;
            EntryPlan plan;
            plan.name = record.name;
            Case c{"in an empty folder", {}, false, {}, ListedReads(record.usage)};
            c.mustRefuse = !c.mustName.empty();
            plan.cases.push_back(c);
            plans.push_back(plan);
        }
    }
    // The fixtures are made first, then the cases run kParallelRuns at a time (each in its own
    // folder and process); their verdicts are checked here in order.
    struct Job {
        const EntryPlan* plan;
        const Case* c;
    };
    std::vector<Job> jobs;
    for (const EntryPlan& plan : plans)
        for (const Case& c : plan.cases) {
            for (size_t i = 0; i < plan.inputs.size(); ++i) {
                const auto found = c.variants.find(i);
                Fixtures().Get(plan.inputs[i].kind, found == c.variants.end() ? Variant::kValid : found->second);
            }
            jobs.push_back({&plan, &c});
        }
    if (HasFatalFailure()) return;
    const auto start = std::chrono::steady_clock::now();
    const std::vector<std::string> verdicts =
        RunAll(jobs.size(), [&](size_t j) { return RunCase(*jobs[j].plan, *jobs[j].c); });
    for (size_t j = 0; j < jobs.size(); ++j) Check(jobs[j].plan->name, *jobs[j].c, verdicts[j]);
    std::printf("%s: %zu runs in %.1f s\n", target.label.c_str(), jobs.size(),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

INSTANTIATE_TEST_SUITE_P(DeblurTools, HostileInput, testing::ValuesIn(Targets()),
                         [](const testing::TestParamInfo<Target>& info) { return info.param.label; });

TEST(HostileInputPlan, EveryExampleIsAccepted) {
    for (const ToolFamily& family : ToolFamilies())
        for (size_t i = 0; i < family.count; ++i) {
            const ToolRecord& record = family.records[i];
            if (!record.arguments) continue;
            const EntryPlan plan = PlanEntry(record);
            for (size_t p = 0; p < plan.arguments.size(); ++p) {
                const ArgumentSpec& spec = plan.arguments[p];
                if (IsNumeric(spec.kind) || spec.kind == ArgumentKind::kChoice) {
                    EXPECT_TRUE(Accepts(spec, plan.baseline[p])) << record.name << " " << spec.name;
                }
            }
        }
}

// ---------------------------------------------------------------------------------------------
// Reproducers of reported faults: each row runs one exact command line over its own small
// fixtures, with the limits and checks of the cases above, and must end with its refusal status
// and, where the behaviour is specific, one line that holds every part of `says`.

constexpr double kReproducerSeconds = kSanitized ? 30.0 : 5.0;  // all of them are quick refusals
constexpr int kWideWidth = 64, kWideHeight = 48;
// A picture wide enough that the located kernel's inner taps on its first row alone pass the
// matrix's int32 counts.
constexpr int kLongWidth = 6000, kLongHeight = 600, kHugeKernelSide = 1001;
constexpr int kSparseLatticeSide = 4096;

enum class Made {
    kPicture,                // the library's kSide x kSide picture
    kKernelPicture,          // the library's 5 x 5 kernel picture
    kWidePicture,            // a kWideWidth x kWideHeight picture
    kRadiance,               // the library's kSide x kSide Radiance picture
    kOtherSizeRadiance,      // the library's other-size Radiance picture
    kGrid,                   // the library's .sgt grid of 3 x 3 kernels for kSide x kSide pictures
    kMatrix,                 // the library's .skl for kSide x kSide pictures
    kKernelFolder,           // the library's located kernels of side kFixtureKernelSide
    kSklTurned,              // .skl of a kWideHeight x kWideWidth picture (the wide one's pixel count)
    kSklNamingHugePicture,   // .skl of the wide picture whose header names 100000 x 100000 pictures
    kSklCountingHugeMatrix,  // that file with counts of a 2e9 x 2e9 matrix it does not hold
    kSklAllZero,             // .skl of the wide picture with no non-zero entry
    kSklHugeValues,          // .skl of the wide picture whose entries are all 1e300
    kBlurredWidePicture,     // the kWideWidth x kWideHeight picture blurred along its rows by 5 pixels
    kLongPicture,            // a kLongWidth x kLongHeight picture
    kHugeKernelFolder,       // one located kernel of kHugeKernelSide x kHugeKernelSide ones
    kSparseOkfLattice,       // three 3 x 3 .okf files of the kSparseLatticeSide lattice of steps kOkfStep
};

struct Placed {
    Made what;
    std::string path;  // relative to the working folder; a numbered name places frames 0 .. 15
};

struct Reproducer {
    std::string group;  // the ctest case that runs it
    std::string program;
    std::vector<std::string> arguments;  // for deblur-tools the entry's name first
    std::vector<Placed> fixtures;
    int status;                     // the exit status it must end with (-1 -> 255, -2 -> 254, ...)
    std::vector<std::string> says;  // parts of one line it must print
    std::string mustNotSay;
    unsigned long long memoryBytes = kMemoryBytes;  // the plain build's address-space limit
};

void WriteMadeSkl(Made what, const fs::path& path) {
    const bool turned = what == Made::kSklTurned;
    WriteSkl(path, turned ? kWideHeight : kWideWidth, turned ? kWideWidth : kWideHeight, [what](SpvKernel* skl) {
        if (what == Made::kSklNamingHugePicture || what == Made::kSklCountingHugeMatrix)
            skl->imageWidth = skl->imageHeight = 100000;
        for (int e = 0; e < skl->matrix.nnz; ++e)
            if (what == Made::kSklAllZero) skl->matrix.values[e] = 0.0;
            else if (what == Made::kSklHugeValues) skl->matrix.values[e] = 1e300;
    });
    if (what == Made::kSklCountingHugeMatrix) {
        // The header's int32 counts: cols at byte 16, rows at byte 24 (little-endian).
        Bytes bytes = ReadFileBytes(path.string());
        const unsigned count = 2000000000u;
        for (size_t at : {16u, 24u})
            for (int b = 0; b < 4; ++b) bytes[at + b] = static_cast<unsigned char>(count >> (8 * b));
        WriteFileBytes(path.string(), bytes);
    }
}

void PlaceMade(Made what, const fs::path& target) {
    fs::create_directories(target.parent_path());
    switch (what) {
        case Made::kPicture:
            return PlaceInput(ArgumentKind::kPicture, Variant::kValid, target);
        case Made::kKernelPicture:
            return PlaceInput(ArgumentKind::kKernelPicture, Variant::kValid, target);
        case Made::kRadiance:
            return PlaceInput(ArgumentKind::kRadiancePicture, Variant::kValid, target);
        case Made::kOtherSizeRadiance:
            return PlaceInput(ArgumentKind::kRadiancePicture, Variant::kOtherSize, target);
        case Made::kGrid:
            return PlaceInput(ArgumentKind::kGridFile, Variant::kValid, target);
        case Made::kMatrix:
            return PlaceInput(ArgumentKind::kMatrixFile, Variant::kValid, target);
        case Made::kKernelFolder:
            return PlaceInput(ArgumentKind::kKernelFolder, Variant::kValid, target);
        case Made::kHugeKernelFolder: {
            fs::create_directories(target);
            WriteText(target / "locations.dat", "1 1\n");
            std::string row;
            for (int x = 0; x < kHugeKernelSide; ++x) row += x ? " 1" : "1";
            std::string text;
            for (int y = 0; y < kHugeKernelSide; ++y) text += row + "\n";
            return WriteText(target / "kernel1.dat", text);
        }
        case Made::kSparseOkfLattice: {
            fs::create_directories(target);
            const std::vector<double> kernel(9, 1.0 / 9);
            for (const auto& [x, y] : {std::pair{4, 4}, {12, 4}, {4, 12}}) {
                const std::string name =
                    FormatIntegerName("glassKernelSave_%08d_%03d_%03d.okf", y * kSparseLatticeSide + x + 1, x, y);
                ASSERT_EQ(WriteOkfFile(kernel.data(), 3, 3, (target / name).c_str()), 0);
            }
            return;
        }
        case Made::kLongPicture:
        case Made::kBlurredWidePicture:
        case Made::kWidePicture: {
            const bool wide = what != Made::kLongPicture;
            const int width = wide ? kWideWidth : kLongWidth, height = wide ? kWideHeight : kLongHeight;
            std::vector<double> planes = PicturePlanes(width, height, 3);
            if (what == Made::kBlurredWidePicture) {  // a blur the blind tool can find
                const std::vector<double> sharp = planes;
                for (size_t row = 0; row < planes.size() / width; ++row)
                    for (int x = 0; x < width; ++x) {
                        double sum = 0.0;
                        for (int d = -2; d <= 2; ++d) sum += sharp[row * width + std::clamp(x + d, 0, width - 1)];
                        planes[row * width + x] = sum / 5;
                    }
            }
            ASSERT_EQ(CMySimpleImageIO::SaveImagePlanesA(planes.data(), width, height, 3, target.c_str()), 0);
            return;
        }
        default:
            return WriteMadeSkl(what, target);
    }
}

// Whether one line of text holds every part.
bool SaysOnOneLine(const std::string& text, const std::vector<std::string>& parts) {
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = text.substr(start, end - start);
        if (std::all_of(parts.begin(), parts.end(),
                        [&](const std::string& part) { return Contains(line, part.c_str()); }))
            return true;
        start = end + 1;
    }
    return false;
}

// A working folder "work" under root with the fixtures placed in it.
fs::path WorkFolderWith(const TempDir& root, const std::vector<Placed>& fixtures) {
    const fs::path work = root.path() / "work";
    fs::create_directories(work);
    for (const Placed& placed : fixtures) PlaceMade(placed.what, work / placed.path);
    return work;
}

std::string RunReproducer(const Reproducer& row) {
    TempDir root;
    if (!root.ok()) return "no temporary folder";
    const fs::path work = WorkFolderWith(root, row.fixtures);
    const Snapshot before = Take(root.path());
    RunLimits limits = ChildLimits();
    limits.seconds = kReproducerSeconds;
    if (!kSanitized) limits.memoryBytes = row.memoryBytes;
    const LimitedRun run = RunWithLimits(row.program, row.arguments, work.string(), limits);
    std::vector<std::string> faults = RunFaults(run, true, before, Take(root.path()), {});
    const std::string output = run.output + run.errors;
    if (run.exited && run.exitStatus != 0 && run.exitStatus != row.status)
        faults.push_back("exit status " + std::to_string(run.exitStatus) + ", not " + std::to_string(row.status));
    if (!row.says.empty() && !SaysOnOneLine(output, row.says)) {
        std::string parts;
        for (const std::string& part : row.says) parts += (parts.empty() ? "\"" : ", \"") + part + "\"";
        faults.push_back("no line says " + parts);
    }
    if (!row.mustNotSay.empty() && Contains(output, row.mustNotSay.c_str()))
        faults.push_back("says \"" + row.mustNotSay + "\"");
    return Verdict(faults, run);
}

// The super-resolution image experiments and one file each reads (the first it opens).
const std::pair<const char*, const char*> kSuperResolutionExperimentFiles[] = {
    {"RunSRImageEngineTest", "watch/watch_nn1.png"},
    {"RunSRImageEngine3Test", "velmora/fishExample1/0020.png"},
    {"RunPhaseSplitTest", "velmora/inFrameOrig3.png"},
    {"RunErrorMapBlendingTest", "velmora/inFrame01_4.png"},
    {"RunUpsampleImageTest", "tl.png"},
    {"RunPaddedUpsampleTest", "0023.png"},
};

std::vector<Reproducer> Reproducers() {
    const std::string tools = DEBLUR_TOOLS_EXE;
    std::vector<Reproducer> rows;
    // Kernel sides out of range, also through the versioned entry and the command word.
    for (const std::vector<std::string>& entry : std::vector<std::vector<std::string>>{
             {"RunDeblurTool"}, {"RunVersionedDeblurTool"}, {"DispatchCommandWord", "deblur"}}) {
        for (const auto& [width, height] : {std::pair<const char*, const char*>{"-1", "9"}, {"9", "2147483648"}}) {
            std::vector<std::string> arguments = entry;
            arguments.insert(arguments.end(), {"in.png", "out.png", width, height});
            rows.push_back({"BlindDeblurring",
                            tools,
                            arguments,
                            {{Made::kPicture, "in.png"}},
                            255,
                            {std::string(width[0] == '-' ? "kernelWidth must" : "kernelHeight must")},
                            ""});
        }
    }
    rows.push_back({"BlindDeblurring",
                    tools,
                    {"RunDeblurTool", "in.png", "out.png", "9", "9", "0.618", "0.01", "0.2", "0.0667", "nan", "0",
                     "0.5", "2", "1.2", "7"},
                    {{Made::kPicture, "in.png"}},
                    255,
                    {"weight1 must be a finite number"},
                    ""});
    // Where the kernel estimate's arithmetic ends (the README's figures): a prior weight above 1.25
    // leaves the L1 solve its start, zeros; a data scale that overflows.
    const std::vector<std::string> blindLine = {"RunDeblurTool", "in.png", "out.png", "3", "3", "0.618", "0.01",
                                                "0.2",           "0.0667", "0",       "0", "0", "0",     "0"};
    for (const auto& [strength, unfit, says] : {std::tuple<const char*, const char*, const char*>{
                                                    "0.2", "12.6", "no coefficient of the estimate is positive"},
                                                {"1e308", "7", "the data scale is not a number"},
                                                {"4.9e-324", "7", "the data scale is not a number"}}) {
        std::vector<std::string> arguments = blindLine;
        arguments[7] = strength;
        arguments.push_back(unfit);
        rows.push_back({"BlindDeblurring", tools, arguments, {{Made::kPicture, "in.png"}}, 254, {says}, ""});
    }
    // A ratio within 1e-10 of 1: more levels than an int counts (the count was converted first).
    rows.push_back({"BlindDeblurring",
                    tools,
                    {"RunDeblurTool", "in.png", "out.png", "3", "3", "0.9999999999"},
                    {{Made::kPicture, "in.png"}},
                    255,
                    {"a 3 x 3 kernel and ratio 0.99999999989999999 give more than 2147483647 levels"},
                    ""});

    // The calibration: a kernel side past 32 bits, one far wider than the pictures and a 3 x 3 one,
    // each from one picture pair, too few for the kernel.
    const std::vector<Placed> onePair = {{Made::kPicture, "latent_calib/image_index_00001.png"},
                                         {Made::kPicture, "distort_calib/image_index_00001.png"}};
    rows.push_back({"GlassKernels",
                    tools,
                    {"RunCalibrationTool", "20", "1", "2147483648", "5", "1", "1"},
                    onePair,
                    255,
                    {"kernelWidth must be within"},
                    ""});
    rows.push_back({"GlassKernels",
                    tools,
                    {"RunCalibrationTool", "20", "1", "100000", "5", "1", "1"},
                    onePair,
                    252,
                    {"Cannot calibrate 100000 x 5 kernels from 1 picture pair", "pairs are needed"},
                    ""});
    rows.push_back({"GlassKernels",
                    tools,
                    {"RunCalibrationTool", "0", "1", "3", "3", "1", "1"},
                    onePair,
                    252,
                    {"Cannot calibrate 3 x 3 kernels from 1 picture pair", "pairs are needed"},
                    ""});

    // Kept values: none, and past 32 bits (more than a kernel's values keeps them all: a value with
    // a meaning, below).
    const std::vector<Placed> sequence = {{Made::kPicture, "distort/vesk_filtered_%05d.png"},
                                          {Made::kGrid, "../glassKernelSaveFile_45x45_v1.sgt"}};
    rows.push_back({"GlassKernels", tools, {"RunTopValuesDeconvTest", "0"}, sequence, 255, {"k must"}, ""});
    rows.push_back({"GlassKernels", tools, {"RunTopValuesDeconvTest", "2147483648"}, sequence, 255, {"k must"}, ""});

    // Restoration and re-blur with .skl files.
    rows.push_back({"GlassRestoration",
                    tools,
                    {"RunGlassReblurBlendTool", "a.png", "b.png", "o.png", "m.skl", "nan"},
                    {{Made::kPicture, "a.png"}, {Made::kPicture, "b.png"}, {Made::kMatrix, "m.skl"}},
                    255,
                    {"ratio must be a finite number"},
                    ""});
    rows.push_back({"GlassRestoration",
                    tools,
                    {"RunPaddedDeblurTool", "deblur", "in.png", "/no/such/dir/out.png", "5", "5", "0.001"},
                    {{Made::kPicture, "in.png"}, {Made::kKernelFolder, "kernels"}},
                    252,
                    {"Cannot write image /no/such/dir/out.png"},
                    ""});
    const std::pair<Made, std::vector<std::string>> matrices[] = {
        {Made::kSklTurned, {"made for 48 x 64 pictures, not 64 x 48"}},
        {Made::kSklNamingHugePicture, {"made for 100000 x 100000 pictures"}},
        {Made::kSklCountingHugeMatrix, {"does not match its counts"}},
        {Made::kSklAllZero, {"no non-zero entry"}},
        {Made::kSklHugeValues, {"is not finite"}},
    };
    for (const auto& [what, says] : matrices) {
        const std::vector<Placed> fixtures = {{Made::kWidePicture, "in.png"}, {what, "m.skl"}};
        std::vector<std::string> lineParts = says;
        lineParts.insert(lineParts.begin(), "m.skl");
        rows.push_back({"GlassRestoration",
                        tools,
                        {"RunGlassDeconvolutionTool", "in.png", "out.png", "m.skl", "0.001"},
                        fixtures,
                        253,
                        lineParts,
                        ""});
        rows.push_back(
            {"GlassRestoration", DEBLUR_EXE, {"in.png", "out.png", "m.skl", "0.001"}, fixtures, 253, lineParts, ""});
    }

    // A located-kernel matrix past the int32 counts of its record, where no .skl file is made.
    rows.push_back({"GlassRestoration",
                    tools,
                    {"RunBlurDeblurTool", "blur", "in.png", "out.png", "1001", "1001"},
                    {{Made::kLongPicture, "in.png"}, {Made::kHugeKernelFolder, "kernels"}},
                    252,
                    {"The blur matrix needs more than 2147483646 entries", "32-bit counts"},
                    ".skl"});
    // Lattices beyond memory: its own table (the exit status of a memory refusal), and the matrix of
    // three dense kernels repaired into every slot of a 4096 x 4096 lattice, refused from the kernels
    // read before the slots are repaired. Without an address-space limit (sanitizer build) they
    // would depend on the machine's memory.
    if (!kSanitized) {
        rows.push_back(
            {"GlassKernels",
             tools,
             {"RunOkfToSklTool", "5100", "5100", "101", "101", "8", "8", "okf"},
             {},
             252,
             {"Cannot read a kernel lattice of 405769 locations of 101 x 101", "more memory than is available"},
             ""});
        const std::string side = std::to_string(kSparseLatticeSide);
        rows.push_back({"GlassKernels",
                        tools,
                        {"RunOkfToSklTool", side, side, "3", "3", "8", "8", "okf"},
                        {{Made::kSparseOkfLattice, "okf"}},
                        252,
                        {"The blur matrix needs more memory than is available"},
                        "[INFO] Kernel ID"});
    }

    // Radiance pictures: none at all, and two of different sizes.
    rows.push_back(
        {"KernelEstimation", tools, {"RunHdrKernelEstimationTest"}, {}, 254, {"Cannot open", "clearu2.hdr"}, ""});
    rows.push_back({"KernelEstimation",
                    tools,
                    {"RunHdrKernelTool", "blur.hdr", "clear.hdr", "5", "5", "0.9", "kernel.png"},
                    {{Made::kRadiance, "blur.hdr"}, {Made::kOtherSizeRadiance, "clear.hdr"}},
                    254,
                    {"clear.hdr", "is not of the size of", "blur.hdr"},
                    "Cannot open"});

    // Video frames of another size than the command line gives (also the largest width), and a
    // width past 32 bits: refused before the engine is set up for that size, which takes about
    // 900 MB at 16000 x 48 (in a 256 MB address space its set-up fails with another status and
    // message).
    const std::vector<Placed> frames = {{Made::kPicture, "%04d.png"}};
    rows.push_back({"SuperResolution",
                    tools,
                    {"RunVideoSR2Tool", "16000", "48", "1", "2", "2"},
                    frames,
                    253,
                    {"0001.png", "is 32 x 32, not 16000 x 48"},
                    ""});
    rows.push_back({"SuperResolution",
                    tools,
                    {"RunVideoSR2Tool", "2147483647", "48", "1", "2", "2"},
                    frames,
                    253,
                    {"0001.png", "is 32 x 32, not 2147483647 x 48"},
                    ""});
    rows.push_back({"SuperResolution",
                    tools,
                    {"RunVideoSR2Tool", "2147483648", "48", "1", "2", "2"},
                    frames,
                    255,
                    {"width must"},
                    ""});
    for (size_t r = rows.size() - 3; r < rows.size(); ++r) rows[r].memoryBytes = 256ULL << 20;
    // The image experiments, in an empty folder, name a file they read.
    for (const auto& [name, file] : kSuperResolutionExperimentFiles)
        rows.push_back({"SuperResolution", tools, {name}, {}, 255, {"Cannot open", file}, ""});
    return rows;
}

class HostileInputReproducers : public testing::TestWithParam<std::string> {};

TEST_P(HostileInputReproducers, AreRefusedCleanly) { CheckGroup(GetParam(), Reproducers(), &RunReproducer); }

INSTANTIATE_TEST_SUITE_P(DeblurTools, HostileInputReproducers, testing::ValuesIn(GroupsOf(Reproducers())),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

// ---------------------------------------------------------------------------------------------
// Values the entries give a meaning to, beside values they equal: both command lines must run
// (status 0, no fault) and write the same bytes into every output the row names; a row without an
// equivalent must run.

struct SameResult {
    std::string group;  // the ctest case that runs it
    std::string program;
    std::vector<std::string> arguments;   // for deblur-tools the entry's name first
    std::vector<std::string> equivalent;  // empty: the row must only run
    std::vector<Placed> fixtures;
    std::vector<std::string> outputs;  // relative to the working folder
};

using Changes = std::vector<std::pair<size_t, const char*>>;

// A command line with some of its arguments replaced (position in the line, entry's name at 0).
std::vector<std::string> Changed(std::vector<std::string> line, const Changes& changes) {
    for (const auto& [position, value] : changes) line[position] = value;
    return line;
}

std::vector<SameResult> SameResults() {
    const std::string tools = DEBLUR_TOOLS_EXE;
    const std::vector<Placed> picture = {{Made::kPicture, "in.png"}};
    const std::vector<Placed> blurredPicture = {{Made::kBlurredWidePicture, "in.png"}};
    const std::vector<Placed> deconvolution = {{Made::kPicture, "in.png"}, {Made::kKernelPicture, "k.png"}};
    const std::vector<Placed> radiance = {{Made::kRadiance, "in.hdr"}, {Made::kKernelPicture, "k.png"}};
    const std::vector<Placed> glass = {{Made::kPicture, "in.png"}, {Made::kMatrix, "m.skl"}};
    const std::vector<Placed> blend = {{Made::kPicture, "a.png"}, {Made::kPicture, "b.png"}, {Made::kMatrix, "m.skl"}};
    const std::vector<Placed> located = {{Made::kPicture, "in.png"}, {Made::kKernelFolder, "kernels"}};
    const std::vector<std::string> out = {"out.png"}, hdrOut = {"out.hdr"};
    const std::vector<std::string> pictureAndKernel = {"out.png", "outKernel.png"};
    const char* const kLargest = "1.7976931348623157e308";
    // The lines the rows change: a 3 x 3 blind estimate (one level) with all ten settings, the
    // file tools without ringing layers, and the other entries with their examples.
    const std::vector<std::string> blind = {"RunDeblurTool", "in.png", "out.png", "3", "3", "0.618", "0.01", "0.2",
                                            "0.0667",        "0",      "0",       "0", "0", "0",     "7"};
    const std::vector<std::string> file = {
        "RunFileDeconvTool", "in.png", "k.png", "out.png", "1", "0.01", "1", "0", "0", "0", "0"};
    const std::vector<std::string> local = {"RunLocalPriorDeconvTool", "in.png", "k.png", "out.png", "1", "0.01", "1"};
    const std::vector<std::string> hdr = {"RunHdrDeconvTool", "in.hdr", "k.png", "out.hdr", "1", "0.01", "1"};
    const std::vector<std::string> omegaTool = {"RunOmegaTool", "in.png", "out.png", "R", "5"};
    const std::vector<std::string> omega = {"DispatchCommandWord", "omega", "in.png", "out.png", "G", "5"};
    const std::vector<std::string> word = {"DispatchCommandWord", "deblur", "in.png", "out.png", "3", "3"};
    std::vector<std::string> blindWord = {"DispatchCommandWord", "deblur"};
    blindWord.insert(blindWord.end(), blind.begin() + 1, blind.end());
    const std::vector<std::string> restore = {"RunGlassDeconvolutionTool", "in.png", "out.png", "m.skl", "0.001"};
    const std::vector<std::string> program = {"in.png", "out.png", "m.skl", "0.001"};
    const std::vector<std::string> located3 = {"RunBlurDeblurTool", "deblur", "in.png", "out.png", "3", "3", "0.002"};
    const std::vector<std::string> reblur = {"RunGlassReblurBlendTool", "a.png", "b.png", "out.png", "m.skl", "0.42"};
    const std::vector<std::string> topValues = {"RunTopValuesDeconvTest", "9"};
    const std::vector<std::string> video = {"RunVideoSR2Tool", "32", "32", "1", "1", "4"};
    const std::vector<std::string> emptyVideo = {"RunVideoSRTool", "1024", "1024", "3", "1"};
    const std::vector<std::string> emptyVideo2 = {"RunVideoSR2Tool", "1024", "1024", "3", "1", "4"};
    const std::vector<Placed> sequence = {{Made::kPicture, "distort/vesk_filtered_%05d.png"},
                                          {Made::kGrid, "../glassKernelSaveFile_45x45_v1.sgt"}};
    const std::vector<Placed> frames = {{Made::kPicture, "%04d.png"}};
    const std::vector<std::string> restored = {"restored/vesk_filtered_00001_out1.png",
                                               "restored/vesk_filtered_00015_out1.png"};
    const std::vector<std::string> videoOut = {"output0001.png"}, none = {};
    // Each row: a group, the program, the line, what the row changes, what its equivalent
    // changes (none: the row must only run), its fixtures and the outputs compared.
    const struct {
        const char* group;
        std::string program;
        const std::vector<std::string>& line;
        Changes changes;
        std::optional<Changes> equivalent;
        const std::vector<Placed>& fixtures;
        const std::vector<std::string>& outputs;
    } rows[] = {
        // A channel by its first letter, a command word by its prefix.
        {"Choices", tools, omegaTool, {{3, "b2"}}, Changes{{3, "B"}}, picture, out},
        {"Choices", tools, omega, {{1, "omega2"}, {4, "green"}}, Changes{}, picture, out},
        {"Choices", tools, word, {{1, "deblur2"}}, Changes{}, picture, pictureAndKernel},
        // The blind tool: deblurStrength enters squared, noiseStr and modelUnfitStr / 10 are weights
        // that count as 1e-12 at or below it, kCutRatio below 0 cuts nothing, a layer weight counts
        // above 1e-10 in magnitude.
        {"BlindDeblurring", tools, blind, {{7, "-0.2"}}, Changes{{7, "0.2"}}, picture, pictureAndKernel},
        {"BlindDeblurring", tools, blind, {{6, "-5"}}, Changes{{6, "1e-12"}}, picture, pictureAndKernel},
        {"BlindDeblurring", tools, blind, {{14, "-7"}}, Changes{{14, "0"}}, picture, pictureAndKernel},
        {"BlindDeblurring", tools, blind, {{8, "-0.5"}}, Changes{{8, "0"}}, picture, pictureAndKernel},
        {"BlindDeblurring", tools, blind, {{11, "-1e-11"}}, Changes{}, picture, pictureAndKernel},
        {"BlindDeblurring", tools, blind, {{14, "12.5"}}, std::nullopt, picture, pictureAndKernel},
        {"BlindDeblurring", tools, blind, {{11, "-0.5"}, {13, "-1.2"}}, std::nullopt, picture, pictureAndKernel},
        // Layer weights up to the largest finite numbers, alone and together, also through the
        // command word: the layers' sum and the final sharpening (of pictures of 37 x 37 and more)
        // stay finite where a blur is found.
        {"BlindDeblurring",
         tools,
         blind,
         {{3, "5"}, {4, "5"}, {11, "1e308"}},
         std::nullopt,
         blurredPicture,
         pictureAndKernel},
        {"BlindDeblurring",
         tools,
         blind,
         {{9, kLargest}, {10, kLargest}, {11, kLargest}, {12, kLargest}, {13, kLargest}},
         std::nullopt,
         blurredPicture,
         pictureAndKernel},
        {"BlindDeblurring",
         tools,
         blindWord,
         {{4, "5"}, {5, "5"}, {12, "-1.7976931348623157e308"}},
         std::nullopt,
         blurredPicture,
         pictureAndKernel},
        // Deconvolution from files: every boundaryType but 0 pads smoothly, noiseStr / 2000 is a
        // weight, ringing layers as the blind tool's.
        {"Deconvolution", tools, file, {{4, "2"}}, Changes{}, deconvolution, out},
        {"Deconvolution", tools, file, {{4, "-3"}, {5, "-5"}}, Changes{{5, "1e-9"}}, deconvolution, out},
        {"Deconvolution", tools, file, {{5, "0"}, {7, "-1e-11"}}, Changes{{5, "1e-9"}}, deconvolution, out},
        {"Deconvolution", tools, file, {{9, "-0.5"}}, std::nullopt, deconvolution, out},
        {"Deconvolution", tools, local, {{4, "7"}, {5, "0"}}, Changes{{5, "-5"}}, deconvolution, out},
        {"Deconvolution", tools, hdr, {{5, "-5"}}, Changes{{5, "0"}}, radiance, hdrOut},
        // The sparse-matrix engines: a weight at or below 1e-12 counts as 1e-12.
        {"GlassRestoration", tools, restore, {{4, "0"}}, Changes{{4, "1e-13"}}, glass, out},
        {"GlassRestoration", DEBLUR_EXE, program, {{3, "-5"}}, Changes{{3, "0"}}, glass, out},
        {"GlassRestoration", tools, located3, {{6, "-5"}}, Changes{{6, "0"}}, located, out},
        {"GlassRestoration", tools, reblur, {{5, "1.5"}}, std::nullopt, blend, out},
        {"GlassRestoration", tools, reblur, {{5, "-0.5"}}, std::nullopt, blend, out},
        // A count of the kernels' values or more keeps them all (the grid's kernels are 3 x 3).
        {"GlassKernels", tools, topValues, {{1, "10"}}, Changes{{1, "9"}}, sequence, restored},
        {"GlassKernels", tools, topValues, {{1, "2147483647"}}, Changes{{1, "9"}}, sequence, restored},
        // The scale is a whole number, then 2 or 4; a first frame after the last enlarges nothing,
        // and sets nothing up for the frames' size.
        {"SuperResolution", tools, video, {{5, "+4"}}, Changes{}, frames, videoOut},
        {"SuperResolution", tools, video, {{5, "04"}}, Changes{}, frames, videoOut},
        {"SuperResolution", tools, emptyVideo, {}, std::nullopt, frames, none},
        {"SuperResolution", tools, emptyVideo2, {}, std::nullopt, frames, none},
    };
    std::vector<SameResult> table;
    for (const auto& row : rows)
        table.push_back({row.group, row.program, Changed(row.line, row.changes),
                         row.equivalent ? Changed(row.line, *row.equivalent) : std::vector<std::string>{}, row.fixtures,
                         row.outputs});
    return table;
}

// Runs one line in a fresh folder with the row's fixtures; the faults, and the outputs' bytes.
std::string RunLine(const SameResult& row, const std::vector<std::string>& arguments, std::vector<Bytes>* outputs) {
    TempDir root;
    if (!root.ok()) return "no temporary folder";
    const fs::path work = WorkFolderWith(root, row.fixtures);
    const Snapshot before = Take(root.path());
    const LimitedRun run = RunWithLimits(row.program, arguments, work.string(), ChildLimits());
    std::vector<std::string> faults = RunFaults(run, false, before, Take(root.path()), {});
    if (!run.exited || run.exitStatus != 0) faults.push_back("did not run");
    for (const std::string& name : row.outputs) {
        if (!fs::exists(work / name)) faults.push_back("wrote no " + name);
        else outputs->push_back(ReadFileBytes((work / name).string()));
    }
    return Verdict(faults, run);
}

std::string RunSameResult(const SameResult& row) {
    std::vector<Bytes> written, equivalent;
    std::string wrong = RunLine(row, row.arguments, &written);
    if (!wrong.empty() || row.equivalent.empty()) return wrong;
    wrong = RunLine(row, row.equivalent, &equivalent);
    if (!wrong.empty()) return "its equivalent: " + wrong;
    for (size_t i = 0; i < row.outputs.size(); ++i)
        if (written[i] != equivalent[i]) return row.outputs[i] + " differs from its equivalent's";
    return {};
}

class ValuesWithAMeaning : public testing::TestWithParam<std::string> {};

TEST_P(ValuesWithAMeaning, RunAsTheirEquivalents) { CheckGroup(GetParam(), SameResults(), &RunSameResult); }

INSTANTIATE_TEST_SUITE_P(DeblurTools, ValuesWithAMeaning, testing::ValuesIn(GroupsOf(SameResults())),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

// The listing of each super-resolution image experiment names the files it reads.
TEST(HostileInputReproducerTable, ExperimentListingsNameTheirFiles) {
    for (const auto& [name, file] : kSuperResolutionExperimentFiles) {
        const ToolRecord* record = FindTool(name);
        ASSERT_NE(record, nullptr) << name;
        EXPECT_TRUE(Contains(record->usage, file)) << name << ": " << record->usage;
        EXPECT_FALSE(ListedReads(record->usage).empty()) << name << ": " << record->usage;
    }
}

}  // namespace
