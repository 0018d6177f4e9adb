// A number-theoretic transform object of length n with root a modulo m that keeps its own
// output and a table of the inverses modulo m.
//
// Init(m, n, a) stores the three numbers, allocates the n outputs and builds the inverse table
// (BuildInverseTable): 0, or -1 (object left empty) when memory is short, n is below 1 or m is
// outside 2 .. kMaxInverseModulus. BuildInverseTable(m, n, a) fills m - 1 entries by the rule of
// InverseTable (only m is used): 0 or -1. Transform(input) sets the n outputs to the direct-sum
// transform of n input values (ComputeNttDirectSum): 0, or -2 before Init or for a null input.
// ClearOutput sets the outputs to 0 (its argument plays no part). Release frees both arrays (0);
// the destructor does too.
#pragma once

#include "foundation/malloc_array.h"

class CMyNTTProcessor1 {
public:
    CMyNTTProcessor1() = default;
    virtual ~CMyNTTProcessor1() = default;
    CMyNTTProcessor1(const CMyNTTProcessor1&) = delete;
    CMyNTTProcessor1& operator=(const CMyNTTProcessor1&) = delete;

    int Init(int m, int n, int a);
    int BuildInverseTable(int m, int n, int a);
    int Transform(const int* input);
    int ClearOutput(int unused);
    int Release();

    const int* Output() const { return output_.get(); }
    const int* InverseTable() const { return inverseTable_.get(); }
    int Modulus() const { return modulus_; }
    int Length() const { return length_; }
    int Root() const { return root_; }

private:
    MallocArray<int> output_;
    MallocArray<int> inverseTable_;
    int modulus_ = 0;
    int length_ = 0;
    int root_ = 0;
};
