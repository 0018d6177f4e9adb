/*
 * Checks element-wise arithmetic on complex spectra and real vectors, both into separate outputs
 * and in place. The spectrum loops take width, height and a layout flag: flag 1 covers width / 2 +
 * 1 values per row, and the other flags tested cover the full plane. The rest compares
 * single-element operations, including division by zero, with values worked out by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "foundation/spectrum_arithmetic.h"

namespace {

// The operation is passed as a plain function that captures nothing, so the count lives outside it
// and must be reset before each case.
int visits = 0;
void CountVisit(double, ComplexSpectrum*) { ++visits; }

}  // namespace

TEST(SpectrumArithmetic, LoopsVisitTheLayoutsElementCount) {
    struct Case {
        int width, height, half, expected;
    };
    // For width 7 and height 4, flag 1 gives (7 / 2 + 1) * 4 = 16 visits. Flag 2 counts as full, 7
    // * 4 = 28.
    const Case cases[] = {{7, 4, 1, 16}, {7, 4, 0, 28}, {7, 4, 2, 28}, {8, 3, 1, 15}, {1, 1, 1, 1}};
    std::vector<double> re(64, 0.0);
    std::vector<ComplexSpectrum> out(64);
    for (const Case& c : cases) {
        visits = 0;
        ApplyRealToComplexOp(re.data(), out.data(), CountVisit, c.width, c.height, c.half);
        EXPECT_EQ(visits, c.expected) << c.width << "x" << c.height << " half " << c.half;
    }
}

TEST(SpectrumArithmetic, ProductsSumsAndConjugatesWorkInPlace) {
    const std::vector<ComplexSpectrum> a = {{1, 2}, {-3, 0.5}, {0, -1}, {2, 2}};
    const std::vector<ComplexSpectrum> b = {{3, -1}, {2, 2}, {4, 0}, {-1, 0.25}};
    std::vector<ComplexSpectrum> separate(4), inPlace = a;
    MultiplySpectra(a.data(), b.data(), separate.data(), 2, 2, 0);
    // Writing the real part straight into the output would destroy a value the imaginary part
    // still needs, so both must be computed from the old operands.
    MultiplySpectra(inPlace.data(), b.data(), inPlace.data(), 2, 2, 0);
    for (int i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(separate[i].re, a[i].re * b[i].re - a[i].im * b[i].im);
        EXPECT_DOUBLE_EQ(separate[i].im, a[i].im * b[i].re + a[i].re * b[i].im);
        EXPECT_EQ(inPlace[i].re, separate[i].re);
        EXPECT_EQ(inPlace[i].im, separate[i].im);
    }
    std::vector<ComplexSpectrum> sum = a;
    AddSpectra(sum.data(), b.data(), sum.data(), 2, 2, 0);
    EXPECT_DOUBLE_EQ(sum[1].re, -1.0);
    EXPECT_DOUBLE_EQ(sum[1].im, 2.5);
    std::vector<ComplexSpectrum> conj = a;
    ConjugateSpectrum(conj.data(), conj.data(), 2, 2, 0);
    EXPECT_EQ(conj[0].im, -2.0);
    EXPECT_EQ(conj[0].re, 1.0);
    // Half layout of a 2 x 2 plane covers all four values (2 rows of 2); of 3 x 1 only two.
    std::vector<ComplexSpectrum> conjHalf = a;
    // The output starts as a copy of a, so an element beyond the two covered ones shows up as
    // unchanged.
    ConjugateSpectrum(a.data(), conjHalf.data(), 3, 1, 1);
    EXPECT_EQ(conjHalf[1].im, -0.5);
    EXPECT_EQ(conjHalf[2].im, -1.0);  // untouched
}

TEST(SpectrumArithmetic, DivisionAndElementOperations) {
    struct Case {
        ComplexSpectrum a, b, expected;
    };
    // A divisor that is zero, tiny or NaN acts as 1e-10, so 2 / 1e-10 = 2e10. The NaN case matters
    // because a plain "less than the limit" test is false for NaN. The ordinary case is (2 + 4i)(1
    // - i) / 2 = 3 + i.
    const Case cases[] = {
        {{2, 4}, {0, 0}, {2e10, 4e10}},
        {{2, 4}, {0, 1e-11}, {2e10, 4e10}},
        {{2, 4}, {1, 1}, {3, 1}},
        {{2, 4}, {NAN, 0}, {2e10, 4e10}},
    };
    for (const Case& c : cases) {
        ComplexSpectrum out;
        DivideComplexRegularized(&c.a, &c.b, &out);
        EXPECT_DOUBLE_EQ(out.re, c.expected.re);
        EXPECT_DOUBLE_EQ(out.im, c.expected.im);
    }
    ComplexSpectrum a{2, 4}, zero{0, 0}, q;
    DivideComplex(&a, &zero, &q);
    EXPECT_FALSE(std::isfinite(q.re));
    ComplexSpectrum b{1, 1};
    DivideComplex(&a, &b, &q);
    EXPECT_DOUBLE_EQ(q.re, 3.0);
    EXPECT_DOUBLE_EQ(q.im, 1.0);

    ComplexSpectrum c{1, 2};
    SetComplexRealPart(5, &c);
    EXPECT_EQ(c.re, 5.0);
    EXPECT_EQ(c.im, 2.0);
    MakeComplexFromReal(5, &c);
    EXPECT_EQ(c.im, 0.0);
    ComplexSpectrum m{3, -4};
    double v;
    ComputeMagnitude(&m, &v);
    EXPECT_DOUBLE_EQ(v, 5.0);
    ComputeSquaredMagnitude(&m, &v);
    EXPECT_DOUBLE_EQ(v, 25.0);
    TakeImaginaryPart(&m, &v);
    EXPECT_EQ(v, -4.0);
}

TEST(SpectrumArithmetic, RealVectorsLongAndShortInPlace) {
    for (int n : {0, 5, 300000}) {
        std::vector<double> a(n), b(n);
        for (int i = 0; i < n; ++i) {
            a[i] = i * 0.5;
            b[i] = 3.0 - i;
        }
        std::vector<double> sum = a, diff = a, prod = a;
        AddVectors(sum.data(), b.data(), sum.data(), n);
        SubtractVectors(diff.data(), b.data(), diff.data(), n);
        // This call overwrites its second operand, while the sum and difference above overwrite
        // their first, so aliasing is tested on either side.
        MultiplyVectors(b.data(), prod.data(), prod.data(), n);
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(sum[i], a[i] + b[i]);
            ASSERT_EQ(diff[i], a[i] - b[i]);
            ASSERT_EQ(prod[i], a[i] * b[i]);
        }
    }
    std::vector<double> v = {1, 2};
    AddScalarInPlace(v.data(), 1.5, nullptr, 0);
    ScaleInPlace(v.data(), 3.0, nullptr, 0);
    EXPECT_EQ(v, (std::vector<double>{1, 2}));
    // Shift, then scale: (1 + 1.5) * 2 = 5 and (2 + 1.5) * 2 = 7. With a count of 0 above, the
    // values had to stay as they were.
    AddScalarInPlace(v.data(), 1.5, nullptr, 2);
    ScaleInPlace(v.data(), 2.0, nullptr, 2);
    EXPECT_EQ(v, (std::vector<double>{5, 7}));
}
