// Padding of a plane (row-major, x fastest) for frequency-domain deconvolution, which treats the
// plane as periodic: the margins are filled smoothly so that the enlarged plane tiles without
// seams (the right margin flows into the left one, the bottom into the top).
//
// PadSmooth and PadSmoothPoisson add padX columns on the left and on the right and padY rows at
// the top and at the bottom. They build three strips from the overlapX known columns and
// overlapY known rows at each image edge: S (height x (2 overlapX + 2 padX): the right edge, a
// gap, the left edge), T ((2 overlapY + 2 padY) x width: the last rows, a gap, the first rows)
// and the corner block Q from the filled S and T; they fill the gaps and assemble the output:
// the source in the centre, exactly, the strips' gaps in the margins. PadSmooth fills with the
// weighted fit, keeping the three prepared fits of the last geometry per thread (their weights
// depend on the geometry only), so that later planes of the same size and margins pay one solve
// per strip; PadSmoothPoisson with the Poisson filler (S whole-height, T whole-width) and the
// Laplace filler (Q), with no smoothing pass, so it needs start-up (filter bank), and every Poisson
// fill leaves "surfaceFitOut1.png" in the working directory (at the end it holds the filled T).
//
// On success (0) outWidth and outHeight are written, a non-null dst is freed (free) and dst is
// replaced by a new malloc'd array of outWidth x outHeight values that the caller frees, so a
// record must hold null or such an array in dst: clear it with ClearParams first.
// With fitStages -2, PadSmoothPoisson hands the record's kernel (from malloc) to the filter
// bank's run-time entry before anything else, whatever the outcome: the bank then owns and frees
// it, and the caller must not free it.
//
// Failures print a message, leave dst and the output sizes untouched and return: -1 a refused
// record (null source, a size below 1, a negative margin, an overlap outside 1 .. width or
// 1 .. height, sizes too large, a -2 kernel without data or size); -4 out of memory; or the
// negative result of a failed fill.
//
// PadReplicate copies the plane into a caller-allocated destination with left and right copies of
// each row's end values and top and bottom copies of the first and last padded rows; 0, or -1
// for a null pointer, a size below 1 or a negative margin. Callers pass left = top = 0,
// right = width mod 2 and bottom = height mod 2 to make both sizes even.
#pragma once

struct EdgePadParams {
    const double* src;  // width x height values
    double* dst;        // replaced by the padded plane (see above)
    int width;
    int height;
    int padX;        // margin on the left and on the right
    int padY;        // margin at the top and at the bottom
    int outWidth;    // written: width + 2 padX
    int outHeight;   // written: height + 2 padY
    int overlapX;    // known columns taken from each side, 1 .. width
    int overlapY;    // known rows taken from each side, 1 .. height
    int fitStages;   // PadSmoothPoisson: the fillers' stage count; -2 stores the kernel in the bank
    double* kernel;  // PadSmoothPoisson with fitStages -2
    int kernelWidth;
    int kernelHeight;
};

struct ReplicatePadParams {
    const double* src;
    double* dst;  // (left + width + right) x (top + height + bottom) values, caller-allocated
    int width;
    int height;
    int left;
    int right;
    int top;
    int bottom;
};

class CMyDeconvEdgePadder {
public:
    virtual ~CMyDeconvEdgePadder() = default;

    // Zeroes every field.
    static void ClearParams(EdgePadParams* params);
    static int PadSmooth(EdgePadParams* params);
    static int PadSmoothPoisson(EdgePadParams* params);
    static int PadReplicate(ReplicatePadParams* params);
};
