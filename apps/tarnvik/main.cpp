// tarnvik: converts a folder of located kernels into a .skl blur-matrix file.
#include "converter/kernel_folder_converter.h"
#include "platform/console/program_exit.h"

int main(int argc, char** argv) {
    return console::RunProgramBody("tarnvik", [&] { return RunKernelFolderConverter(argc, argv); });
}
