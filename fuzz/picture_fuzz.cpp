// The picture loader of the programs (every accepted format, by content or by the name's
// ending). The first input byte chooses the name's ending, the rest is the file. Promises: a
// loaded picture has a size PictureSizeFits allows for the file, one or three channels and
// samples in [0, 1], and the information query tells the same size; a failed load leaves the
// outputs as they were and the query fails too; nothing is printed to standard output.
#include <Magick++.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/my_simple_image_io.h"
#include "fuzz/support/fuzz_target.h"
#include "platform/imaging/picture.h"
#include "platform/imaging/picture_format.h"
#include "tests/support/picture_files.h"

namespace {

const char* const kEndings[] = {"png", "jpg", "bmp", "gif", "ico", "tga", "pcx", "wbmp", "wmf", "jp2", "j2k", "dat"};
constexpr size_t kEndingCount = sizeof kEndings / sizeof kEndings[0];

}  // namespace

FUZZ_TARGET(const uint8_t* data, size_t size) {
    // The loads print nothing: standard output goes to a file that must stay empty.
    static std::FILE* const output = std::freopen(ScratchPath("stdout").c_str(), "w+", stdout);
    if (size < 1) return 0;
    const std::string path = ScratchFile(std::string("input.") + kEndings[data[0] % kEndingCount], data + 1, size - 1);
    if (path.empty()) return 0;
    int width = -4, height = -4, channels = -4;
    double* planes = CMySimpleImageIO::LoadImagePlanes(path.c_str(), &width, &height, &channels);
    int infoWidth = -4, infoHeight = -4, infoChannels = -4;
    const int info = CMySimpleImageIO::GetImageInfo(path.c_str(), &infoWidth, &infoHeight, &infoChannels);
    if (output) {
        std::fflush(output);
        FUZZ_EXPECT(std::ftell(output) == 0);
    }
    if (!planes) {
        FUZZ_EXPECT(width == -4 && height == -4 && channels == -4);
        FUZZ_EXPECT(info == -1 && infoWidth == -4 && infoHeight == -4 && infoChannels == -4);
        return 0;
    }
    FUZZ_EXPECT(channels == 1 || channels == 3);
    FUZZ_EXPECT(imaging::PictureSizeFits(uint64_t(width), uint64_t(height), size - 1));
    FUZZ_EXPECT(info == 0 && infoWidth == width && infoHeight == height && infoChannels == channels);
    const size_t samples = size_t(width) * size_t(height) * size_t(channels);
    for (size_t i = 0; i < samples; ++i) FUZZ_EXPECT(planes[i] >= 0.0 && planes[i] <= 1.0);
    std::free(planes);
    return 0;
}

// One small picture in every accepted format, each under its own ending: PNG, JPEG and BMP from
// the planar save, a 16-bit PNG from the 16-bit save, GIF, TGA, PCX and WBMP from the imaging
// kit's encoders, and an icon, a metafile and JPEG-2000 files made byte by byte.
FUZZ_SEEDS() {
    std::vector<FuzzBytes> seeds;
    auto add = [&seeds](const char* ending, const FuzzBytes& file) {
        if (file.empty()) return;
        for (size_t e = 0; e < kEndingCount; ++e)
            if (std::string(ending) == kEndings[e]) seeds.push_back(Prefixed(static_cast<uint8_t>(e), file));
    };
    const int w = 6, h = 4;
    std::vector<double> planes(size_t(w) * h * 3);
    for (size_t i = 0; i < planes.size(); ++i) planes[i] = double((i * 37) % 256) / 255.0;
    for (const char* ending : {"png", "jpg", "bmp"}) {
        const std::string path = ScratchPath(std::string("seed.") + ending);
        if (CMySimpleImageIO::SaveImagePlanesA(planes.data(), w, h, 3, path.c_str()) == 0)
            add(ending, ReadWholeFile(path));
    }
    const std::string deep = ScratchPath("deep.png");
    if (CMySimpleImageIO::SaveImagePlanes16(planes.data(), w, h, 1, deep.c_str()) == 0) add("png", ReadWholeFile(deep));

    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>((i * 53) % 256);
    imaging::EnsureKitInitialised();
    for (const char* coder : {"GIF", "TGA", "PCX", "WBMP"}) {
        try {
            Magick::Image image(w, h, "RGB", Magick::CharPixel, rgb.data());
            image.magick(coder);
            Magick::Blob blob;
            image.write(&blob);
            const auto* begin = static_cast<const uint8_t*>(blob.data());
            std::string ending = coder;
            for (char& c : ending) c = static_cast<char>(c - 'A' + 'a');
            add(ending.c_str(), FuzzBytes(begin, begin + blob.length()));
        } catch (const std::exception&) {
        }
    }
    add("ico", MakeIconFile(w, h, rgb));
    add("wmf", MakeMetafileFile());
    const std::string jp2 = ScratchPath("seed.jp2"), j2k = ScratchPath("seed.j2k");
    if (WriteJpeg2000File(jp2, w, h, rgb, true, false)) add("jp2", ReadWholeFile(jp2));
    if (WriteJpeg2000File(j2k, w, h, rgb, false, true)) add("j2k", ReadWholeFile(j2k));
    return seeds;
}
