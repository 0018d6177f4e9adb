// Fixed experiments on the direct sparse solves and the sparse product of
// CTWSparseLinearSystemSolver, over two 5 x 5 systems in one-based compressed rows.
//
// RunSymmetricSolveTest solves a symmetric positive definite system stored as its upper
// triangle (rows 2 to 5 hold only their diagonal, row 1 couples the first unknown with all
// others; (5, 5) = 32), right side (1, 2, 3, 4, 5). RunGeneralSolveTest solves a general system
// of 13 entries with right side (-1, 1, 0, 3, 2), whose solution is (-1, 1, 0, 1, -1), and
// multiplies the matrix by the solution, which must give the right side back.
//
// Both print nothing on success. Results: 0; kSolverTestNoMemory when a copy of the tables cannot
// be had; kSolverTestSolveFailed when the solver refuses (it prints its own message);
// kSolverTestWrongProduct (with a message naming the row) when the matrix times the solution is
// not the right side.
// SolveSymmetricSystem and SolveGeneralSystem run the same work and hand out the solution (and
// the product) of five values.
#pragma once

class CTWSparseLinearSystemSolverTester {
public:
    virtual ~CTWSparseLinearSystemSolverTester() = default;

    enum SolverTestResult {
        kSolverTestOk = 0,
        kSolverTestNoMemory = -1,
        kSolverTestSolveFailed = -2,
        kSolverTestWrongProduct = -3,
    };

    static int RunSymmetricSolveTest();
    static int RunGeneralSolveTest();

    static int SolveSymmetricSystem(double solution[5]);
    static int SolveGeneralSystem(double solution[5], double product[5]);
};
