/*
 * Feeds the HDR kernel estimation one bad argument at a time and compares its return code and
 * printed message, which fixes that arguments are judged before the blur image is opened.
 */
#include "engines/deconvolution/hdr_deconv_agent.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(HdrDeconvAgent, EstimateKernelChecksItsArgumentsFirst) {
    const struct {
        int kW, kH;
        double ratio;
        int result;
        const char* output;
    } cases[] = {
        {0, 5, 0.5, -1, "kernelWidth must be greater than zero.\n"},
        {5, -1, 0.5, -1, "kernelHeight must be greater than zero.\n"},
        {5, 5, 1.25, -1, "clearImageResizeRatio must be within [0,1]. Current ratio: 1.250000\n"},
        {5, 5, 0.0, -2, "Cannot open the blur HDR image /nonexistent/b.hdr.\n"},  // 0 passes the ratio check
    };
    for (const auto& c : cases) {
        double error = -1.0;
        // Capture restarts for each case, so a message is compared with the output of its own call
        // alone.
        testing::internal::CaptureStdout();
        EXPECT_EQ(CHDRDeconvAgent::EstimateKernel("/nonexistent/b.hdr", "c.hdr", "k.png", c.kW, c.kH, c.ratio, &error),
                  c.result);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output);
    }
}

}  // namespace
