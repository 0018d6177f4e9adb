// A number-theoretic transform object of length n with root a modulo m that can keep its own
// copy of the input.
//
// Init(m, n, a) stores the three numbers and allocates the n inputs and n outputs: 0, or -1
// (object left empty) when memory is short, n is below 1 or m below 2. InitWithInput(data, m, n,
// a) is Init followed by a copy of n values of data into the input (none when data is null).
// Transform(input) sets the outputs to the direct-sum transform of n input values
// (ComputeNttDirectSum): 0, or -2 before Init or for a null input. TransformInput transforms the
// object's own input (-2 when there is none); CheckInput is 0 when the input exists, else -2.
// Release frees both arrays (0); the destructor does too.
#pragma once

#include "foundation/malloc_array.h"

class CMyNTTProcessor2 {
public:
    CMyNTTProcessor2() = default;
    virtual ~CMyNTTProcessor2() = default;
    CMyNTTProcessor2(const CMyNTTProcessor2&) = delete;
    CMyNTTProcessor2& operator=(const CMyNTTProcessor2&) = delete;

    int Init(int m, int n, int a);
    int InitWithInput(const int* data, int m, int n, int a);
    int Transform(const int* input);
    int TransformInput();
    int CheckInput() const;
    int Release();

    int* Input() { return input_.get(); }
    const int* Output() const { return output_.get(); }
    int Modulus() const { return modulus_; }
    int Length() const { return length_; }
    int Root() const { return root_; }

private:
    int modulus_ = 0;
    int length_ = 0;
    int root_ = 0;
    MallocArray<int> input_;
    MallocArray<int> output_;
};
