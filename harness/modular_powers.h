// Plain and modular powers of 32-bit integers for small moduli, negative exponents included.
//
// IntPower(a, k): a multiplied by itself k times starting from 1 (1 for k <= 0), in 32-bit
// products that wrap (the caller keeps a^k in range).
// ModPower(a, k, n): from 1, k times: multiply by a and, when the product is n or more, replace it
// by its remainder modulo n. 1 for k <= 0 (even for n = 1). Products below n are not reduced, so
// a negative base gives unreduced negative results (kept to 32 bits); meant for 0 <= a. Products
// are formed in 64 bits, so any base of 0 or more and any modulus give exact remainders.
// MulMod(a, b, n): the remainder of a b divided by n, with the sign of a b.
// ModDivideStep(v, a, n, c): v / a when a divides v, else (v c) mod n; with c the inverse of a
// modulo n both give v a^-1 modulo n.
// ModPowerSigned(a, k, n, c): ModPower(a, k, n) for k > 0, 1 for k = 0, and for k < 0, from 1,
// -k division steps with a, n and c (c the inverse of a modulo n).
// Moduli n are at least 1 and bases of the division steps at least 1.
#pragma once

int IntPower(int a, int k);
int ModPower(int a, int k, int n);
int MulMod(int a, int b, int n);
int ModDivideStep(int v, int a, int n, int c);
int ModPowerSigned(int a, int k, int n, int c);
