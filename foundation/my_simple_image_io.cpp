/*
 * Turns picture files into planar buffers of doubles and back. A load decodes the whole picture
 * through LoadPicture, then spreads its bytes over planes, divided by 255; the region and run
 * loads each hand GatherPixels a rule from index to position. An 8-bit save checks the name, the
 * ending, the sizes and the samples in that order, and only then builds a 24-bit picture for
 * SavePicture. The 16-bit pair goes through the image16 adapter instead. Nothing is kept between
 * calls, and loads fill the caller's size variables last, after the steps that can fail.
 */
#include "foundation/my_simple_image_io.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/finite_samples.h"
#include "foundation/image16_adapter.h"
#include "foundation/sample_to_byte.h"
#include "platform/console/file_name.h"
#include "platform/imaging/picture.h"

namespace {

// Converts a wide name; prints why one is refused.
bool WideNameAccepted(const wchar_t* path, std::string* narrow) {
    if (!path) return false;
    if (std::wcslen(path) > console::kMaxFileNameChars) {
        std::printf("Image file name longer than %zu characters refused\n", console::kMaxFileNameChars);
        return false;
    }
    if (!console::NarrowFileName(path, narrow)) {
        std::printf("Image file name cannot be converted to a byte string\n");
        return false;
    }
    return true;
}

bool SizesValid(int width, int height, int channels) {
    return channels > 0 && CMySimpleImageIO::SavableSize(width, height);
}

int ChannelsOf(const imaging::Picture& picture) { return picture.IsGrey() ? 1 : 3; }

bool LoadPicture(const char* path, imaging::Picture* picture) {
    if (!console::AcceptFileName(path)) return false;
    // The type is only what the ending suggests, kImageFileUnknown for a name such as a.gif.
    // Unlike the saves, a load goes on with it.
    return picture->Load(path, CMySimpleImageIO::GetSaveTypeFromName(path));
}

// Returns null for a count of zero or less, so callers handle an empty image and a failed malloc
// in one test.
double* AllocateSamples(int64_t count) {
    if (count <= 0) return nullptr;
    return static_cast<double*>(std::malloc(static_cast<size_t>(count) * sizeof(double)));
}

// One component of a pixel as a sample: selector 1 red, 2 green, 3 blue, anything else red.
uint8_t Component(const imaging::Colour& c, int selector) {
    switch (selector) {
        case 2:
            return c.green;
        case 3:
            return c.blue;
        default:
            return c.red;
    }
}

// The format a save writes, from the name; prints the refusal of an unknown ending.
ImageFileType SaveTypeOrRefuse(const char* path) {
    const ImageFileType type = CMySimpleImageIO::GetSaveTypeFromName(path);
    if (type == kImageFileUnknown)
        std::printf("Cannot save image %s: unknown file type (use .png, .jpg, .jpeg or .bmp)\n", path);
    return type;
}

int SavePicture(const imaging::Picture& picture, const char* path, ImageFileType type) {
    if (!picture.Save(path, type)) {
        std::printf("Cannot write image %s\n", path);
        return kImageSaveWriteFailed;
    }
    return kImageSaveOk;
}

bool CheckSaveArguments(const void* data, int width, int height, int channels, const char* path) {
    if (!data || !SizesValid(width, height, channels)) {
        std::printf("Cannot save image %s: invalid image (%d x %d x %d)\n", path, width, height, channels);
        return false;
    }
    return true;
}

// False, with a message naming the file, when one of the count samples a save writes is not a
// finite number.
bool CheckFiniteSamples(const double* samples, int64_t count, const char* path) {
    // The result is a position in the whole planar buffer, negative when all samples are finite.
    // In a 4 x 2 colour image, sample 9 is plane 1, x 1, row 0, since 9 = 1 x 8 + 1.
    const int64_t bad = FirstNonFiniteSample(samples, count);
    if (bad < 0) return true;
    std::printf("Cannot save image %s: sample %lld is not a finite number (%f)\n", path, static_cast<long long>(bad),
                samples[bad]);
    return false;
}

// Ending of path (case-insensitive) equals suffix.
bool EndsWithNoCase(const char* path, size_t length, const char* suffix) {
    const size_t n = std::strlen(suffix);
    if (length < n) return false;
    // Only the path's characters are lowered, so suffix must be in lower case. The cast matters
    // because tolower is undefined for negative char values other than EOF.
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(path[length - n + i])) != suffix[i]) return false;
    return true;
}

// Reads selected values of pixels given by their linear positions first .. first + n - 1 into
// out: three planes of n values for a colour picture with selector 0, else one value per pixel.
template <typename PixelAt>
void GatherPixels(const imaging::Picture& picture, int64_t n, int selector, PixelAt pixelAt, double* out) {
    // The caller sizes out by the same rule: n x channels for selector 0, else n. Changing one
    // without the other would overrun the buffer or leave part of it unset.
    const bool planes = selector == 0 && ChannelsOf(picture) == 3;
    for (int64_t i = 0; i < n; ++i) {
        int x = 0, y = 0;
        pixelAt(i, &x, &y);
        const imaging::Colour c = picture.GetPixel(x, y);
        if (planes) {
            out[i] = c.red / 255.0;
            out[n + i] = c.green / 255.0;
            out[2 * n + i] = c.blue / 255.0;
        } else {
            // A grey picture ignores the selector: its level is read from red whichever channel
            // was asked for.
            out[i] = (picture.IsGrey() ? c.red : Component(c, selector)) / 255.0;
        }
    }
}

}  // namespace

CMySimpleImageIO::~CMySimpleImageIO() = default;

ImageFileType CMySimpleImageIO::GetImageTypeFromExtension(const wchar_t* path) {
    if (!path) return kImageFileUnknown;
    const size_t length = std::wcslen(path);
    if (length < 4) return kImageFileUnknown;
    const wchar_t* ending = path + length - 3;
    if (std::wcscmp(ending, L"png") == 0) return kImageFilePng;
    if (std::wcscmp(ending, L"jpg") == 0) return kImageFileJpeg;
    if (std::wcscmp(ending, L"bmp") == 0) return kImageFileBmp;
    return kImageFileUnknown;
}

ImageFileType CMySimpleImageIO::GetSaveTypeFromName(const char* path) {
    if (!path) return kImageFileUnknown;
    const size_t length = std::strlen(path);
    if (length < 4) return kImageFileUnknown;
    if (EndsWithNoCase(path, length, "png")) return kImageFilePng;
    if (EndsWithNoCase(path, length, "jpg")) return kImageFileJpeg;
    // Length 5 keeps the rule that something must precede the ending: the bare name jpeg has four
    // characters, fails the three-letter tests with peg and stays unknown.
    if (length >= 5 && EndsWithNoCase(path, length, "jpeg")) return kImageFileJpeg;
    if (EndsWithNoCase(path, length, "bmp")) return kImageFileBmp;
    return kImageFileUnknown;
}

int CMySimpleImageIO::GetImageInfo(const char* path, int* width, int* height, int* channels) {
    imaging::Picture picture;
    if (!LoadPicture(path, &picture)) return -1;
    if (width) *width = picture.Width();
    if (height) *height = picture.Height();
    if (channels) *channels = ChannelsOf(picture);
    return 0;
}

double* CMySimpleImageIO::LoadImagePlanes(const char* path, int* width, int* height, int* channels) {
    imaging::Picture picture;
    if (!LoadPicture(path, &picture)) return nullptr;
    const int w = picture.Width(), h = picture.Height(), c = ChannelsOf(picture);
    // Widened before multiplying, so a large picture cannot overflow int in the plane size or the
    // offsets built from it.
    const int64_t planeSize = int64_t(w) * h;
    double* image = AllocateSamples(planeSize * c);
    if (!image) return nullptr;
    const uint8_t* rgb = picture.Data();  // rows bottom first, like the planes
    // Splits interleaved pixels into planes. In a 4 x 2 colour picture, pixel (1, 1) is i = 5: its
    // bytes 15, 16 and 17 go to samples 5, 13 and 21. A grey picture yields its first byte only.
    for (int64_t i = 0; i < planeSize; ++i) {
        const uint8_t* p = rgb + 3 * i;
        image[i] = p[0] / 255.0;
        if (c == 3) {
            image[planeSize + i] = p[1] / 255.0;
            image[2 * planeSize + i] = p[2] / 255.0;
        }
    }
    if (width) *width = w;
    if (height) *height = h;
    if (channels) *channels = c;
    return image;
}

double* CMySimpleImageIO::LoadImageRegion(const char* path, int* width, int* height, int* channels, int x0, int y0,
                                          int regionWidth, int regionHeight, ChannelSelector channel, int* count) {
    imaging::Picture picture;
    if (!LoadPicture(path, &picture)) return nullptr;
    const int w = picture.Width(), h = picture.Height(), c = ChannelsOf(picture);
    // Only the far edges are clipped. With w 10 and regionWidth 5, x0 = 8 leaves 2 columns, while
    // x0 = -2 keeps all 5, the first two lying outside the picture. The subtraction is 64-bit, so
    // an extreme x0 cannot overflow.
    const int64_t rw = std::min<int64_t>(regionWidth, int64_t(w) - x0);
    const int64_t rh = std::min<int64_t>(regionHeight, int64_t(h) - y0);
    if (rw <= 0 || rh <= 0) return nullptr;
    const int64_t n = rw * rh;
    const int64_t total = channel == 0 ? n * c : n;
    double* values = AllocateSamples(total);
    if (!values) return nullptr;
    // Walks the clipped region row by row: with x0 8, y0 3 and rw 2, i = 3 maps to x = 8 + 1 = 9
    // and y = 3 + 1 = 4.
    GatherPixels(
        picture, n, channel,
        [&](int64_t i, int* x, int* y) {
            *x = static_cast<int>(x0 + i % rw);
            *y = static_cast<int>(y0 + i / rw);
        },
        values);
    // These are the whole picture's sizes, not the clipped region's; a caller sees the clipping
    // only through count.
    if (width) *width = w;
    if (height) *height = h;
    if (channels) *channels = c;
    if (count) *count = static_cast<int>(total);
    return values;
}

double* CMySimpleImageIO::LoadPixelRun(const char* path, int* width, int* height, int* channels, int x0, int y0,
                                       int count, ChannelSelector channel, int* outCount) {
    imaging::Picture picture;
    if (!LoadPicture(path, &picture)) return nullptr;
    const int w = picture.Width(), h = picture.Height(), c = ChannelsOf(picture);
    // The start is one linear position, so x0 may run past the row: in a picture 10 wide, (12, 0)
    // starts at pixel (2, 1).
    const int64_t first = int64_t(y0) * w + x0;
    // In a 10 x 4 picture, a run of 5 from (7, 3) starts at 37 and is cut to 40 - 37 = 3 pixels. A
    // start past the end gives null.
    const int64_t n = std::min<int64_t>(count, int64_t(h) * w - first);
    if (n <= 0) return nullptr;
    const int64_t total = channel == 0 ? n * c : n;
    double* values = AllocateSamples(total);
    if (!values) return nullptr;
    GatherPixels(
        picture, n, channel,
        [&](int64_t i, int* x, int* y) {
            const int64_t position = first + i;
            // Handled before the division because % and / truncate toward zero: position -3 in a
            // picture 10 wide would give column -3 of row 0, not a pixel of the row before.
            if (position < 0) {
                *x = *y = -1;  // before the picture: reads as 0
                return;
            }
            *x = static_cast<int>(position % w);
            *y = static_cast<int>(position / w);
        },
        values);
    if (width) *width = w;
    if (height) *height = h;
    if (channels) *channels = c;
    if (outCount) *outCount = static_cast<int>(total);
    return values;
}

int CMySimpleImageIO::SaveImagePlanes(const double* image, int width, int height, int channels, const wchar_t* path) {
    std::string narrow;
    if (!WideNameAccepted(path, &narrow)) return kImageSaveBadArguments;
    return SaveImagePlanesA(image, width, height, channels, narrow.c_str());
}

bool CMySimpleImageIO::SavableSize(int width, int height) {
    // Both sides are tested for sign first, as two negative ones have a positive product. The
    // product is 64-bit because 50000 x 50000, for one, exceeds a 32-bit int.
    return width > 0 && height > 0 && int64_t(width) * height <= imaging::kMaxPixels;
}

double CMySimpleImageIO::SaveWorkingBytes(int width, int height) {
    return 3.0 * width * static_cast<double>(height) + imaging::Picture::SaveWorkingBytes(width, height);
}

int CMySimpleImageIO::SaveImagePlanesA(const double* image, int width, int height, int channels, const char* path) {
    if (!console::AcceptFileName(path)) return kImageSaveBadArguments;
    const ImageFileType type = SaveTypeOrRefuse(path);
    if (type == kImageFileUnknown) return kImageSaveBadArguments;
    if (!CheckSaveArguments(image, width, height, channels, path)) return kImageSaveBadArguments;
    const int64_t planeSize = int64_t(width) * height;
    // Only planes that get written are checked: a NaN in the fourth plane of a four-channel image
    // does not stop the save.
    if (!CheckFiniteSamples(image, planeSize * std::min(channels, 3), path)) return kImageSaveBadArguments;
    imaging::Picture picture;
    if (!picture.Create24(width, height)) return kImageSaveBadArguments;
    uint8_t* rgb = picture.Data();
    if (channels == 1) {
        for (int64_t i = 0; i < planeSize; ++i) rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = SampleToByte(image[i]);
    } else {
        // A two-channel image sets red and green only; blue keeps the value Create24 gave it.
        const int used = std::min(channels, 3);
        // Goes plane by plane and interleaves again: sample c x planeSize + i lands in byte 3 x i
        // + c, the reverse of LoadImagePlanes.
        for (int c = 0; c < used; ++c)
            for (int64_t i = 0; i < planeSize; ++i) rgb[3 * i + c] = SampleToByte(image[c * planeSize + i]);
    }
    return SavePicture(picture, path, type);
}

int CMySimpleImageIO::SaveGrayImage(const double* plane, int width, int height, const wchar_t* path,
                                    GraySaveMode mode) {
    std::string narrow;
    if (!WideNameAccepted(path, &narrow)) return kImageSaveBadArguments;
    return SaveGrayImageA(plane, width, height, narrow.c_str(), mode);
}

int CMySimpleImageIO::SaveGrayImageA(const double* plane, int width, int height, const char* path, GraySaveMode mode) {
    if (!console::AcceptFileName(path)) return kImageSaveBadArguments;
    const ImageFileType type = SaveTypeOrRefuse(path);
    if (type == kImageFileUnknown) return kImageSaveBadArguments;
    if (!CheckSaveArguments(plane, width, height, 1, path)) return kImageSaveBadArguments;
    const int64_t planeSize = int64_t(width) * height;
    if (!CheckFiniteSamples(plane, planeSize, path)) return kImageSaveBadArguments;
    imaging::Picture picture;
    if (!picture.Create24(width, height)) return kImageSaveBadArguments;
    uint8_t* rgb = picture.Data();
    auto setGrey = [&](int64_t i, uint8_t v) { rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = v; };
    if (mode == kGraySavePlain) {
        for (int64_t i = 0; i < planeSize; ++i) setGrey(i, SampleToByte(plane[i]));
    } else if (mode == kGraySaveStretch) {
        // Starting from the infinities lets the first sample set both bounds. The checks above
        // guarantee at least one sample and finite values, so both end up finite.
        double lowest = INFINITY, highest = -INFINITY;
        for (int64_t i = 0; i < planeSize; ++i) {
            lowest = std::min(lowest, plane[i]);
            highest = std::max(highest, plane[i]);
        }
        const double range = highest - lowest;
        for (int64_t i = 0; i < planeSize; ++i) {
            // Maps lowest to 0 and highest to 255, truncating: for a plane from 1 to 5, the value
            // 2 gives 0.25 x 255 = 63.75, stored as 63.
            const double level = (plane[i] - lowest) / range * 255.0;
            // A constant plane (0 / 0) and any other non-finite level (a range beyond the
            // double range) are black.
            setGrey(i, std::isfinite(level) ? static_cast<uint8_t>(std::clamp(level, 0.0, 255.0)) : uint8_t(0));
        }
    }
    // Any other mode leaves the picture black.
    return SavePicture(picture, path, type);
}

double* CMySimpleImageIO::LoadImagePlanes16(const char* path, int* width, int* height, int* channels) {
    // Local sizes keep the caller's variables untouched if the allocation below fails after a good
    // decode.
    int w = 0, h = 0, c = 0;
    unsigned* samples = LoadImage16(path, &w, &h, &c);
    if (!samples) return nullptr;
    const int64_t total = int64_t(w) * h * c;
    double* image = AllocateSamples(total);
    if (!image) {
        std::free(samples);
        return nullptr;
    }
    for (int64_t i = 0; i < total; ++i) image[i] = samples[i] / 65535.0;
    std::free(samples);
    if (width) *width = w;
    if (height) *height = h;
    if (channels) *channels = c;
    return image;
}

int CMySimpleImageIO::SaveImagePlanes16(const double* image, int width, int height, int channels, const char* path) {
    if (!console::AcceptFileName(path)) return kImageSaveBadArguments;
    if (!CheckSaveArguments(image, width, height, channels, path)) return kImageSaveBadArguments;
    const int64_t total = int64_t(width) * height * channels;
    // All planes are checked, not just three, because this path writes every channel.
    if (!CheckFiniteSamples(image, total, path)) return kImageSaveBadArguments;
    unsigned* samples = static_cast<unsigned*>(std::malloc(static_cast<size_t>(total) * sizeof(unsigned)));
    if (!samples) {
        std::printf("Cannot save image %s: out of memory\n", path);
        return kImageSaveWriteFailed;
    }
    for (int64_t i = 0; i < total; ++i) {
        double v = image[i];
        // Clamps before the cast, as converting a negative or too large double to unsigned is
        // undefined. A NaN would fail v < 1 and become 1, but CheckFiniteSamples has already
        // refused it.
        if (v < 0) v = 0;
        else if (!(v < 1)) v = 1;
        samples[i] = static_cast<unsigned>(v * 65535.0);
    }
    // The .png argument fixes the format whatever path ends in. The adapter's code is returned as
    // it comes, not mapped to kImageSaveWriteFailed.
    const int result = SaveImage16ByExtension(path, samples, width, height, channels, ".png", 100);
    std::free(samples);
    if (result != 0) std::printf("Cannot write image %s\n", path);
    return result;
}
