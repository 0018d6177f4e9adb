/*
 * Stateless pixel arithmetic: colour transforms, a mean, deviation and angle form, small numeric
 * helpers and display integers from an RGBE pixel. The Yxy pair shares Multiply and two constant
 * matrices, while the other conversions write their formulas out. The colour conversions do not
 * clamp their results, so negative or large components stay until the caller limits them.
 */
#include "foundation/colour_triples.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

const double kRgbToXyz[3][3] = {
    {0.5141364, 0.3238786, 0.16036376}, {0.265068, 0.67023428, 0.06409157}, {0.0241188, 0.1228178, 0.84442666}};
// Inverts kRgbToXyz to about four decimals, so a round trip through Yxy is approximate; change
// both matrices together.
const double kXyzToRgb[3][3] = {{2.5651, -1.1665, -0.3986}, {-1.0217, 1.9777, 0.0439}, {0.0753, -0.2543, 1.1892}};

void Multiply(const double m[3][3], const double v[3], double out[3]) {
    double r[3];
    for (int i = 0; i < 3; ++i) r[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
    std::copy(r, r + 3, out);
}

int SaturatedInt(double v) {
    // The tests precede the cast because converting NaN or an out-of-range double to int is
    // undefined.
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(v);
}

}  // namespace

void RgbToYuvTriple(const double in[3], double out[3]) {
    const double r = in[0], g = in[1], b = in[2];
    out[0] = 0.299 * r + 0.587 * g + 0.114 * b;
    // The U and V coefficients each sum to 0, so a grey input gives U = V = 0 up to rounding.
    out[1] = -0.148 * r - 0.289 * g + 0.437 * b;
    out[2] = 0.615 * r - 0.515 * g - 0.100 * b;
}

void YuvToRgbTriple(const double in[3], double out[3]) {
    const double y = in[0], u = in[1], v = in[2];
    out[0] = y + 1.14 * v;
    out[1] = y - 0.395 * u - 0.581 * v;
    out[2] = y + 2.032 * u;
}

void RgbToYxy(const double in[3], double out[3]) {
    double xyz[3];
    Multiply(kRgbToXyz, in, xyz);
    const double s = xyz[0] + xyz[1] + xyz[2];
    if (s <= 0.0) {
        out[0] = out[1] = out[2] = 0.0;
        return;
    }
    out[0] = xyz[1];
    out[1] = xyz[0] / s;
    out[2] = xyz[1] / s;
}

void YxyToRgb(const double in[3], double out[3]) {
    const double Y = in[0], x = in[1], y = in[2];
    double xyz[3] = {0.0, Y, 0.0};
    if (Y > 0.0 && x > 0.0 && y > 0.0) {
        xyz[0] = Y * x / y;
        // Y / y is the sum X + Y + Z: (0.5, 0.25, 0.5) gives sum 1, X = 0.25, Z = 0.25.
        xyz[2] = Y / y - xyz[0] - Y;
    }
    Multiply(kXyzToRgb, xyz, out);
}

void RgbToMeanDeviationAngle(const double in[3], double out[3]) {
    const double m = (in[0] + in[1] + in[2]) / 3.0;
    const double d0 = in[0] - m, d1 = in[1] - m, d2 = in[2] - m;
    const double s = std::sqrt((d0 * d0 + d1 * d1 + d2 * d2) / 3.0);
    double angle = 0.0;
    // Rounding can push the ratio just past 1, where acos gives NaN; pure red (1, 0, 0) sits on
    // that edge with angle 0.
    if (s > 0.0) angle = std::acos(std::clamp(d0 / (s * std::sqrt(2.0)), -1.0, 1.0));
    out[0] = m;
    out[1] = s;
    out[2] = angle;
}

void MeanDeviationAngleToRgb(const double in[3], double out[3]) {
    const double m = in[0], amplitude = in[1] * std::sqrt(2.0), a = in[2];
    const double pi = std::acos(-1.0);
    out[0] = m + amplitude * std::cos(a);
    out[1] = m + amplitude * std::cos(a + 4.0 * pi / 3.0);
    out[2] = m + amplitude * std::cos(a + 2.0 * pi / 3.0);
}

void ClampNegativeToZero(double v[3]) {
    for (int i = 0; i < 3; ++i)
        if (v[i] < 0.0) v[i] = 0.0;
}

double IntegerPower(double x, int n) {
    double result = 1.0;
    for (int i = 0; i < n; ++i) result *= x;
    return result;
}

int ClampToByte(int v) { return std::min(255, std::max(0, v)); }

float TruncateFloat(float v) { return std::trunc(v); }

void RgbeToDisplayInts(const unsigned char rgbe[4], int a, double d, int out[3]) {
    if (rgbe[3] == 0) {
        out[0] = out[1] = out[2] = 0;
        return;
    }
    // a = 0 and a = 9 both give q = 40; a = 10 gives 41, which doubles k.
    const int q = (a + 400) / 10;
    float k = static_cast<float>(1.25 * std::ldexp(1.0, q + rgbe[3] - 136));
    k = static_cast<float>(k / d);
    // With a = 0, d = 1 and exponent byte 96, k is 1.25, so a red byte of 7 gives 7.5 * 1.25 + 10
    // = 19.375, shown as 19.
    out[0] = SaturatedInt(std::trunc((rgbe[0] + 0.5) * k + 10));
    out[1] = SaturatedInt(std::trunc((rgbe[1] + 0.5) * k * 1.4 + 10));
    out[2] = SaturatedInt(std::trunc((rgbe[2] + 0.5) * k * 2.3 + 10));
}
