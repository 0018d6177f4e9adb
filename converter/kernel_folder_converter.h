// The kernel-folder converter (the tarnvik program): turns a folder of located kernels
// ("locations.dat" and "kernel1.dat" ... "kernelN.dat") into one .skl blur-matrix file.
//
//   tarnvik kWidth kHeight imWidth imHeight output_skl_filename kernel_folder
//
// Reads the locations and kernels, repairs invalid kernels silently, builds the blur matrix
// (locations (x, y) counted from the top-left, one-based, become column x - 1 and bottom-up row
// imHeight - y) and writes it, printing a progress and a timing line around each step.
// Sizes must be whole numbers from 1 (else a line naming the argument and the usage text); a kernel
// of more values than a located kernel holds is refused by the reader, a picture whose matrix
// passes the .skl format's int32 counts or the memory available by the matrix builder.
// Returns 0 on success; -1 after the usage text, for a folder without
// locations or without any valid kernel, or an output file that cannot be created; -2 when the
// matrix does not fit the .skl format's int32 counts or the memory available, or memory runs out.
#pragma once

#include "platform/console/tool_arguments.h"

constexpr console::ArgumentSpec kKernelFolderConverterArgumentList[] = {
    console::Integer("kWidth", 1, console::kLargestInt, "3"),
    console::Integer("kHeight", 1, console::kLargestInt, "3"),
    console::PictureWidth("imWidth", 1, console::kLargestInt),
    console::PictureHeight("imHeight", 1, console::kLargestInt),
    console::Output("output_skl_filename", console::ArgumentKind::kMatrixOutput),
    console::Input(console::ArgumentKind::kKernelFolder, "kernel_folder"),
};
constexpr console::ToolArguments kKernelFolderConverterArguments =
    console::DescribeArguments("Usage: %s kWidth kHeight imWidth imHeight output_skl_filename kernel_folder \n",
                               kKernelFolderConverterArgumentList, 6);

int RunKernelFolderConverter(int argumentCount, char** arguments);
