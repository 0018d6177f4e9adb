// The 16-bit loader (PNG through CImg after its checks, other formats through the imaging
// layer). The first input byte chooses the name's ending, the rest is the file. Promises: a
// loaded picture has a positive size within kMaxPixels, one or three channels and samples in
// [0, 1]; the sample buffer and the planar load agree; a failed load leaves the outputs alone.
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/image16_adapter.h"
#include "foundation/my_simple_image_io.h"
#include "fuzz/support/fuzz_target.h"
#include "platform/imaging/picture.h"

FUZZ_TARGET(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string path = ScratchFile(data[0] % 2 ? "input.png" : "input.bmp", data + 1, size - 1);
    if (path.empty()) return 0;
    int width = -6, height = -6, channels = -6;
    double* planes = CMySimpleImageIO::LoadImagePlanes16(path.c_str(), &width, &height, &channels);
    int sampleWidth = -6, sampleHeight = -6, sampleChannels = -6;
    unsigned* samples = LoadImage16(path.c_str(), &sampleWidth, &sampleHeight, &sampleChannels);
    if (!planes) {
        FUZZ_EXPECT(!samples && width == -6 && height == -6 && channels == -6);
        FUZZ_EXPECT(sampleWidth == -6 && sampleHeight == -6 && sampleChannels == -6);
        return 0;
    }
    FUZZ_EXPECT(samples && sampleWidth == width && sampleHeight == height && sampleChannels == channels);
    FUZZ_EXPECT(width > 0 && height > 0 && int64_t(width) * height <= imaging::kMaxPixels);
    FUZZ_EXPECT(channels == 1 || channels == 3);
    const size_t count = size_t(width) * size_t(height) * size_t(channels);
    for (size_t i = 0; i < count; ++i) {
        FUZZ_EXPECT(samples[i] <= 65535u);
        FUZZ_EXPECT(planes[i] == samples[i] / 65535.0);
    }
    std::free(planes);
    std::free(samples);
    return 0;
}

// 16-bit and 8-bit PNGs (grey, colour) from the 16-bit save, and a BMP from the planar save.
FUZZ_SEEDS() {
    std::vector<FuzzBytes> seeds;
    const int w = 5, h = 3;
    std::vector<double> planes(size_t(w) * h * 3);
    for (size_t i = 0; i < planes.size(); ++i) planes[i] = double((i * 4099) % 65536) / 65535.0;
    for (int channels : {1, 3}) {
        const std::string path = ScratchPath("seed.png");
        if (CMySimpleImageIO::SaveImagePlanes16(planes.data(), w, h, channels, path.c_str()) == 0) {
            seeds.push_back(Prefixed(1, ReadWholeFile(path)));
        }
    }
    std::vector<double> black(size_t(w) * h, 0.0);  // low bytes all zero: an 8-bit PNG
    const std::string path = ScratchPath("black.png");
    if (CMySimpleImageIO::SaveImagePlanes16(black.data(), w, h, 1, path.c_str()) == 0) {
        seeds.push_back(Prefixed(1, ReadWholeFile(path)));
    }
    const std::string bmp = ScratchPath("seed.bmp");
    if (CMySimpleImageIO::SaveImagePlanesA(planes.data(), w, h, 3, bmp.c_str()) == 0) {
        seeds.push_back(Prefixed(0, ReadWholeFile(bmp)));
    }
    return seeds;
}
