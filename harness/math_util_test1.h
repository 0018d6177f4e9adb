// Fixed experiment on the closed-form 2 x 2 eigen decomposition: RunEigen2x2Test decomposes
// [[15, 3], [7, 8]] and prints the entries and the result as
//   "15.000000 , 3.000000 , 7.000000 , 8.000000 \n"
//   "17.266281 , 5.733719 , [0.797917 , 0.602768]^T , [0.308014 , -0.951382]^T \n"
// then waits for Enter when standard input is a terminal (WaitForKey). Returns 0 (-1, with a
// message, should the decomposition fail).
#pragma once

class CMathUtilTest1 {
public:
    virtual ~CMathUtilTest1() = default;

    static int RunEigen2x2Test();
};
