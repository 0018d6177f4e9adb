// The dense matrix record of the system: rows x cols doubles, row-major (element (r, c) at
// data[r * cols + c]), in a malloc'd array owned by whoever allocated it. MatrixOp codes say
// how an operation takes a matrix: as stored, transposed, or conjugate-transposed (the same
// as transposed for real data).
#pragma once

struct DenseMatrix {
    double* data;
    int cols;
    int rows;
};

enum MatrixOp {
    MatrixOpAsStored = 101,
    MatrixOpTransposed = 102,
    MatrixOpConjugateTransposed = 103,
};
