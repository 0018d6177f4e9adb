#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "harness/math_util_test1.h"

namespace {

// Standard input replaced by /dev/null for the scope, so the experiment's pause never waits,
// even when the tests run from a terminal.
class StdinFromDevNull {
public:
    StdinFromDevNull() : saved_(dup(STDIN_FILENO)) {
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, STDIN_FILENO);
        close(null);
    }
    ~StdinFromDevNull() {
        dup2(saved_, STDIN_FILENO);
        close(saved_);
        std::clearerr(stdin);
    }

private:
    int saved_;
};

TEST(MathUtilTest1, PrintsTheMatrixAndItsEigenDecomposition) {
    StdinFromDevNull noTerminal;
    testing::internal::CaptureStdout();
    EXPECT_EQ(CMathUtilTest1::RunEigen2x2Test(), 0);
    // Eigenvalues (23 +- sqrt(133)) / 2, eigenvectors (3, l - 15) of unit length.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "15.000000 , 3.000000 , 7.000000 , 8.000000 \n"
              "17.266281 , 5.733719 , [0.797917 , 0.602768]^T , [0.308014 , -0.951382]^T \n");
}

}  // namespace
