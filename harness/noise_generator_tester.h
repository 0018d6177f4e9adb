// The fixed experiment on the noise generator: Gaussian noise (mean 0, deviation 0.1) drawn for
// a 5 x 5 image of two channels of zeros; nothing is printed or written. Returns 0, or the
// generator's negative result.
#pragma once

class CNoiseGeneratorTester {
public:
    virtual ~CNoiseGeneratorTester() = default;

    static int RunGaussianNoiseTest();
};
