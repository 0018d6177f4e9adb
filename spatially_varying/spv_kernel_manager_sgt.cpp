// The sparse kernel record from and to dense .sgt kernel grids.
#include <memory>

#include "engines/deconvolution/sparse_matrix_deconvolution_engine.h"
#include "engines/kernel_estimation/rideded_eroro_01.h"
#include "foundation/sparse_linear_system_solver.h"
#include "spatially_varying/spv_kernel_manager.h"

// Reads the dense grid, lets the deconvolution engine expand it into a matrix, and copies that
// matrix out. The record is not written until both the reading and the building have succeeded.
int CSpvKernelManager::LoadSgtAsSpvKernel(const char* name, SpvKernel* kernel) {
    if (!kernel) return -2;
    auto grid = std::make_unique<CRidededEroro_01>();
    // A non-zero result of the reader is passed on as it is, so the caller sees the reader's own
    // code.
    if (int loaded = grid->LoadSgtFile(name)) return loaded;
    auto engine = std::make_unique<CDeconvolutionEngine_Simple_GeneralSparseMatrix>();
    if (engine->Initialize(nullptr, grid->width, grid->height) < 0 ||
        engine->SetBlurMatrixFromKernelGrid(grid->width, grid->height, grid->kernelWidth, grid->kernelHeight,
                                            grid->kernels) < 0)
        return -2;
    kernel->imageWidth = grid->width;
    kernel->imageHeight = grid->height;
    kernel->kernelWidth = grid->kernelWidth;
    kernel->kernelHeight = grid->kernelHeight;
    // The engine is destroyed when this function returns, so the record takes a copy of the matrix
    // instead of the engine's pointer.
    return CTWSparseLinearSystemSolver::CopyMatrix(&kernel->matrix, engine->matrix) < 0 ? -2 : 0;
}

int CSpvKernelManager::SaveDenseGridAsSgt(const char* name, const DenseGridRecord* grid) {
    if (!grid) return -1;
    return CRidededEroro_01::WriteSgtFile(name, grid->width, grid->height, grid->kernelWidth, grid->kernelHeight,
                                          grid->kernels);
}
