// tarnvik: converts a folder of located kernels into a .skl blur-matrix file.
#include "converter/kernel_folder_converter.h"

int main(int argc, char** argv) { return RunKernelFolderConverter(argc, argv); }
