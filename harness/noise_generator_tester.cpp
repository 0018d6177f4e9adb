/*
 * Adds noise to an all-zero stack image and returns the generator's own status.
 */
#include "harness/noise_generator_tester.h"

#include "engines/noise/noise_generator.h"

int CNoiseGeneratorTester::RunGaussianNoiseTest() {
    const double zeros[5 * 5 * 2] = {};
    double noise[5 * 5 * 2];
    return CTWNoiseGenerator::AddGaussianNoise(zeros, noise, 5, 5, 2, 0.0, 0.1);
}
