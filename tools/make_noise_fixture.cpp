// Makes the fixture of the denoising quality test from the bundled photograph: a 160 x 120
// colour crop (clean.png) and the crop with Gaussian noise of deviation 0.05 (noisy.png), both
// 8-bit, the noisy values clamped to [0, 1] and rounded to the nearest level.
//
//   make_noise_fixture data/photo.png tests/engines/noise/fixtures
//
// Deterministic: the noise comes from the noise generator with a fixed seed, whose random
// stream gives the same numbers on every machine.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engines/noise/noise_generator.h"
#include "foundation/malloc_array.h"
#include "foundation/my_simple_image_io.h"

namespace {

const int kCropX = 150, kCropY = 20, kWidth = 160, kHeight = 120;  // planar rows: row 0 at the bottom
const double kSigma = 0.05;
const unsigned long long kSeed = 20240516;

// Saves 8-bit planes so that each value lands on its nearest level (the save truncates).
bool Save(std::vector<double> planes, const std::string& path) {
    for (double& v : planes) v = std::round(std::clamp(v, 0.0, 1.0) * 255.0) / 255.0 + 0.25 / 255.0;
    return CMySimpleImageIO::SaveImagePlanesA(planes.data(), kWidth, kHeight, 3, path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "Usage: %s photo.png fixture_folder\n", argv[0]);
        return 1;
    }
    int w = 0, h = 0, c = 0;
    MallocArray<double> photo(CMySimpleImageIO::LoadImagePlanes(argv[1], &w, &h, &c));
    if (!photo || c != 3 || w < kCropX + kWidth || h < kCropY + kHeight) {
        std::fprintf(stderr, "Cannot use %s as the source photograph.\n", argv[1]);
        return 1;
    }
    const size_t plane = static_cast<size_t>(kWidth) * kHeight;
    std::vector<double> clean(plane * 3), noisy(plane * 3);
    for (int ch = 0; ch < 3; ++ch)
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                clean[ch * plane + static_cast<size_t>(y) * kWidth + x] =
                    photo[ch * static_cast<size_t>(w) * h + static_cast<size_t>(kCropY + y) * w + kCropX + x];
    if (CTWNoiseGenerator::AddGaussianNoise(clean.data(), noisy.data(), kWidth, kHeight, 3, 0.0, kSigma, kSeed) != 0)
        return 1;
    const std::string folder = argv[2];
    if (!Save(clean, folder + "/clean.png") || !Save(noisy, folder + "/noisy.png")) {
        std::fprintf(stderr, "Cannot write the fixture into %s.\n", folder.c_str());
        return 1;
    }
    return 0;
}
