#include "foundation/continuation_schedule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

TEST(ContinuationSchedule, WeightGivesLambdaAndCappedBetaMax) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double weight, cap, lambda, betaMax;
    } cases[] = {
        {0.001, 4096.0, 50.0, 4096.0},  // 100 lambda = 5000 is capped
        {0.01, 4096.0, 5.0, 500.0},     //
        {5.0, 4096.0, 0.01, 1.0},       // the largest weight that still runs beta = 1
        {0.0, 1048576.0, 5e10, 1048576.0},
        {-3.0, 2.0, 5e10, 2.0},   // weights at or below 1e-12 count as 1e-12
        {nan, 2.0, 5e10, 2.0},    // and so does NaN
        {inf, 4096.0, 0.0, 0.0},  // runs no stage
    };
    for (const auto& c : cases) {
        const ContinuationSchedule s = ContinuationSchedule::FromWeight(c.weight, c.cap);
        EXPECT_DOUBLE_EQ(s.lambda, c.lambda) << c.weight;
        EXPECT_DOUBLE_EQ(s.betaMax, c.betaMax) << c.weight;
    }
    const ContinuationSchedule s = ContinuationSchedule::FromWeight(0.01, 4096.0);
    EXPECT_DOUBLE_EQ(s.Coupling(2.0), 0.4);
    EXPECT_DOUBLE_EQ(s.StageTolerance(125.0, 0.0005), 16.0 * 0.0005);
}

TEST(ContinuationSchedule, ChangeIsMeasuredOverEveryElement) {
    // Seven elements cover the four lanes and the tail.
    const std::vector<double> x{3, 0, 0, 0, 0, 0, 4}, previous{3, 0, 0, 0, 0, 1, 2};
    const ChangeMeasure m = MeasureChange(x.data(), previous.data(), x.size());
    EXPECT_EQ(m.distanceSquared, 5.0);
    EXPECT_EQ(m.normSquared, 25.0);
    EXPECT_DOUBLE_EQ(RelativeChange(x.data(), previous.data(), x.size()), std::sqrt(5.0) / 5.0);
}

}  // namespace
