// The two BMP readers, the stream reader and the path reader, on the same bytes. Promises: they
// agree (the path reader takes exactly the bottom-up files the stream reader takes, with the same
// pixels, rows in file order) and a refusal leaves the outputs as they were.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/bmp24_file.h"
#include "foundation/bmp_stream.h"
#include "fuzz/support/fuzz_target.h"

FUZZ_TARGET(const uint8_t* data, size_t size) {
    SilenceStandardOutput();
    const std::string path = ScratchFile("input.bmp", data, size);
    if (path.empty()) return 0;

    BmpImage* stream = nullptr;
    bool topDown = false;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        BmpLayout layout;
        const char* why = nullptr;
        topDown = ReadBmpLayout(file, &layout, &why) && layout.height < 0;
        std::rewind(file);
        stream = ReadBmpImage(file);
        std::fclose(file);
    }
    int width = -9, height = -9;
    unsigned char* rgb = ReadBmp24File(path.c_str(), &width, &height);

    if (!rgb) {
        FUZZ_EXPECT(width == -9 && height == -9);
        FUZZ_EXPECT(!stream || topDown);
    } else {
        FUZZ_EXPECT(stream && !topDown);
        FUZZ_EXPECT(width == stream->width && height == stream->height);
        const size_t row = size_t(width) * 3;
        for (int y = 0; y < height; ++y)  // the path reader keeps file order: row 0 at the bottom
            FUZZ_EXPECT(std::memcmp(rgb + size_t(y) * row, stream->rgb + size_t(height - 1 - y) * row, row) == 0);
        delete[] rgb;
    }
    if (stream) FUZZ_EXPECT(IsBmpImageValid(stream));
    FreeBmpImage(&stream);
    return 0;
}

// Pictures written by both writers, padded and unpadded rows, and one stored top-down.
FUZZ_SEEDS() {
    SilenceStandardOutput();
    std::vector<FuzzBytes> seeds;
    const int sizes[][2] = {{1, 1}, {3, 2}, {4, 3}, {5, 1}, {2, 6}};
    for (const auto& s : sizes) {
        BmpImage* picture = CreateBmpImage(s[0], s[1]);
        if (!picture) continue;
        for (int i = 0; i < s[0] * s[1] * 3; ++i) picture->rgb[i] = static_cast<unsigned char>(37 * i + 11);
        const std::string path = ScratchPath("seed.bmp");
        if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
            const bool written = WriteBmpImage(picture, file) == 0;
            if (std::fclose(file) == 0 && written) seeds.push_back(ReadWholeFile(path));
        }
        if (WriteBmp24File(path.c_str(), s[0], s[1], picture->rgb) == 0) seeds.push_back(ReadWholeFile(path));
        FreeBmpImage(&picture);
    }
    if (!seeds.empty()) {
        FuzzBytes topDown = seeds.back();  // height -6: rows stored top-down
        const uint32_t height = uint32_t(-6);
        for (int i = 0; i < 4; ++i) topDown[22 + i] = static_cast<uint8_t>(height >> (8 * i));
        seeds.push_back(topDown);
    }
    return seeds;
}
