// Colour-space helpers on triples of doubles (and one on an RGBE pixel) that sit beside the
// Radiance picture code. Every function that gives a triple computes it fully before writing,
// so out may be the same array as in.
#pragma once

// Y = 0.299R + 0.587G + 0.114B, U = -0.148R - 0.289G + 0.437B, V = 0.615R - 0.515G - 0.100B.
void RgbToYuvTriple(const double in[3], double out[3]);
// R = Y + 1.14V, G = Y - 0.395U - 0.581V, B = Y + 2.032U.
void YuvToRgbTriple(const double in[3], double out[3]);

// (X, Y, Z) = M1 (R, G, B); gives (Y, X / S, Y / S) with S = X + Y + Z, all 0 when S <= 0.
void RgbToYxy(const double in[3], double out[3]);
// From (Y, x, y): X = Y x / y, Z = Y / y - X - Y when all three are positive, otherwise
// X = Z = 0 with Y kept; gives M2 (X, Y, Z).
void YxyToRgb(const double in[3], double out[3]);

// Gives (m, s, angle): the mean of R, G, B, the root mean square deviation and
// arccos((R - m) / (s sqrt 2)); a grey triple (s = 0) has angle 0.
void RgbToMeanDeviationAngle(const double in[3], double out[3]);
// From (m, s, a): R = m + s sqrt2 cos a, G = m + s sqrt2 cos(a + 4pi/3),
// B = m + s sqrt2 cos(a + 2pi/3).
void MeanDeviationAngleToRgb(const double in[3], double out[3]);

// Sets each component below 0 to 0, in place.
void ClampNegativeToZero(double v[3]);

// x^n by repeated multiplication; 1 for n <= 0.
double IntegerPower(double x, int n);
// v limited to 0..255.
int ClampToByte(int v);
// v truncated toward zero.
float TruncateFloat(float v);

// Display values of an RGBE pixel (r, g, b, e bytes) for an adjustment a and a divisor d:
// 0, 0, 0 when e = 0; otherwise with q = (a + 400) / 10 (integer division) and
// k = float(float(1.25 * 2^(q + e - 136)) / d): trunc((r + 0.5)k + 10),
// trunc((g + 0.5)k 1.4 + 10), trunc((b + 0.5)k 2.3 + 10), saturated to the int range.
void RgbeToDisplayInts(const unsigned char rgbe[4], int a, double d, int out[3]);
