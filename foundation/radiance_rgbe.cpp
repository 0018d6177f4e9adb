/*
 * Converts between floating-point RGB pictures and four-byte pixels of three mantissas sharing one
 * exponent, and reads and writes them as Radiance HDR files. Saving goes from separate channel
 * planes through an interleaved row buffer to quads and then to run-length coded scanlines.
 * Loading checks the header and sizes first, fills the quads row by row, decodes them to floats
 * divided by the file's exposure, and finally spreads these into planes. The quads and the decoded
 * floats are separate arrays, so a changed quad shows in the floats after the next decoding.
 */
#include "foundation/radiance_rgbe.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/finite_samples.h"
#include "platform/console/file_name.h"
#include "platform/console/output_file.h"

namespace {

// Widths the run-length scheme can code; others are stored flat.
constexpr int kMinRleWidth = 8;
// The width is stored in two bytes and the reader takes a set top bit in the first as a sign of
// flat pixels, so 15 bits are all there is.
constexpr int kMaxRleWidth = 32767;
constexpr int kHeaderLineSize = 256;
// A run costs two bytes and usually splits a literal, which costs another count byte, so shorter
// repeats mostly stay inside literals.
constexpr int kMinRunLength = 4;
// A run is stored as 128 + length in one byte, so 127 gives the largest value, 255; count bytes up
// to 128 mean literals.
constexpr int kMaxRunLength = 127;
constexpr int kMaxLiteralLength = 128;

bool IsRleWidth(int width) { return width >= kMinRleWidth && width <= kMaxRleWidth; }

// Fewest bytes a scanline of this width can take in a file: flat 4 per pixel, or the
// four-byte marker and, per component, one two-byte run for every 127 pixels.
int64_t MinScanlineBytes(int width) {
    // For width 1000 flat storage takes 4000 bytes, while eight runs per component give 4 + 4 * 2
    // * 8 = 68, so 68 is returned.
    int64_t flat = int64_t(4) * width;
    if (!IsRleWidth(width)) return flat;
    int64_t rle = 4 + 4 * 2 * ((int64_t(width) + kMaxRunLength - 1) / kMaxRunLength);
    return std::min(flat, rle);
}

unsigned char MantissaByte(double v) {
    if (!(v > 0.0)) return 0;  // negative and NaN
    if (v >= 255.0) return 255;
    return static_cast<unsigned char>(v);
}

// Matches "<first> <int> <second> <int>" (blanks optional between the parts), storing the
// two numbers. Numbers out of int range do not match.
bool MatchResolution(const char* text, const char* first, const char* second, int* a, int* b) {
    const char* p = text;
    auto skipBlanks = [&p]() {
        while (*p == ' ' || *p == '\t') ++p;
    };
    // errno is cleared first because strtol leaves it alone on success. On failure p stays put,
    // but a number matched earlier has already been stored in the caller's variable.
    auto readInt = [&p](int* out) {
        char* end = nullptr;
        errno = 0;
        long v = std::strtol(p, &end, 10);
        if (end == p || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
        *out = static_cast<int>(v);
        p = end;
        return true;
    };
    skipBlanks();
    size_t n1 = std::strlen(first);
    if (std::strncmp(p, first, n1) != 0) return false;
    p += n1;
    if (!readInt(a)) return false;
    skipBlanks();
    size_t n2 = std::strlen(second);
    if (std::strncmp(p, second, n2) != 0) return false;
    p += n2;
    return readInt(b);
}

void SetComponent(RgbeQuad* q, int component, int value) {
    switch (RgbeComponentIndex(component)) {
        case 0:
            q->r = value;
            break;
        case 1:
            q->g = value;
            break;
        case 2:
            q->b = value;
            break;
        case 3:
            q->e = value;
            break;
        default:
            break;
    }
}

}  // namespace

// The largest component sets the exponent and the other two are scaled with it. For (1, 0.5, 0)
// frexp gives 0.5 and e = 1, the scale is 127.99995, and the bytes are 127, 63, 0 and 129.
int FloatToRgbe(double r, double g, double b, unsigned char out[4]) {
    // An infinity would leave frexp without a usable exponent, so it becomes the largest double.
    // Negative values pass through and end as mantissa 0.
    auto finite = [](double v) {
        if (std::isnan(v)) return 0.0;
        if (v > DBL_MAX) return DBL_MAX;
        return v;
    };
    r = finite(r);
    g = finite(g);
    b = finite(b);
    double m = std::max(r, std::max(g, b));
    // This also catches pixels with no positive component. Just above the limit e is -106, which
    // gives exponent byte 22, so a non-black pixel cannot get the byte 0 that the decoder reads as
    // black.
    if (m <= 1e-32) {
        out[0] = out[1] = out[2] = out[3] = 0;
        return 0;
    }
    int e = 0;
    double f = std::frexp(m, &e);
    // f lies in [0.5, 1), so the largest mantissa falls between 127 and 255 and uses the byte's
    // upper half; 255.9999 rather than 256 keeps it below 256.
    double scale = f * 255.9999 / m;
    if (e > 127) {  // beyond the exponent byte: saturate at the largest codable value
        e = 127;
        // From 2^127 upwards the product is at least 255.9999 and MantissaByte clamps it to 255,
        // while smaller components keep their own value on this fixed scale.
        scale = std::ldexp(255.9999, -127);
    }
    out[0] = MantissaByte(r * scale);
    out[1] = MantissaByte(g * scale);
    out[2] = MantissaByte(b * scale);
    out[3] = static_cast<unsigned char>(e + 128);
    return 0;
}

int RgbeToFloat(const RgbeQuad* in, float out[3]) {
    if (in->e == 0) {
        out[0] = out[1] = out[2] = 0.0f;
        return 0;
    }
    // Subtracting 136 undoes the encoder's bias of 128 and, with the other 8, turns mantissas of 0
    // to 255 into fractions. The 0.5 added below puts each mantissa in the middle of the step that
    // truncation cut off.
    float f = static_cast<float>(std::ldexp(1.0, in->e - 136));
    f = static_cast<float>(f * 0.9);
    out[0] = static_cast<float>((in->r + 0.5) * f);
    out[1] = static_cast<float>((in->g + 0.5) * f);
    out[2] = static_cast<float>((in->b + 0.5) * f);
    return 0;
}

int WriteRgbeScanlineRle(const unsigned char* rgbe, int width, FILE* file) {
    if (width < 0 || !file || (width > 0 && !rgbe)) return -1;
    if (!IsRleWidth(width)) {
        size_t count = static_cast<size_t>(width);
        return std::fwrite(rgbe, 4, count, file) == count ? 0 : -1;
    }
    // The marker is 2, 2 and the width with its high byte first: width 1000 gives 2, 2, 3, 232.
    std::putc(2, file);
    std::putc(2, file);
    std::putc(width / 256, file);
    std::putc(width % 256, file);
    std::vector<unsigned char> data(width);
    for (int c = 0; c < 4; ++c) {
        // Each component is coded as a row of its own, because equal bytes seldom stand side by
        // side in interleaved pixels.
        for (int x = 0; x < width; ++x) data[x] = rgbe[x * 4 + c];
        int j = 0;
        // Bytes before j are already written. The search leaves beg at the next long run, or at
        // width when there is none. For 5 5 9 9 9 9 it stops with beg = 2, cnt = 4 and previous =
        // 2, and the output is 130 5 132 9.
        while (j < width) {
            // Find the next stretch of at least kMinRunLength equal bytes.
            int beg = j, cnt = 0, previous = 0;
            while (cnt < kMinRunLength && beg < width) {
                beg += cnt;
                previous = cnt;
                cnt = 1;
                while (beg + cnt < width && cnt < kMaxRunLength && data[beg] == data[beg + cnt]) ++cnt;
            }
            // Two or three equal bytes just before it go out as a short run.
            if (previous > 1 && previous == beg - j) {
                std::putc(128 + previous, file);
                std::putc(data[j], file);
                j = beg;
            }
            while (j < beg) {
                // A long stretch is split at the literal limit: 300 bytes without a run go out as
                // 128, 128 and 44.
                int k = std::min(beg - j, kMaxLiteralLength);
                std::putc(k, file);
                std::fwrite(&data[j], 1, k, file);
                j += k;
            }
            // When the search ended at width, cnt is 1 and data[beg] lies past the end, so this
            // test must come before the run is written.
            if (cnt >= kMinRunLength) {
                std::putc(128 + cnt, file);
                std::putc(data[beg], file);
                j += cnt;
            }
        }
    }
    // The individual writes are not checked; the stream's error flag stays set once one has
    // failed, so one test here covers the scanline.
    return std::ferror(file) ? -1 : 0;
}

int WriteHdrScanline(const double* pixels, int width, int stride, FILE* file) {
    if (!pixels || width <= 0 || stride < 3) return -1;
    unsigned char* buffer = static_cast<unsigned char*>(std::malloc(size_t(width) * 4));
    if (!buffer) return -1;
    for (int x = 0; x < width; ++x) {
        // stride counts doubles per pixel; the first three are encoded and the others skipped.
        const double* p = pixels + int64_t(x) * stride;
        FloatToRgbe(p[0], p[1], p[2], buffer + x * 4);
    }
    int result = WriteRgbeScanlineRle(buffer, width, file);
    std::free(buffer);
    return result;
}

// Returns the trimmed length, 0 for a blank line, -1 when nothing could be read and -2 for a line
// that does not fit. Callers rely on 0 to find the end of the header.
int ReadHeaderLine(char* buffer, int size, FILE* file) {
    if (!buffer) return -1;
    if (size < 2 || !file) return -1;
    std::memset(buffer, 0, size);
    if (!std::fgets(buffer, size, file)) return -1;
    // With 256 bytes a line of exactly 255 characters fills the buffer. Its newline must be
    // consumed here, or the next call would return 0 and end the header early.
    if (!std::memchr(buffer, '\n', size - 1) && !std::feof(file)) {
        // The buffer is full: the line fits only when its newline comes next.
        int next = std::getc(file);
        if (next != '\n' && next != EOF) {
            std::ungetc(next, file);
            return -2;
        }
    }
    size_t length = std::strlen(buffer);
    auto blank = [](char c) { return c == '\n' || c == '\r' || c == '\t' || c == ' '; };
    while (length > 0 && blank(buffer[length - 1])) buffer[--length] = '\0';
    size_t start = 0;
    while (start < length && blank(buffer[start])) ++start;
    if (start > 0) {
        // The extra byte moves the terminating zero along with the text.
        std::memmove(buffer, buffer + start, length - start + 1);
        length -= start;
    }
    return static_cast<int>(length);
}

int ImageDump(const char* path, const double* image, int width, int height, int channels) {
    if (!console::AcceptFileName(path)) return -1;
    if (!image || width <= 0 || height <= 0 || channels < 3) {
        std::printf("Cannot write HDR image %s: needs a non-empty picture of 3 or more channels.\n", path);
        return -1;
    }
    // The three planes that reach the file are checked before it is created. Further planes count
    // in the mean alone, where a non-finite value merely makes the exposure fall back to 1.0.
    if (const int64_t bad = FirstNonFiniteSample(image, int64_t(width) * height * 3); bad >= 0) {
        std::printf("Cannot write HDR image %s: sample %lld is not a finite number (%f).\n", path,
                    static_cast<long long>(bad), image[bad]);
        return -1;
    }
    console::OutputFile out(path);
    if (!out.ok()) {
        std::printf("Cannot create file %s\n", path);
        return -1;
    }
    const int64_t planeSize = int64_t(width) * height;
    const int64_t count = planeSize * channels;
    double sum = 0.0;
    for (int64_t i = 0; i < count; ++i) sum += image[i];
    const double mean = sum / static_cast<double>(count);
    // A picture without a positive mean has no meaningful exposure; 1.0 keeps it readable.
    double exposure = 0.52 / mean;
    // The negated comparison also catches NaN. The upper bound matters because the value is
    // printed without an exponent: 1e100 takes 101 digits before the point and still fits the
    // reader's 256-byte line.
    if (!(exposure > 0.0) || !std::isfinite(exposure) || exposure > 1e100) exposure = 1.0;

    FILE* file = out.get();
    std::fprintf(file, "#?RADIANCE\n");
    std::fprintf(file, "# %s\n", "ImageDump: Tamsel, ver - 0.1");
    std::fprintf(file, "FORMAT=32-bit_rle_rgbe\n");
    std::fprintf(file, "EXPOSURE=%25.13f\n", exposure);
    // The blank line ends the header; the reader takes the line after it as the resolution.
    std::fprintf(file, "\n");
    std::fprintf(file, "-Y %d +X %d\n", height, width);

    std::vector<double> row(size_t(width) * channels);
    bool good = true;
    for (int y = 0; y < height && good; ++y) {
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c)
                row[size_t(x) * channels + c] = image[c * planeSize + int64_t(y) * width + x];
        good = WriteHdrScanline(row.data(), width, channels, file) == 0;
    }
    // Commit is reached just when every row was written and the stream has no error.
    if (!good || std::ferror(file) || !out.Commit()) {
        std::printf("Cannot write file %s\n", path);
        return -1;
    }
    return 0;
}

int WriteFloatRgbDump(int width, int height, const float* rgb, const char* path) {
    if (!console::AcceptFileName(path)) return -1;
    if (width < 0 || height < 0 || (!rgb && width > 0 && height > 0)) return -1;
    console::OutputFile out(path);
    if (!out.ok()) return -1;
    std::fprintf(out.get(), "%d %d\n", width, height);
    // The samples follow the text line as raw floats in the machine's byte order. For an empty
    // picture, where rgb may be null, the count is 0.
    out.Write(rgb, sizeof(float), size_t(width) * height * 3);
    if (std::ferror(out.get()) || !out.Commit()) return -1;
    return 0;
}

SV_HDR_File::~SV_HDR_File() { FreePixels(); }

// Clearing the pointers makes a second call harmless, as after a failed read followed by the
// destructor. width_ and height_ are left to the caller.
void SV_HDR_File::FreePixels() {
    std::free(pixels_);
    std::free(colours_);
    pixels_ = nullptr;
    colours_ = nullptr;
}

int SV_HDR_File::AllocatePixels(int width, int height) {
    FreePixels();
    if (width <= 0 || height <= 0) return -1;
    size_t count = size_t(width) * size_t(height);
    // Zeroed quads have exponent 0 and so decode to black. If either array cannot be had, both are
    // released, so the two exist together or not at all.
    pixels_ = static_cast<RgbeQuad*>(std::calloc(count, sizeof(RgbeQuad)));
    colours_ = static_cast<float*>(std::calloc(count * 3, sizeof(float)));
    if (!pixels_ || !colours_) {
        FreePixels();
        return -1;
    }
    return 0;
}

void SV_HDR_File::SetRgbe(int x, int y, int r, int g, int b, int e) {
    RgbeQuad* q = GetRgbe(x, y);
    q->r = r;
    q->g = g;
    q->b = b;
    q->e = e;
}

void SV_HDR_File::SetRgbeComponent(int x, int y, int value, int component) {
    SetComponent(GetRgbe(x, y), component, value);
}

void SV_HDR_File::SetRgbeComponentByte(int x, int y, int value, int component) {
    // Keeps the low eight bits: 300 is stored as 44 and -1 as 255, whereas SetRgbeComponent stores
    // the number as given.
    SetComponent(GetRgbe(x, y), component, value & 0xFF);
}

int SV_HDR_File::ReadFile(const char* path) {
    if (!console::AcceptFileName(path)) return -1;
    FILE* file = std::fopen(path, "rb");
    if (!file) return -1;
    // An object can be read into again, and a file without an EXPOSURE line must not inherit the
    // previous one's value.
    exposure_ = 1.0;
    int result = ReadPixels(file, path);
    std::fclose(file);
    if (result == 0) {
        DecodeColors();
        // The samples are floats divided by the exposure: a tiny exposure makes them overflow.
        const int64_t count = int64_t(width_) * height_ * 3;
        for (int64_t i = 0; i < count && result == 0; ++i) {
            if (!std::isfinite(colours_[i])) {
                std::printf("Cannot read HDR image %s: its samples overflow at EXPOSURE=%g.\n", path, exposure_);
                result = -1;
            }
        }
    }
    // A failure can come after some rows are filled, so the arrays and sizes are dropped together
    // and the object is left empty. A file that could not be opened leaves the previous picture in
    // place.
    if (result != 0) {
        FreePixels();
        width_ = height_ = 0;
        return -1;
    }
    return 0;
}

// Reads header, resolution and scanlines of an open file; -1 with a message on a bad file.
int SV_HDR_File::ReadPixels(FILE* file, const char* path) {
    auto fail = [path](const char* why) {
        std::printf("Cannot read HDR image %s: %s.\n", path, why);
        return -1;
    };
    char line[kHeaderLineSize];
    int length;
    // Lines other than EXPOSURE are skipped, and the last EXPOSURE counts. atof gives 0 for text
    // that is no number, which the check after the loop refuses.
    while ((length = ReadHeaderLine(line, kHeaderLineSize, file)) > 0) {
        if (std::strncmp(line, "EXPOSURE=", 9) == 0) {
            const char* p = line + 9;
            while (*p == ' ' || *p == '\t') ++p;
            exposure_ = std::atof(p);
        }
    }
    if (length == -2) return fail("header line too long");
    if (length < 0) return fail("the file ends inside the header");
    if (!(exposure_ > 0.0) || !std::isfinite(exposure_)) return fail("EXPOSURE is not a positive number");

    int width = 0, height = 0;
    length = ReadHeaderLine(line, kHeaderLineSize, file);
    if (length == -2) return fail("resolution line too long");
    if (length <= 0) return fail("no resolution line");
    if (!MatchResolution(line, "-Y", "+X", &height, &width) && !MatchResolution(line, "+X", "+Y", &width, &height))
        return fail("unsupported resolution line");
    if (width <= 0 || height <= 0) return fail("width and height must be positive");
    if (int64_t(width) * height > kMaxHdrPixels) return fail("picture too large");
    const int64_t fileSize = console::FileSizeOf(file);
    const long position = std::ftell(file);
    if (fileSize < 0 || position < 0) return fail("cannot tell the file size");
    // Done before allocating, so a header that promises more than the file holds costs no memory.
    // A 1000 x 1000 picture needs at least 68000 bytes after the header.
    if (int64_t(height) * MinScanlineBytes(width) > fileSize - position)
        return fail("the file is shorter than its picture size needs");

    if (AllocatePixels(width, height) != 0) return fail("out of memory");
    width_ = width;
    height_ = height;

    // Per scanline: component planes (run-length form) or interleaved pixels (flat form).
    std::vector<unsigned char> bytes(size_t(width) * 4);
    for (int y = 0; y < height; ++y) {
        unsigned char head[4];
        if (std::fread(head, 1, 4, file) != 4) return fail("the file ends inside the pixels");
        RgbeQuad* row = pixels_ + int64_t(y) * width;
        // The four bytes are either the run-length marker or the first pixel of a flat scanline;
        // in the second case they are kept as pixel 0 and the rest is read behind them.
        const bool rle = IsRleWidth(width) && head[0] == 2 && head[1] == 2 && !(head[2] & 0x80);
        if (!rle) {
            std::memcpy(bytes.data(), head, 4);
            size_t rest = (size_t(width) - 1) * 4;
            if (std::fread(bytes.data() + 4, 1, rest, file) != rest) return fail("the file ends inside the pixels");
            for (int x = 0; x < width; ++x) {
                const unsigned char* p = &bytes[size_t(x) * 4];
                row[x] = RgbeQuad{p[0], p[1], p[2], p[3]};
            }
            continue;
        }
        const int n = head[2] * 256 + head[3];
        if (n != width) return fail("scanline length differs from the width");
        for (int c = 0; c < 4; ++c) {
            unsigned char* plane = &bytes[size_t(c) * width];
            int x = 0;
            while (x < n) {
                int k = std::getc(file);
                if (k == EOF) return fail("the file ends inside the pixels");
                // 130 followed by 5 means two bytes of 5, while 3 means that three literal bytes
                // follow. Both lengths are compared with n - x before storing, so a component
                // cannot spill into the next one's plane.
                if (k > 128) {
                    int run = k - 128;
                    int value = std::getc(file);
                    if (value == EOF) return fail("the file ends inside the pixels");
                    if (run > n - x) return fail("a run reaches past the scanline");
                    std::memset(plane + x, value, run);
                    x += run;
                } else {
                    if (k == 0) return fail("a run of length 0");
                    if (k > n - x) return fail("a run reaches past the scanline");
                    if (std::fread(plane + x, 1, k, file) != size_t(k)) return fail("the file ends inside the pixels");
                    x += k;
                }
            }
        }
        for (int x = 0; x < width; ++x)
            row[x] = RgbeQuad{bytes[x], bytes[size_t(width) + x], bytes[size_t(2) * width + x],
                              bytes[size_t(3) * width + x]};
    }
    return 0;
}

int SV_HDR_File::DecodeColors() {
    if (!pixels_ || !colours_) return 0;
    // An exposure too small for a float becomes 0 here; the divisions then give infinity or NaN,
    // which ReadFile refuses.
    const float exposure = static_cast<float>(exposure_);
    const int64_t count = int64_t(width_) * height_;
    for (int64_t i = 0; i < count; ++i) {
        float* c = colours_ + i * 3;
        RgbeToFloat(&pixels_[i], c);
        c[0] = c[0] / exposure;
        c[1] = c[1] / exposure;
        c[2] = c[2] / exposure;
    }
    return 0;
}

int SV_HDR_File::WriteFloatRgbDump(const char* path) const {
    // Without the leading :: the name would find this one-argument member instead of the free
    // function.
    return ::WriteFloatRgbDump(width_, height_, colours_, path);
}

// On success the caller owns *image and must release it with free; on failure none of the outputs
// is written.
int CHDRIOAgent::LoadHdrImage(const char* path, double** image, int* width, int* height, int* channels) {
    SV_HDR_File picture;
    if (picture.ReadFile(path) != 0) return -1;
    const int w = picture.GetWidth(), h = picture.GetHeight();
    const int64_t planeSize = int64_t(w) * h;
    double* planes = static_cast<double*>(std::malloc(size_t(planeSize) * 3 * sizeof(double)));
    if (!planes) {
        std::printf("Cannot read HDR image %s: out of memory.\n", path);
        return -1;
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float* c = picture.GetColor(x, y);
            // Interleaved colours become one plane per channel: in a 4 x 2 picture, green at (1,
            // 1) goes to 1 * 8 + 1 * 4 + 1 = 13.
            for (int k = 0; k < 3; ++k) planes[k * planeSize + int64_t(y) * w + x] = c[k];
        }
    *image = planes;
    *width = w;
    *height = h;
    *channels = 3;
    return 0;
}

int CHDRIOAgent::SaveHdrImage(const char* path, const double* image, int width, int height, int channels) {
    return ImageDump(path, image, width, height, channels);
}
