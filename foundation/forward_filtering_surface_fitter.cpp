/*
 * Fills a rectangle of a plane from its sides, or fits a whole plane to weighted data. The three
 * rectangle fillers share FitRect: it resolves presets and rectangle, builds the sides, has
 * CTWPDESolver solve the inside, pastes the solution into a working copy and runs the smoothing
 * stages on that copy. The result plane is written in the last step, so an earlier return leaves
 * it as it was. FitWeighted takes a separate path through WeightedSurfaceFit, which is prepared
 * with the weights before it is given the data.
 */
#include "foundation/forward_filtering_surface_fitter.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "foundation/forward_filtering_engine.h"
#include "foundation/my_simple_image_io.h"
#include "foundation/weighted_surface_fit.h"
#include "kernel_library/filter_bank.h"

namespace {

using TWKernelLib::CTWKernelLibManager;

const int kRefused = -1;
const int kNoMemory = -4;
const int kLaplacianEntry = 22;
const char kDiagnosticPicture[] = "surfaceFitOut1.png";

// Hands back the refusal code so that a caller can report and return in one statement.
int Refuse(const char* what, const char* reason) {
    std::printf("%s refused: %s.\n", what, reason);
    return kRefused;
}

bool PlaneSizeAcceptable(int width, int height) {
    // The product is formed in 64 bits, so a 50000 x 50000 plane (2.5e9 pixels) is refused instead
    // of overflowing int.
    return width >= 1 && height >= 1 && static_cast<long long>(width) * height <= static_cast<long long>(INT_MAX);
}

// Bank entry and filter mode of a smoothing kernel code; false for a code not in the table.
bool StageKernel(int code, int* entry, int* mode) {
    switch (code) {
        case 1:
            *entry = 16;
            break;
        case 2:
            *entry = 4;
            break;
        case 3:
            *entry = 11;
            break;
        case 4:
            *entry = 14;
            break;
        case 5:
            *entry = 20;
            break;
        case 6:
            *entry = 23;
            break;
        case 1024:
            *entry = CTWKernelLibManager::kRunTimeEntry;
            break;
        default:
            // Neither output is written here, which lets the caller go on with the kernel and mode
            // it already has.
            return false;
    }
    *mode = code == 1024 ? 1 : 2;
    return true;
}

enum class Fill { kLaplace, kPoisson, kLaplaceLinear };

const char* FillName(Fill fill) {
    switch (fill) {
        case Fill::kLaplace:
            return "Laplace surface fit";
        case Fill::kPoisson:
            return "Poisson surface fit";
        default:
            return "Linear-sided Laplace surface fit";
    }
}

// The values of n + 1 points from first to last along a straight line.
void Ramp(double first, double last, int count, double* out) {
    // Needs at least two points, or the division is by zero; FitRect guarantees this by refusing
    // narrower rectangles. From 10 to 20 over 5 points, n is 4 and k = 1 gives (3 * 10 + 20) / 4 =
    // 12.5.
    const int n = count - 1;
    for (int k = 0; k <= n; ++k) out[k] = ((n - k) * first + k * last) / n;
}

int FitRect(SurfaceFitParams* p, Fill fill) {
    const char* what = FillName(fill);
    if (!p || !p->src || !p->dst) return Refuse(what, "a null record or plane");
    if (!PlaneSizeAcceptable(p->width, p->height)) return Refuse(what, "the plane size is not acceptable");
    const int width = p->width, height = p->height;

    // Presets and the rectangle, resolved before anything is written back.
    int totalPasses = p->totalPasses == -1 ? 50 : p->totalPasses;
    int stageCount = p->stageCount;
    SurfaceFitStage stages[CTWForwardFilteringSurfaceFitter::kMaxStages];
    std::copy(p->stages, p->stages + CTWForwardFilteringSurfaceFitter::kMaxStages, stages);
    // With the default 50 passes, preset -1 becomes 4 passes of code 6 and 46 of code 1, and
    // preset -2 becomes 2 of code 6 and 48 of code 1024. With a single pass, the second stage gets
    // 0 repeats.
    if (stageCount == -1 || stageCount == -2) {
        const unsigned cap = stageCount == -1 ? 4u : 2u;
        const int first = static_cast<int>(std::min(static_cast<unsigned>(totalPasses), cap));
        stages[0] = {6, first};
        stages[1] = {stageCount == -1 ? 1 : 1024, std::max(totalPasses - first, 0)};
        stageCount = 2;
    }
    if (stageCount > CTWForwardFilteringSurfaceFitter::kMaxStages)
        return Refuse(what, "more than ten smoothing stages");

    // A negative x0 takes precedence: y0 and y1 are then used as given, so a negative y0 beside it
    // fails the rectangle test below.
    const bool wholeWidth = p->x0 < 0;
    const bool wholeHeight = !wholeWidth && p->y0 < 0;
    int x0 = p->x0, x1 = p->x1, y0 = p->y0, y1 = p->y1;
    if (wholeWidth) {
        x0 = 0;
        x1 = width - 1;
    } else if (wholeHeight) {
        y0 = 0;
        y1 = height - 1;
    }
    if (x0 < 0 || y0 < 0 || x1 >= width || y1 >= height || x1 - x0 < 1 || y1 - y0 < 1)
        return Refuse(what, "the rectangle is not inside the plane or is narrower than 2 x 2");

    bool anyPass = false;
    // Weights are required only if some stage asks for repeats; with no stage, or only zero
    // repeats, they may be null.
    for (int s = 0; s < stageCount; ++s) anyPass = anyPass || stages[s].repeats > 0;
    if (anyPass && !p->weights) return Refuse(what, "the smoothing passes need weights");

    const KernelRecord* laplacian = CTWKernelLibManager::Entry(kLaplacianEntry);
    // Only the Poisson filler needs this entry. A smoothing stage whose kernel has no data is
    // skipped later instead of refused.
    if (fill == Fill::kPoisson && (!laplacian->data || laplacian->width != 3 || laplacian->height != 3))
        return Refuse(what, "the filter bank is not built (start-up has not run)");

    // From here on the record holds resolved values, even if a later step fails. A reused record
    // therefore no longer selects presets, and its x0 or y0 of 0 means a rectangle as given, not a
    // whole side; set them negative again to ask for that.
    p->totalPasses = totalPasses;
    p->stageCount = stageCount;
    std::copy(stages, stages + CTWForwardFilteringSurfaceFitter::kMaxStages, p->stages);
    p->x0 = x0;
    p->x1 = x1;
    p->y0 = y0;
    p->y1 = y1;

    const int nx = x1 - x0 + 1, ny = y1 - y0 + 1;
    const double* src = p->src;
    auto s = [&](int x, int y) { return src[static_cast<size_t>(y) * width + x]; };
    std::vector<double> work, rowY0, rowY1, colX0, colX1, solution, rightSide;
    try {
        // The working copy keeps src intact, because each smoothing pass blends the original
        // samples back in.
        work.assign(src, src + static_cast<size_t>(width) * height);
        rowY0.assign(nx, 0.0);
        rowY1.assign(nx, 0.0);
        colX0.assign(ny, 0.0);
        colX1.assign(ny, 0.0);
        solution.assign(static_cast<size_t>(nx) * ny, 0.0);
    } catch (const std::bad_alloc&) {
        std::printf("%s failed: out of memory.\n", what);
        return kNoMemory;
    }

    // Sides: the plane's rows and columns; zeros on Neumann sides; ramps for the linear filler.
    const char* types = "DDDD";
    // For a whole-height rectangle the top and bottom rows stay zero, as the Neumann data of
    // "DDNN"; the linear filler reads them but replaces them with ramps below. The columns follow
    // the same rule for a whole-width rectangle.
    if (!(wholeHeight && fill != Fill::kLaplaceLinear))
        for (int i = 0; i < nx; ++i) {
            rowY0[i] = s(x0 + i, y0);
            rowY1[i] = s(x0 + i, y1);
        }
    if (!(wholeWidth && fill != Fill::kLaplaceLinear))
        for (int j = 0; j < ny; ++j) {
            colX0[j] = s(x0, y0 + j);
            colX1[j] = s(x1, y0 + j);
        }
    if (fill == Fill::kLaplaceLinear) {
        if (wholeWidth) {
            // Each ramp runs between corner values of the plane, so the replaced sides meet the
            // two sides that were read from it.
            Ramp(s(x0, y0), s(x0, y1), ny, colX0.data());
            Ramp(s(x1, y0), s(x1, y1), ny, colX1.data());
        } else if (wholeHeight) {
            Ramp(s(x0, y0), s(x1, y0), nx, rowY0.data());
            Ramp(s(x0, y1), s(x1, y1), nx, rowY1.data());
        }
    } else if (wholeWidth) {
        types = "NNDD";
    } else if (wholeHeight) {
        types = "DDNN";
    }

    int status;
    if (fill == Fill::kPoisson) {
        std::vector<double> full;
        try {
            full.assign(work.size(), 0.0);
            rightSide.assign(static_cast<size_t>(nx) * ny, 0.0);
        } catch (const std::bad_alloc&) {
            std::printf("%s failed: out of memory.\n", what);
            return kNoMemory;
        }
        // The Laplacian is taken over the whole plane before cutting, so values on the rectangle's
        // edge use the real neighbours outside it. Border 2 clamps only at the plane's own edges.
        ForwardFilterParams lap{src, full.data(), width, height, 1.0, laplacian->data, 3, 3, 2, 2};
        if (CTWForwardFilteringEngine::Filter(&lap) != 0) return Refuse(what, "the Laplacian cannot be taken");
        for (int j = 0; j < ny; ++j)
            std::copy_n(&full[static_cast<size_t>(y0 + j) * width + x0], nx, &rightSide[static_cast<size_t>(j) * nx]);
        PoissonProblem problem{
            nx, ny, rightSide.data(), solution.data(), rowY0.data(), rowY1.data(), colX0.data(), colX1.data(), types};
        status = CTWPDESolver::SolvePoisson(&problem);
    } else {
        LaplaceProblem problem{nx, ny, solution.data(), rowY0.data(), rowY1.data(), colX0.data(), colX1.data(), types};
        status = CTWPDESolver::SolveLaplace(&problem);
    }
    // The solver's code is passed on unchanged, before the working copy has received any of the
    // solution.
    if (status != 0) return status;

    for (int j = 0; j < ny; ++j)
        std::copy_n(&solution[static_cast<size_t>(j) * nx], nx, &work[static_cast<size_t>(y0 + j) * width + x0]);
    if (fill == Fill::kPoisson)  // a picture that cannot be written is reported by the save itself
        CMySimpleImageIO::SaveGrayImageA(work.data(), width, height, kDiagnosticPicture, kGraySavePlain);

    // Smoothing stages.
    const KernelRecord* kernel = nullptr;
    int mode = 0;
    const size_t count = work.size();
    // kernel and mode are declared outside the loop so that they carry over: a stage with an
    // unknown code runs its own repeats with the kernel of the stage before it.
    for (int stage = 0; stage < stageCount; ++stage) {
        int entry, stageMode;
        if (StageKernel(stages[stage].kernelCode, &entry, &stageMode)) {
            kernel = CTWKernelLibManager::Entry(entry);
            mode = stageMode;
        }
        if (!kernel || !kernel->data || kernel->width < 1 || kernel->height < 1) continue;
        for (int pass = 0; pass < stages[stage].repeats; ++pass) {
            // Source and destination are the same plane, which the engine handles through its own
            // temporary.
            ForwardFilterParams f{work.data(),  work.data(),   width,          height, 1.0,
                                  kernel->data, kernel->width, kernel->height, 2,      mode};
            if (CTWForwardFilteringEngine::Filter(&f) != 0) return Refuse(what, "a smoothing pass cannot run");
            const double* w = p->weights;
            // Filtering and blending cover the whole plane, not just the rectangle, so pixels
            // outside it also change where their weight is below 1. With w = 0.25, a source of 8
            // and a filtered value of 4, the pixel becomes 2 + 3 = 5.
            for (size_t i = 0; i < count; ++i) work[i] = w[i] * src[i] + (1.0 - w[i]) * work[i];
        }
    }
    // This has to stay after the last pass: dst may be src, which the blend reads until then.
    std::copy(work.begin(), work.end(), p->dst);
    return 0;
}

}  // namespace

int CTWForwardFilteringSurfaceFitter::FitWeighted(WeightedFitParams* p) {
    if (!p || !p->data || !p->result || !p->weights) return Refuse("Weighted surface fit", "a null record or plane");
    WeightedSurfaceFit fit;
    // A non-zero status from Prepare is returned as it is, and Fit is not called.
    if (const int prepared = fit.Prepare(p->weights, p->width, p->height)) return prepared;
    return fit.Fit(p->data, p->result);
}

int CTWForwardFilteringSurfaceFitter::FitRectLaplace(SurfaceFitParams* p) { return FitRect(p, Fill::kLaplace); }

int CTWForwardFilteringSurfaceFitter::FitRectPoisson(SurfaceFitParams* p) { return FitRect(p, Fill::kPoisson); }

int CTWForwardFilteringSurfaceFitter::FitRectLaplaceLinear(SurfaceFitParams* p) {
    return FitRect(p, Fill::kLaplaceLinear);
}

int CTWForwardFilteringSurfaceFitter::SolveLaplace(LaplaceProblem* problem) {
    return CTWPDESolver::SolveLaplace(problem);
}

int CTWForwardFilteringSurfaceFitter::SolvePoisson(PoissonProblem* problem) {
    return CTWPDESolver::SolvePoisson(problem);
}
