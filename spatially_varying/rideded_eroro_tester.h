// Tool entry functions, fixed experiments and pipeline drivers over spatially-varying (glass)
// kernels. RunGlassDeconvolutionTool is the tool the deblur program runs: it restores a distorted
// image with a .skl blur matrix and a weight. The bodies are split by topic:
// rideded_eroro_tester.cpp (the restoration tool), _kernel_tools.cpp (the other tools),
// _experiments.cpp (the fixed experiments) and _pipeline.cpp (the multi-level calibration).
//
// Every tool entry takes (argc, argv) with argv[0] the program or tool name, checks its argument
// count before reading an argument (the usage text and kGlassToolBadArguments otherwise), reads
// its arguments by its description below (a refused one: its line, the usage text and
// kGlassToolBadArguments), prints its progress and one message per failure to standard output,
// and returns 0 or a negative code. Fixed experiments take no arguments
// and read their inputs from fixed folders of the working directory (the training-data folder is
// kTrainingFolder); the folders they and the tools write into are created. Timing lines print
// seconds as "\t Done. Computational time %f.\n".
//
// Tools (command line after the name):
//   RunCalibrationTool startRow rowCount kernelWidth kernelHeight firstIndex lastIndex
//       calibrates a lattice of every pixel (steps 1 x 1) of the rows from startRow (from row 0
//       when below it; rowCount rows, -1 all, none for 0 or below -1) over the pairs
//       "latent_calib/image_index_%05d.png" (sharp) and "distort_calib/image_index_%05d.png"
//       (distorted), indices firstIndex .. lastIndex (any ints; -1 names image_index_-0001.png):
//       .okf files and pictures in the folder "_kernel_saves_calib_%03d-%03d_[%03dx%03d]_"
//       (CRidededEroro_03). A last index below the first: a message and kGlassToolBadArguments. An unreadable first
//       distorted picture: "Error in loading file %s.\n" and kGlassToolUnreadableImage; what the
//       calibration refuses (too few pairs for the kernel, kernels beyond memory): its message and
//       kGlassToolFailed.
//   RunOkfMaskTool imWidth imHeight kernelDirName
//       writes "<dir>_mask.png" (grey): 0.5 where "<dir>/glassKernelSave_%08d_%03d_%03d.okf"
//       (y * imWidth + x + 1, x, y) opens, 1.0 elsewhere; "processing line %04d...\n" per row.
//   RunOkfToSklTool imWidth imHeight kWidth kHeight xstepSize ystepSize kernelDirName
//       reads the .okf lattice as located kernels, replaces the slots of missing or unreadable
//       files by their nearest read kernel, and writes the blur matrix as "<dir>_kernel_dump.skl".
//       A lattice with no readable kernel writes nothing (kGlassToolBadKernel).
//   RunGlassReblurBlendTool distort_image latent_image out_image kernel_file ratio
//       out = (1 - ratio) distorted + ratio (K latent) per sample (any ratio), K the .skl matrix, which must
//       be of the pictures' size, as the two pictures must be of one size and channel count.
//   RunSequenceReblurTool startIndex endIndex
//       re-blurs "latent_image_seq/vesk_latent_%05d.png" with the grid
//       "../glassKernelSaveFile_45x45_v1.sgt" into "distort_image_seq/vesk_filtered_%05d.png";
//       every frame of the range is read before the grid and before the first is written. A start
//       after the end re-blurs no frame: a line says so, nothing is read, kGlassToolOk.
//   RunTopValuesDeconvTest k
//       keeps the k largest values of every kernel of "../glassKernelSaveFile_45x45_v1.sgt"
//       (ties kept, then rescaled to sum 1) and deconvolves frames 1 .. 15 of
//       "distort/vesk_filtered_%05d.png" (three planes each, weight 2e-5) into
//       "restored/vesk_filtered_%05d_out1.png". A k of the kernels' value count or more leaves them
//       as they are. Every frame is read before the grid and before the first is written.
//   RunKernelDensityTool glassKernelFileName
//       writes the number of matrix entries of every pixel's row as the min-max stretched grey
//       picture "glassKernelElementDensity_01.png"; no argument: "[Usage] .exe
//       glassKernelFileName\n" and -3.
// A .sgt grid that cannot be read returns the reader's negative result.
//
// Experiments (sizes, frames and files as their names below; results kGlassToolOk or a negative
// code after a message): the calibrations TestInMemoryCalibration, TestPatchCacheFetch,
// TestCachedCalibration, TestSparseGridCalibration, TestLargeKernelCalibration and
// TestCalibrationSet; the re-blur blends TestSklReblurBlend, TestSgtReblurBlend and
// TestRescaledReblurBlend; the sequence deconvolutions TestGridDeconvolution,
// TestSklDeconvolution, TestSgtDeconvolution, TestRescaledDeconvolution,
// TestKernelImageBandDeconvolution and TestKernelImageBandDeconvolution2.
//
// Pipeline drivers (CRidededEroro_04's steps under "lvTmpDirectory/"): RunBlindGlassPipeline
// ("distort_blind/image_index_%05d.png" 1 .. 90, 45 x 45, ratio 0.618, weight 1e-5, refinement
// with progress and timing lines), RunSingleEstimateGlassPipeline ("vesk_filtered_%05d.png"
// 1 .. 200, 23 x 23, 0.618, 5e-5, no refinement and no lines of its own), RunPyramidOnlyTest (the
// pyramid of the training folder's "vesk_%05d.png" 1 .. 120, 21 x 21, 0.618, into its
// "lvTmpDirectory/"). RunGlassPipeline runs the drivers' loop with any settings; it stops at the
// first failing step with a message and that step's negative result.
#pragma once

#include "platform/console/tool_arguments.h"

class CRidededEroroTester {
public:
    virtual ~CRidededEroroTester() = default;

    enum GlassToolResult {
        kGlassToolOk = 0,
        kGlassToolBadArguments = -1,  // wrong argument count (usage text printed) or unusable numbers
        kGlassToolUnreadableImage = -2,
        kGlassToolBadKernel = -3,  // kernel file unreadable, invalid, or not of the image's size
        kGlassToolFailed = -4,     // no memory, the restoration or the save failed
    };

    // The relative folder that stands for the training-data folder of the experiments.
    static constexpr const char* kTrainingFolder = "training/";

    static constexpr console::ArgumentSpec kGlassDeconvolutionArgumentList[] = {
        console::Input(console::ArgumentKind::kPicture, "distort_image_name", console::kSizeBound),
        console::Output("out_image_name"),
        console::Input(console::ArgumentKind::kMatrixFile, "kernel_file_name", console::kSizeBound),
        console::AnyNumber("weight", "0.001"),
    };
    static constexpr console::ToolArguments kGlassDeconvolutionArguments = console::DescribeArguments(
        "Usage: .exe distort_image_name out_image_name kernel_file_name weight\n", kGlassDeconvolutionArgumentList, 4);

    static constexpr console::ArgumentSpec kCalibrationArgumentList[] = {
        console::Integer("startRow", console::kSmallestInt, console::kLargestInt, "0"),  // below 0: from row 0
        console::Integer("rowCount", console::kSmallestInt, console::kLargestInt, "1"),  // -1: all; below: none
        console::Integer("kernelWidth", 1, console::kLargestInt, "3"),
        console::Integer("kernelHeight", 1, console::kLargestInt, "3"),
        // Any int: the pictures' names are formed from it ("%05d": -1 gives image_index_-0001.png).
        console::RangeFirst("firstIndex", console::kSmallestInt, console::kLargestInt, "1"),
        console::RangeLast("lastIndex", console::kSmallestInt, console::kLargestInt, "4"),  // four pairs: for 3 x 3
    };
    static constexpr console::ArgumentSpec kCalibrationFrames[] = {
        console::Input(console::ArgumentKind::kPicture, "latent_calib/image_index_%05d.png", console::kSizeBound),
        console::Input(console::ArgumentKind::kPicture, "distort_calib/image_index_%05d.png", console::kSizeBound),
    };
    static constexpr console::ToolArguments kCalibrationArguments =
        console::DescribeArguments("usage: .exe startRow rowCount kernelWidth kernelHeight firstIndex lastIndex\n",
                                   kCalibrationArgumentList, 6, kCalibrationFrames);

    static constexpr console::ArgumentSpec kOkfMaskArgumentList[] = {
        console::PictureWidth("imWidth", 1, console::kLargestInt),
        console::PictureHeight("imHeight", 1, console::kLargestInt),
        console::Input(console::ArgumentKind::kOkfFolder, "kernelDirName", console::kMayBeAbsent),
    };
    static constexpr console::ToolArguments kOkfMaskArguments =
        console::DescribeArguments("usage: .exe imWidth imHeight kernelDirName\n", kOkfMaskArgumentList, 3);

    static constexpr console::ArgumentSpec kOkfToSklArgumentList[] = {
        console::PictureWidth("imWidth", 1, console::kLargestInt),
        console::PictureHeight("imHeight", 1, console::kLargestInt),
        console::Integer("kWidth", 1, console::kLargestInt, "3"),
        console::Integer("kHeight", 1, console::kLargestInt, "3"),
        console::Integer("xstepSize", 1, console::kLargestInt, "8"),
        console::Integer("ystepSize", 1, console::kLargestInt, "8"),
        console::Input(console::ArgumentKind::kOkfFolder, "kernelDirName"),
    };
    static constexpr console::ToolArguments kOkfToSklArguments = console::DescribeArguments(
        "usage: .exe imWidth imHeight kWidth kHeight xstepSize ystepSize kernelDirName\n", kOkfToSklArgumentList, 7);

    static constexpr console::ArgumentSpec kReblurBlendArgumentList[] = {
        console::Input(console::ArgumentKind::kPicture, "distort_image_name", console::kSizeBound),
        console::Input(console::ArgumentKind::kPicture, "latent_image_name", console::kSizeBound),
        console::Output("out_image_name"),
        console::Input(console::ArgumentKind::kMatrixFile, "kernel_file_name", console::kSizeBound),
        console::AnyNumber("ratio", "0.42"),
    };
    static constexpr console::ToolArguments kReblurBlendArguments = console::DescribeArguments(
        "Usage: .exe distort_image_name latent_image_name out_image_name kernel_file_name ratio\n",
        kReblurBlendArgumentList, 5);

    // The grid the sequence tools read, one folder up.
    static constexpr const char* kSequenceGrid = "../glassKernelSaveFile_45x45_v1.sgt";
    static constexpr console::ArgumentSpec kSequenceReblurArgumentList[] = {
        // Any int, as the calibration's indices.
        console::RangeFirst("startIndex", console::kSmallestInt, console::kLargestInt, "1"),
        console::RangeLast("endIndex", console::kSmallestInt, console::kLargestInt, "2"),
    };
    static constexpr console::ArgumentSpec kSequenceReblurInputs[] = {
        console::Input(console::ArgumentKind::kPicture, "latent_image_seq/vesk_latent_%05d.png", console::kSizeBound),
        console::Input(console::ArgumentKind::kGridFile, kSequenceGrid, console::kSizeBound),
    };
    // The usage text is printed only with a refusal of the command line.
    static constexpr console::ToolArguments kSequenceReblurArguments = console::DescribeArguments(
        "Usage: .exe startIndex endIndex\n", kSequenceReblurArgumentList, 2, kSequenceReblurInputs);

    static constexpr console::ArgumentSpec kTopValuesArgumentList[] = {
        console::Integer("k", 1, console::kLargestInt, "5"),
    };
    static constexpr console::ArgumentSpec kTopValuesInputs[] = {
        console::Input(console::ArgumentKind::kPicture, "distort/vesk_filtered_%05d.png", console::kSizeBound),
        console::Input(console::ArgumentKind::kGridFile, kSequenceGrid, console::kSizeBound),
    };
    static constexpr console::ToolArguments kTopValuesArguments =
        console::DescribeArguments("usage: .exe k\n", kTopValuesArgumentList, 1, kTopValuesInputs);

    static constexpr console::ArgumentSpec kKernelDensityArgumentList[] = {
        console::Input(console::ArgumentKind::kGridFile, "glassKernelFileName"),
    };
    static constexpr console::ToolArguments kKernelDensityArguments =
        console::DescribeArguments("[Usage] .exe glassKernelFileName\n", kKernelDensityArgumentList, 1);

    // argv: program, distorted image, output image, .skl file, weight (any number; the engine counts
    // a weight of at most 1e-12 as 1e-12). The picture is decoded
    // once; every channel is deconvolved by the sparse-matrix engine and the result saved with
    // the format the output name's ending chooses. A .skl that cannot serve the picture (its
    // matrix order, or CSpvKernelManager::PictureMismatch: the header's size, no non-zero entry,
    // a normal product that is not finite) is refused with one line and kGlassToolBadKernel
    // before anything is written.
    static int RunGlassDeconvolutionTool(int argc, char** argv);

    static int RunCalibrationTool(int argc, char** argv);
    static int RunOkfMaskTool(int argc, char** argv);
    static int RunOkfToSklTool(int argc, char** argv);
    static int RunGlassReblurBlendTool(int argc, char** argv);
    static int RunSequenceReblurTool(int argc, char** argv);
    static int RunTopValuesDeconvTest(int argc, char** argv);
    static int RunKernelDensityTool(int argc, char** argv);

    static int TestInMemoryCalibration();
    static int TestGridDeconvolution();
    static int TestPatchCacheFetch();
    static int TestCachedCalibration();
    static int TestSparseGridCalibration();
    static int TestSklReblurBlend();
    static int TestSklDeconvolution();
    static int TestLargeKernelCalibration();
    static int TestSgtReblurBlend();
    static int TestCalibrationSet();
    static int TestSgtDeconvolution();
    static int TestKernelImageBandDeconvolution();
    static int TestRescaledReblurBlend();
    static int TestRescaledDeconvolution();
    static int TestKernelImageBandDeconvolution2();

    struct GlassPipelineSettings {
        const char* sourcePattern;  // the distorted set, one integer conversion
        const char* root;           // folder of the tree, ending in '/'
        int first;
        int last;
        int kernelWidth;
        int kernelHeight;
        double ratio;   // level to level, in (0.5, 1)
        double weight;  // deconvolution weight of the recoveries
        bool refine;    // kernel and latent refinement at every level, with progress lines
    };
    static int RunGlassPipeline(const GlassPipelineSettings& settings);
    static int RunBlindGlassPipeline();
    static int RunSingleEstimateGlassPipeline();
    static int RunPyramidOnlyTest();
};
