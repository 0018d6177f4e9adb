// The kernel-folder converter (the tarnvik program): turns a folder of located kernels
// ("locations.dat" and "kernel1.dat" ... "kernelN.dat") into one .skl blur-matrix file.
//
//   tarnvik kWidth kHeight imWidth imHeight output_skl_filename kernel_folder
//
// Reads the locations and kernels, repairs invalid kernels silently, builds the blur matrix
// (locations (x, y) counted from the top-left, one-based, become column x - 1 and bottom-up row
// imHeight - y) and writes it, printing a progress and a timing line around each step.
// Each size must be the whole argument, a decimal integer of the int32 range (else a line naming
// it and the usage text).
// Returns 0 on success; -1 after the usage text, for a non-positive size, a folder without
// locations or without any valid kernel, or an output file that cannot be created; -2 when the
// matrix does not fit the .skl format's int32 counts.
#pragma once

int RunKernelFolderConverter(int argumentCount, char** arguments);
