/*
 * Moves pictures between files and two in-memory layouts: planar unsigned samples and interleaved
 * bytes. A planar load reads the whole file, lets the PNG header check pick the decoder, and
 * scales 8-bit values by 256; the planar save reverses this by writing 8-bit PNG when no low byte
 * is in use. JPEG output and both byte functions go through imaging::Picture in its own row order,
 * while the PNG decoder and CImg paths flip the rows. Both savers check their arguments before
 * building a picture, which keeps -1 apart from the -2 of a failed write.
 */
#include "foundation/image16_adapter.h"

#include <CImg.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "platform/console/file_name.h"
#include "platform/console/output_file.h"
#include "platform/imaging/picture.h"
#include "platform/imaging/png16_decoder.h"
#include "platform/imaging/png_header.h"

namespace {

using Image16 = cimg_library::CImg<unsigned int>;

// The cast comes before the multiplication, so the area is formed in 64 bits: 65536 x 65536 would
// not fit an int, but here gives 2^32 to compare with the limit. The channel count is only
// required to be positive.
bool SizesValid(int width, int height, int channels) {
    return width > 0 && height > 0 && channels > 0 && int64_t(width) * height <= imaging::kMaxPixels;
}

// Decodes a PNG file's bytes at their own precision. Null result on any failure.
unsigned* LoadPng16(const std::vector<uint8_t>& bytes, int* width, int* height, int* channels) {
    imaging::Png16Picture png;
    if (!imaging::DecodePng16(bytes.data(), bytes.size(), &png)) return nullptr;
    const int w = png.width, h = png.height;
    int c = png.channels;
    // White 255 becomes 65280, not 65535. The zero low byte is what lets SaveImage16ByExtension
    // recognise such samples and write the same 8-bit values back.
    if (c == 2 || c == 4) --c;  // the last channel is alpha
    // 8-bit (and expanded lower-depth) samples v become v x 256.
    const unsigned scale = png.bitDepth <= 8 ? 256u : 1u;
    const size_t planeSize = size_t(w) * size_t(h);
    auto* samples = static_cast<unsigned*>(std::calloc(planeSize * c, sizeof(unsigned)));
    if (!samples) return nullptr;
    // Turns interleaved rows into planes and flips them: with h = 3, output row 0 comes from
    // decoded row 2. The source index steps by png.channels, not c, because a dropped alpha is
    // still present there: channel 1 of pixel 5 in an RGBA picture is sample 5 * 4 + 1 = 21.
    for (int ch = 0; ch < c; ++ch)
        for (int j = 0; j < h; ++j)
            for (int x = 0; x < w; ++x)
                samples[ch * planeSize + size_t(j) * w + x] =
                    png.samples[(size_t(h - 1 - j) * w + x) * png.channels + ch] * scale;
    *width = w;
    *height = h;
    *channels = c;
    return samples;
}

// Any other format through the imaging layer: 8-bit samples v become v x 256.
unsigned* LoadOther16(const char* path, int* width, int* height, int* channels) {
    imaging::Picture picture;
    if (!picture.Load(path, imaging::kFormatUnknown)) return nullptr;
    const int c = picture.IsGrey() ? 1 : 3;
    const size_t planeSize = size_t(picture.Width()) * size_t(picture.Height());
    auto* samples = static_cast<unsigned*>(std::calloc(planeSize * c, sizeof(unsigned)));
    if (!samples) return nullptr;
    const uint8_t* rgb = picture.Data();
    // The source has three bytes per pixel even for a grey picture, so a single channel takes the
    // first byte of each triple. Rows keep the picture's order, with no flip.
    for (int ch = 0; ch < c; ++ch)
        for (size_t i = 0; i < planeSize; ++i) samples[ch * planeSize + i] = rgb[3 * i + ch] * 256u;
    *width = picture.Width();
    *height = picture.Height();
    *channels = c;
    return samples;
}

// Makes a 24-bit picture of samples mapped through toByte: one channel grey, otherwise the first
// three channels (fewer leave the rest black).
template <typename Sample, typename ToByte>
bool PictureFromPlanes(const Sample* samples, int width, int height, int channels, bool planar, ToByte toByte,
                       imaging::Picture* picture) {
    if (!picture->Create24(width, height)) return false;
    const size_t planeSize = size_t(width) * size_t(height);
    uint8_t* rgb = picture->Data();
    const int used = std::min(channels, 3);
    for (size_t i = 0; i < planeSize; ++i)
        for (int ch = 0; ch < 3; ++ch) {
            // A lone channel is repeated into all three bytes. With two channels the third byte is
            // skipped and keeps the value Create24 gave it.
            const int from = channels == 1 ? 0 : ch;
            if (from >= used) continue;
            const Sample s = planar ? samples[from * planeSize + i] : samples[i * channels + from];
            rgb[3 * i + ch] = toByte(s);
        }
    return true;
}

}  // namespace

unsigned* LoadImage16(const char* path, int* width, int* height, int* channels) {
    if (!console::AcceptFileName(path)) return nullptr;
    // The deleter closes the file on every early return below.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path, "rb"), std::fclose);
    if (!file) return nullptr;
    const int64_t size = console::FileSizeOf(file.get());
    // The size is bounded before it is used to allocate the byte vector.
    if (size <= 0 || size > imaging::kMaxFileBytes) return nullptr;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) return nullptr;
    const imaging::PngHeaderCheck check = imaging::CheckPngHeader(bytes.data(), bytes.size(), bytes.size());
    if (check == imaging::PngHeaderCheck::kImplausible) return nullptr;
    // Decoding goes into locals, so the caller's outputs stay untouched when a step fails.
    int w = 0, h = 0, c = 0;
    unsigned* samples = nullptr;
    if (check == imaging::PngHeaderCheck::kPlausible) {
        // A plausible header says nothing about the rest of the file, so the chunks are checked
        // before any decoding. A damaged PNG ends here and is not retried as another format.
        if (!imaging::PngChunksIntact(bytes.data(), bytes.size())) return nullptr;
        samples = LoadPng16(bytes, &w, &h, &c);
    } else {
        // The other loader opens the path itself, so this handle is closed first.
        file.reset();
        samples = LoadOther16(path, &w, &h, &c);
    }
    if (!samples) return nullptr;
    if (width) *width = w;
    if (height) *height = h;
    if (channels) *channels = c;
    return samples;
}

int SaveImage16ByExtension(const char* path, const unsigned* samples, int width, int height, int channels,
                           const char* extension, int quality) {
    if (!console::AcceptFileName(path) || !samples || !extension || !SizesValid(width, height, channels)) return -1;
    const size_t planeSize = size_t(width) * size_t(height);
    if (std::strcmp(extension, ".jpg") == 0) {
        imaging::Picture picture;
        // Clamping comes before the shift: 70000 becomes 65535 and then 255, whereas 70000 >> 8 is
        // 273, which would wrap to 17 in a byte.
        if (!PictureFromPlanes(
                samples, width, height, channels, true, [](unsigned s) { return uint8_t(std::min(s, 65535u) >> 8); },
                &picture))
            return -1;
        return picture.Save(path, imaging::kFormatJpeg, quality) ? 0 : -2;
    }
    if (std::strcmp(extension, ".png") != 0) return -1;

    const int kept = std::min(channels, 4);
    // The test looks at clamped values, the ones that get written: 65536 has a zero low byte but
    // is stored as 65535, so it forces 16 bits. The scan stops at the first such sample and covers
    // only the kept channels.
    bool lowBytesZero = true;
    for (size_t i = 0; i < planeSize * kept && lowBytesZero; ++i)
        lowBytesZero = (std::min(samples[i], 65535u) & 0xffu) == 0;
    // Samples whose low bytes are all zero are written as 8-bit samples s / 256.
    const unsigned shift = lowBytesZero ? 8 : 0;
    // Mode 0 keeps CImg from printing its errors; it still throws them, and the handlers below
    // turn them into -2.
    cimg_library::cimg::exception_mode(0);
    const std::string temporary = console::TemporaryPathFor(path);
    try {
        Image16 image(width, height, 1, kept);
        // CImg's row 0 is the top row, so the rows are flipped: with height 3, image row 0 takes
        // sample row 2. An 8-bit sample 51200 is stored as 200.
        for (int ch = 0; ch < kept; ++ch)
            for (int i = 0; i < height; ++i)
                for (int x = 0; x < width; ++x)
                    image(x, i, 0, ch) =
                        std::min(samples[ch * planeSize + size_t(height - 1 - i) * width + x], 65535u) >> shift;
        // The second argument is the number of bytes per sample and must agree with shift: 1 after
        // dividing by 256, 2 for full values.
        image.save_png(temporary.c_str(), lowBytesZero ? 1 : 2);
    } catch (const cimg_library::CImgException&) {
        // Only the temporary file has been written so far, so removing it leaves an existing file
        // at path as it was.
        std::remove(temporary.c_str());
        return -2;
    } catch (const std::exception&) {
        std::remove(temporary.c_str());
        return -2;
    }
    return console::CommitTemporaryFile(temporary, path) ? 0 : -2;
}

unsigned char* LoadRgb8Image(const char* path, int* width, int* height, int* channels) {
    if (!console::AcceptFileName(path)) return nullptr;
    imaging::Picture picture;
    if (!picture.Load(path, imaging::kFormatUnknown)) return nullptr;
    const int c = picture.IsGrey() ? 1 : 3;
    const size_t pixels = size_t(picture.Width()) * size_t(picture.Height());
    // This buffer comes from new[] and is released with delete[], unlike LoadImage16's, which
    // needs free. The nothrow form turns a failed allocation into a null result.
    unsigned char* bytes = new (std::nothrow) unsigned char[pixels * c];
    if (!bytes) return nullptr;
    const uint8_t* rgb = picture.Data();
    // Packs three-byte source pixels into c bytes each: for a grey picture, byte 12 of the source
    // becomes byte 4 of the result.
    for (size_t i = 0; i < pixels; ++i)
        for (int ch = 0; ch < c; ++ch) bytes[i * c + ch] = rgb[3 * i + ch];
    if (width) *width = picture.Width();
    if (height) *height = picture.Height();
    if (channels) *channels = c;
    return bytes;
}

int SaveRgb8ImageByExtension(const char* path, const unsigned char* rgb, int width, int height, const char* extension,
                             int quality) {
    if (!console::AcceptFileName(path) || !rgb || !extension || !SizesValid(width, height, 3)) return -1;
    // The format is settled before the picture is built, so an unknown extension costs no copying
    // and writes nothing.
    int format = imaging::kFormatUnknown;
    if (std::strcmp(extension, ".jpg") == 0) format = imaging::kFormatJpeg;
    else if (std::strcmp(extension, ".png") == 0) format = imaging::kFormatPng;
    else return -1;
    imaging::Picture picture;
    if (!PictureFromPlanes(
            rgb, width, height, 3, false, [](unsigned char v) { return uint8_t(v); }, &picture))
        return -1;
    return picture.Save(path, format, quality) ? 0 : -2;
}
