// The Radiance RGBE reader. Promises: an accepted picture has a positive size within
// kMaxHdrPixels, three planes and finite, non-negative samples; a refused one leaves the
// outputs as they were.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/radiance_rgbe.h"
#include "fuzz/support/fuzz_target.h"

FUZZ_TARGET(const uint8_t* data, size_t size) {
    SilenceStandardOutput();
    const std::string path = ScratchFile("input.hdr", data, size);
    if (path.empty()) return 0;
    double* image = nullptr;
    int width = -3, height = -3, channels = -3;
    if (CHDRIOAgent::LoadHdrImage(path.c_str(), &image, &width, &height, &channels) != 0) {
        FUZZ_EXPECT(image == nullptr && width == -3 && height == -3 && channels == -3);
        return 0;
    }
    FUZZ_EXPECT(image != nullptr && channels == 3 && width > 0 && height > 0);
    FUZZ_EXPECT(int64_t(width) * height <= kMaxHdrPixels);
    const int64_t samples = int64_t(width) * height * 3;
    for (int64_t i = 0; i < samples; ++i) FUZZ_EXPECT(std::isfinite(image[i]) && image[i] >= 0.0);
    std::free(image);
    return 0;
}

// Pictures written by the Radiance writer: flat scanlines (narrower than 8), run-length ones with
// runs and literals, and a black one.
FUZZ_SEEDS() {
    SilenceStandardOutput();
    std::vector<FuzzBytes> seeds;
    const struct {
        int width, height;
        int pattern;
    } pictures[] = {{2, 1, 0}, {8, 2, 1}, {9, 3, 0}, {40, 2, 2}, {12, 1, 3}};
    for (const auto& p : pictures) {
        std::vector<double> planes(size_t(p.width) * p.height * 3);
        for (size_t i = 0; i < planes.size(); ++i) {
            switch (p.pattern) {
                case 0:
                    planes[i] = 0.01 + 0.37 * double(i % 7);
                    break;
                case 1:
                    planes[i] = 0.26;
                    break;
                case 2:
                    planes[i] = (i / 5) % 2 ? 1.5 : 0.02 * double(i % 11);
                    break;
                default:
                    planes[i] = 0.0;
            }
        }
        const std::string path = ScratchPath("seed.hdr");
        if (ImageDump(path.c_str(), planes.data(), p.width, p.height, 3) == 0) seeds.push_back(ReadWholeFile(path));
    }
    return seeds;
}
