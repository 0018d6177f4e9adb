// Every entry of the deblur-tools program against hostile input, run as a user runs it: the built
// program as a child process in a fresh working folder under a memory and a time limit.
//
// The cases of a tool entry come from the description of its command line in the registry
// (ToolRecord::arguments): no arguments; too few; every numeric argument replaced in turn by each
// of kHostileNumbers (and every choice by words that are not its choices); every input file,
// named on the command line or read from a fixed place, replaced in turn by a missing, an empty, a
// truncated and an other-size file; every output put into a folder that does not exist; and the
// examples themselves, which must succeed. Each fixed experiment runs once in an empty folder. The
// other arguments keep their examples and the inputs are small valid fixtures (32 x 32 pictures),
// so the cases stay cheap. The sanitizer build leaves out the values the shared reader refuses
// (the same code in both builds) and runs each value it takes in all the arguments that take it at
// once.
//
// A case fails on a signal, a sanitizer report, an uncaught exception, the time or memory limit,
// an exit status of 0 where the case must be refused (a value outside the argument's range, a
// word that is not a choice, a missing, empty or truncated input, inputs of sizes that do not
// agree, an output that cannot be written, an experiment whose files are missing), any file or
// folder left by a failed run, a changed input, and a written output that is not finite or holds
// one value only. A refusal of an input that is missing, empty or truncated must name it, and an
// experiment whose files are missing must name one of them.
//
// One ctest case per tool entry and one per family for its experiments, so ctest -j spreads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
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
#include "tests/support/file_bytes.h"
#include "tests/support/kernel_field.h"
#include "tests/support/limited_run.h"
#include "tests/support/temp_dir.h"

#if defined(__SANITIZE_ADDRESS__)
#define HOSTILE_INPUT_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HOSTILE_INPUT_SANITIZED 1
#endif
#endif

namespace {

namespace fs = std::filesystem;
using console::ArgumentKind;
using console::ArgumentSpec;
using console::ToolArguments;

// Cases that fail until the entries they name are mended elsewhere: "<entry> <case>". A pending
// case that passes fails the test, so the list shrinks as they are mended.
const std::set<std::string> kPendingFaults = {};

const char* const kHostileNumbers[] = {"abc", "nan", "inf", "-inf", "-1", "0", "1e12", "2147483648", "100000"};

constexpr int kSide = 32;  // fixture pictures are kSide x kSide; picture-size arguments take kSide
constexpr int kOtherWidth = 24, kOtherHeight = 20;
constexpr int kFixtureKernelSide = 3;  // the kernel size of kernel folders (the entries' examples)
constexpr int kFrameCount = 16;        // numbered frames 0 .. 15
constexpr int kOkfStep = 8;            // the lattice steps of .okf folders (the entries' examples)

#ifdef HOSTILE_INPUT_SANITIZED
constexpr bool kSanitized = true;
constexpr double kSecondsPerRun = 60.0;
#else
constexpr bool kSanitized = false;
constexpr double kSecondsPerRun = 20.0;
#endif
constexpr unsigned long long kMemoryBytes = 1ULL << 30;
// Children run at once by one ctest case: most cases are short refusals that wait on process
// start-up more than on a core.
constexpr int kParallelRuns = 4;

enum class Variant { kValid, kMissing, kEmpty, kTruncated, kOtherSize };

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
// finite decimal numbers, each within the argument's range.
bool Accepts(const ArgumentSpec& spec, const std::string& text) {
    if (text.empty()) return false;
    if (spec.kind == ArgumentKind::kNumber) {
        if (text.find_first_not_of("+-.0123456789eE") != std::string::npos) return false;
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        if (*end != '\0' || !std::isfinite(value)) return false;
        const bool lowOpen = spec.ends == console::kOpenLow || spec.ends == console::kOpen;
        const bool highOpen = spec.ends == console::kOpenHigh || spec.ends == console::kOpen;
        return (lowOpen ? value > spec.low : value >= spec.low) && (highOpen ? value < spec.high : value <= spec.high);
    }
    const size_t digits = text[0] == '-' || text[0] == '+' ? 1 : 0;
    if (text.size() == digits || text.find_first_not_of("0123456789", digits) != std::string::npos) return false;
    const long double value = std::strtold(text.c_str(), nullptr);
    return value >= spec.low && value <= spec.high;
}

// ---------------------------------------------------------------------------------------------
// Fixtures: every kind of input in every variant, made once per process in a library folder and
// copied into each case's folder.

// A picture smooth on its left half and textured on its right half, values within (0, 1).
std::vector<double> PicturePlanes(int width, int height, int channels) {
    std::vector<double> planes(static_cast<size_t>(width) * height * channels);
    for (int c = 0; c < channels; ++c)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const unsigned hash = (x * 73856093u) ^ (y * 19349663u) ^ (c * 83492791u);
                const double texture = static_cast<double>(hash % 1000) / 1000.0 - 0.5;
                const double smooth = 0.4 + 0.1 * (x + y) / (width + height);
                planes[(static_cast<size_t>(c) * height + y) * width + x] =
                    2 * x < width ? smooth : 0.5 + 0.3 * std::sin(0.7 * x + c) * std::cos(0.5 * y) + 0.1 * texture;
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
            case ArgumentKind::kMatrixFile: {
                const std::vector<double> grid = kernel_field::Field(width, height, 3, 3);
                SpvKernel* skl = CSpvKernelManager::CreateSpvKernel();
                ASSERT_NE(skl, nullptr);
                skl->imageWidth = width;
                skl->imageHeight = height;
                skl->kernelWidth = skl->kernelHeight = 3;
                ASSERT_EQ(BuildBlurMatrixFromKernelGrid(width, height, 3, 3, grid.data(), &skl->matrix), 0);
                const int saved = CSpvKernelManager::SaveSklFile((path.string() + ".skl").c_str(), skl);
                CSpvKernelManager::FreeSpvKernel(skl);
                ASSERT_EQ(saved, 0);
                fs::rename(path.string() + ".skl", path);
                break;
            }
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

// Copies the fixture of kind in variant to target (every frame of a numbered name).
void PlaceInput(ArgumentKind kind, Variant variant, const fs::path& target) {
    const fs::path source = Fixtures().Get(kind, variant);
    if (source.empty()) return;
    std::vector<fs::path> targets;
    const std::string name = target.filename().string();
    if (name.find('%') != std::string::npos) {
        for (int frame = 0; frame < kFrameCount; ++frame)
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
    std::vector<std::string> mustName;   // a refusal must name one of these
    bool mustSucceed = false;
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
        std::vector<std::string> values;
        if (IsNumeric(spec.kind) && chosenTool(p)) {
            values = {"abc", "-1", "2147483648"};
        } else if (IsNumeric(spec.kind)) {
            values.assign(std::begin(kHostileNumbers), std::end(kHostileNumbers));
        } else if (spec.kind == ArgumentKind::kChoice) {
            const std::string first(spec.choices, std::strcspn(spec.choices, "|"));
            values = {"bogus", "", first + "x"};
        } else if (IsOutput(spec.kind)) {
            Case unwritable{spec.name + std::string(" in a missing folder"), plan.baseline, true, {}, {}};
            unwritable.arguments[p] = "no_such_folder/" + plan.baseline[p];
            plan.cases.push_back(unwritable);
        }
        for (const std::string& value : values) {
            Case c{spec.name + std::string("=") + value, plan.baseline, false, {}, {}};
            c.arguments[p] = value;
            c.mustRefuse = spec.kind == ArgumentKind::kChoice || !Accepts(spec, value);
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
            }
            if (!kSanitized) plan.cases.push_back(c);
        }
    }
    for (auto& [value, group] : accepted) plan.cases.push_back(group);
    for (size_t i = 0; i < plan.inputs.size(); ++i) {
        const Input& input = plan.inputs[i];
        for (Variant variant : {Variant::kMissing, Variant::kEmpty, Variant::kTruncated, Variant::kOtherSize}) {
            Case c{input.path + " " + VariantName(variant), plan.baseline, false, {{i, variant}}, {}};
            // A refusal of a file that cannot be read names it (a numbered one by its fixed part).
            if (variant != Variant::kOtherSize) c.mustName = {input.path.substr(0, input.path.find('%'))};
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
        std::string name = text.substr(at, end - at);
        name = name.substr(0, name.find('%'));  // the fixed part of a numbered name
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

// Empty when the written output is finite and holds more than one value; otherwise what is wrong.
std::string CheckWrittenOutput(ArgumentKind kind, const fs::path& path) {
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
    if (*high - *low < 1e-12) return "wrote one value only into " + path.filename().string();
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

// Runs one case; returns what is wrong with it (empty when it passes).
std::string RunCase(const EntryPlan& plan, const Case& c) {
    TempDir root;
    if (!root.ok()) return "no temporary folder";
    const fs::path work = root.path() / "work";
    fs::create_directories(work);
    std::vector<fs::path> inputPaths;
    for (size_t i = 0; i < plan.inputs.size(); ++i) {
        const auto found = c.variants.find(i);
        const Variant variant = found == c.variants.end() ? Variant::kValid : found->second;
        PlaceInput(plan.inputs[i].kind, variant, work / plan.inputs[i].path);
    }
    const Snapshot before = Take(root.path());

    std::vector<std::string> arguments = {plan.name};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const LimitedRun run = RunWithLimits(DEBLUR_TOOLS_EXE, arguments, work.string(), ChildLimits());
    const std::string output = run.output + run.errors;

    std::vector<std::string> faults;
    if (!run.started) return "the program could not be started";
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
    if (run.exited && run.exitStatus == 0 && c.mustRefuse) faults.push_back("exit status 0 where it must refuse");
    if (c.mustSucceed && (!run.exited || run.exitStatus != 0)) faults.push_back("failed on valid input");

    const Snapshot after = Take(root.path());
    for (const auto& [name, bytes] : before.files) {
        const auto found = after.files.find(name);
        if (found == after.files.end() || found->second != bytes) faults.push_back("changed or removed input " + name);
    }
    const bool failed = !run.exited || run.exitStatus != 0;
    if (failed) {
        for (const auto& entry : after.files)
            if (!before.files.count(entry.first)) faults.push_back("left file " + entry.first);
        for (const std::string& folder : after.folders)
            if (!before.folders.count(folder)) faults.push_back("left folder " + folder);
        if (!c.mustName.empty() && std::none_of(c.mustName.begin(), c.mustName.end(),
                                                [&](const std::string& n) { return Contains(output, n.c_str()); }))
            faults.push_back("names none of its missing files");
    } else {
        for (const auto& [position, kind] : plan.outputs) {
            const std::string& name = c.arguments.size() > position ? c.arguments[position] : std::string();
            if (name.empty() || name != plan.baseline[position]) continue;
            const std::string wrong = CheckWrittenOutput(kind, work / name);
            if (!wrong.empty()) faults.push_back(wrong);
        }
    }
    if (faults.empty()) return {};
    std::string text;
    for (const std::string& fault : faults) text += (text.empty() ? "" : "; ") + fault;
    std::string tail = output.size() > 600 ? "..." + output.substr(output.size() - 600) : output;
    return text + " (exit " + std::to_string(run.exitStatus) + ", " + std::to_string(run.seconds) +
           " s)\n    output: " + tail;
}

void Check(const std::string& entry, const Case& c, const std::string& wrong) {
    const std::string key = entry + " " + c.label;
    const bool pending = kPendingFaults.count(key) > 0;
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
        std::string wrong;
    };
    std::vector<Job> jobs;
    for (const EntryPlan& plan : plans)
        for (const Case& c : plan.cases) {
            for (size_t i = 0; i < plan.inputs.size(); ++i) {
                const auto found = c.variants.find(i);
                Fixtures().Get(plan.inputs[i].kind, found == c.variants.end() ? Variant::kValid : found->second);
            }
            jobs.push_back({&plan, &c, {}});
        }
    if (HasFatalFailure()) return;
    const auto start = std::chrono::steady_clock::now();
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < kParallelRuns; ++w)
        workers.emplace_back([&] {
            for (size_t j = next++; j < jobs.size(); j = next++) jobs[j].wrong = RunCase(*jobs[j].plan, *jobs[j].c);
        });
    for (std::thread& worker : workers) worker.join();
    for (const Job& job : jobs) Check(job.plan->name, *job.c, job.wrong);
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
                if (IsNumeric(spec.kind)) {
                    EXPECT_TRUE(Accepts(spec, plan.baseline[p])) << record.name << " " << spec.name;
                }
            }
        }
}

}  // namespace
