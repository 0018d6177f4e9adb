// Whether a picture a tool saved is the weighted fit of the planes it read: each 8-bit sample
// must be the reference fit (reference_weighted_fit.h) of its plane written as the savers write
// (SampleToByte), or one level off where the reference lies within 1e-6 of a level's boundary
// (rounding of a right answer may fall either way there).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/sample_to_byte.h"
#include "tests/support/loaded_planes.h"
#include "tests/support/reference_weighted_fit.h"

// planes: the picture as read (channels planes of width * height); weights: one map per channel.
inline void ExpectSavedPictureIsTheFit(const std::string& path, const std::vector<double>& planes,
                                       const std::vector<std::vector<double>>& weights, int width, int height) {
    const LoadedPlanes saved = LoadPlanes(path);
    ASSERT_TRUE(saved.ok()) << path;
    ASSERT_EQ(saved.width, width);
    ASSERT_EQ(saved.height, height);
    const size_t n = static_cast<size_t>(width) * height;
    for (size_t c = 0; c < weights.size(); ++c) {
        const std::vector<double> plane(planes.begin() + c * n, planes.begin() + (c + 1) * n);
        const std::vector<double> fit = ReferenceWeightedFit(plane, weights[c], width, height);
        ASSERT_EQ(fit.size(), n) << "the reference failed, channel " << c;
        int wrong = 0;
        for (size_t i = 0; i < n; ++i) {
            const int expected = SampleToByte(fit[i]);
            const int got = static_cast<int>(std::lround(saved.samples[c * n + i] * 255.0));
            const double scaled = fit[i] * 255.0;
            const bool nearBoundary = std::fabs(scaled - std::round(scaled)) < 1e-6;
            if (got != expected && !(nearBoundary && std::abs(got - expected) == 1)) ++wrong;
        }
        EXPECT_EQ(wrong, 0) << "samples of channel " << c << " that are not the fit's";
    }
}
