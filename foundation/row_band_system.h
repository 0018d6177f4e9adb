// The weighted bi-Laplacian restricted to a band of rows of a plane, for weights that depend on
// the column only, solved exactly: a whole plane under such weights (the edge-padding strips, a
// constant weight), or a piece that substructuring of a banded weight map (banded_weighted_fit.h)
// eliminates.
//
// The band holds the plane rows y0 .. y0 + rows - 1 of a plane of planeHeight rows; its operator
// A is (B + diag(w)) with rows and columns outside the band struck out. An end of the band is
// clamped when it is the plane's edge and cut otherwise. With T the band's block of Ly
// (symmetric: [1 -1] at a clamped end, [2 -1] at a cut one) and D the band's block of D4y,
//     A = D4x (x) I + 2 Lx (x) T + I (x) D + diag(w) (x) I,   D = T^2 + C,
// C nonzero in the band's first and last rows only (the clamp's P Ly at a clamped end, the
// coupling across the cut, e e^T, at a cut one). T's orthonormal eigenbasis V (cosines or sines
// in closed form) turns A - I (x) C into one pentadiagonal system per eigenvalue
// (frequency_systems.h); the Sherman-Morrison-Woodbury identity adds I (x) C back exactly
// through a dense capacitance system of (number of end rows) x width unknowns, folded by the
// mirror in x when the weights allow (mirror_fold.h). V is applied by the cosine transform
// (FFTW) when the band is the whole plane, else as dense products.
//
// Prepare also forms the blocks of A^-1 between the given interface rows (band rows, sorted,
// unique), folded likewise: Green(p) is |rows| Size(p) square, row-major, block (a, b) between
// interfaceRows[a] and interfaceRows[b]. That work and the capacitance are sums over the
// frequencies of multiples of M_k^-1, about rows width^2 flops per distinct coefficient
// product; a band that reads the same from both ends (V[rows-1-j][k] = (-1)^k V[j][k]) shares
// the sums of mirrored pairs of rows through their even and odd frequencies.
// A band clamped at both ends (the whole plane) has the constant along y as an eigenvector of T
// with eigenvalue 0: its frequency-0 system is solved deflated (frequency_systems.h), which
// splits the solution into a constant level and a rest, and the end functionals are exactly 0
// there. So the level of a fit is found apart at any positive weight; with rhsScale the deflated
// frequency takes right-hand sides scaled by it (frequency_systems.h): SolveSpectrum's level is
// then that of the unscaled right-hand side and its rest stays scaled.
// Prepare returns false for sizes below 1, a band outside the plane, or a singular or
// unsolvable system; it may throw std::bad_alloc. Results do not depend on the thread count.
#pragma once

#include <vector>

#include "foundation/frequency_systems.h"
#include "foundation/mirror_fold.h"
#include "foundation/work_array.h"
#include "platform/dense_numerics/dense_lu.h"
#include "platform/fft/column_cosine_transform.h"

class RowBandSystem {
public:
    bool Prepare(const double* weights, int width, int y0, int rows, int planeHeight, const MirrorFold& fold,
                 const std::vector<int>& interfaceRows, double rhsScale = 1.0);

    // The spectral form: a rows x width plane b has the spectrum V^T b (row k for frequency k).
    // Forward takes it from a plane, ForwardInterfaceRows from a plane that is zero outside the
    // interface rows (given as |interfaceRows| rows of width values); SolveSpectrum turns the
    // spectrum of b into that of the rest of A^-1 b in place and sets *level to its constant
    // level (A^-1 b = level + rest; the level is 0 unless the band is deflated); false before a
    // successful Prepare or when a solve is not finite (the spectrum is then unspecified).
    // InterfaceRowsOf reads the interface rows of a plane from its spectrum, Inverse the plane.
    void Forward(const double* b, double* spectrum);
    void ForwardInterfaceRows(const double* values, double* spectrum) const;
    bool SolveSpectrum(double* spectrum, double* level);
    void InterfaceRowsOf(const double* spectrum, double* values) const;
    void Inverse(const double* spectrum, double* x);

    const std::vector<double>& Green(int part) const { return green_[static_cast<size_t>(part)]; }
    int Rows() const { return rows_; }
    int Width() const { return width_; }

private:
    void SolveFrequencies(double* spectrum) const;
    // V[j][.] for a row whose values were kept (the ends and the interface rows).
    const double* RowValues(int j) const;

    int width_ = 0, rows_ = 0;
    bool prepared_ = false;
    bool cosine_ = false;      // V by the cosine transform (the whole plane), else basis_
    double levelScale_ = 0.0;  // deflated: V[j][0], the plane level of a unit constant at frequency 0
    MirrorFold fold_;
    std::vector<double> basis_;   // dense V, rows x rows, row-major: V[j][k] = basis_[j * rows + k]
    std::vector<double> scales_;  // cosine: the orthonormal scale of frequency k
    fft::ColumnCosineTransform transform_;
    FrequencySystems frequencies_;
    std::vector<int> ends_;               // the band rows where C is not zero
    std::vector<double> endFunctionals_;  // per end: the spectrum of C's row there, rows values
    std::vector<int> interfaceRows_;
    std::vector<int> keptRows_;  // rows whose V values are in keptValues_, rows values each
    std::vector<double> keptValues_;
    std::vector<dense_numerics::DenseLu> capacitance_;  // per fold part
    std::vector<std::vector<double>> green_;            // per fold part
    WorkArray<double> correction_, work_;
    std::vector<double> functionals_, folded_;
    // Prepare's work, kept so that preparing again allocates little.
    std::vector<std::vector<double>> sums_;
    std::vector<double> capacitanceMatrix_, left_, rightT_, solvedT_, block_;
};
