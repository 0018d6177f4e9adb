// Radiance RGBE (.hdr) pictures: pixel and scanline coding, the reader SV_HDR_File, the
// writer ImageDump and the CHDRIOAgent entry points that connect them to planar buffers.
//
// Buffer row 0 is the first scanline of the file (the top row in Radiance viewers). The
// writer stores exposure 0.52 / mean in the header and the samples unscaled; the reader
// divides by the exposure and decodes with a 0.9 factor, so a round trip scales every sample
// by 0.9 * mean / 0.52. Scanlines 8 to 32767 pixels wide are run-length coded, others flat;
// the reader takes both. Every count in a file is checked against the file's real size and
// the picture's width before anything is allocated or written; a bad file gives -1 with a
// message. Path names longer than 255 characters are refused with a message.
#pragma once

#include <cstdint>
#include <cstdio>

// Largest picture the reader accepts (width * height), a sane bound on what a file may ask.
constexpr int64_t kMaxHdrPixels = int64_t(1) << 26;

// One stored pixel: mantissas r, g, b (0-255) sharing the exponent byte e (0 means black).
struct RgbeQuad {
    int32_t r;
    int32_t g;
    int32_t b;
    int32_t e;
};

// Codes (r, g, b) into four bytes by the Radiance rule; a negative component gives mantissa 0,
// a pixel whose largest component is at most 1e-32 gives four zero bytes. NaN counts as 0 and
// values beyond the exponent range saturate. Returns 0.
int FloatToRgbe(double r, double g, double b, unsigned char out[4]);

// Decodes one pixel: (mantissa + 0.5) * 2^(e - 136) * 0.9 per component; e = 0 gives black.
// Returns 0.
int RgbeToFloat(const RgbeQuad* in, float out[3]);

// Writes one scanline of width pixels, 4 bytes each: flat below 8 or above 32767 pixels,
// otherwise run-length coded per component. Returns 0, or -1 on a stream error.
int WriteRgbeScanlineRle(const unsigned char* rgbe, int width, FILE* file);

// Codes width pixels (r, g, b at pixels[x * stride]) and writes them as one scanline.
// Returns 0, or -1 on a stream error or when the coding buffer cannot be allocated.
int WriteHdrScanline(const double* pixels, int width, int stride, FILE* file);

// Reads one header line into buffer (size bytes, cleared first), trims '\n', '\r', '\t' and
// ' ' at both ends and returns the remaining length: 0 for an empty line, -1 for a null
// buffer or the end of the file, -2 when the line does not fit the buffer.
int ReadHeaderLine(char* buffer, int size, FILE* file);

// Writes planes 0, 1, 2 (row 0 first) of a width x height x channels buffer as a Radiance
// file through a temporary name. Needs channels >= 3. Returns 0, or -1 (with a message)
// when the file cannot be created or written, the arguments are unusable, or a sample of the
// three planes is not a finite number (no file is written then).
int ImageDump(const char* path, const double* image, int width, int height, int channels);

// Raw float dump: the text line "%d %d\n" (width, height), then width * height * 3 native
// floats (r, g, b per pixel, rows in buffer order), written through a temporary name.
// Returns 0, or -1 when the file cannot be created or written.
int WriteFloatRgbDump(int width, int height, const float* rgb, const char* path);

class SV_HDR_File {
public:
    SV_HDR_File() = default;
    virtual ~SV_HDR_File();
    SV_HDR_File(const SV_HDR_File&) = delete;
    SV_HDR_File& operator=(const SV_HDR_File&) = delete;

    // Reads and decodes a picture. Returns 0; -1 when the file cannot be opened (silently)
    // or is not a readable Radiance picture (with a message); the picture is then empty.
    int ReadFile(const char* path);
    // Fills the colours from the pixels, divided by the exposure. Returns 0.
    int DecodeColors();
    // Writes the colours as a raw float dump (WriteFloatRgbDump). Returns 0 or -1.
    int WriteFloatRgbDump(const char* path) const;

    void SetExposure(double exposure) { exposure_ = exposure; }
    double GetExposure() const { return exposure_; }
    int GetWidth() const { return width_; }
    int GetHeight() const { return height_; }
    int GetChannelCount() const { return 3; }

    // Pixel (x, y) is element y * width + x; these accessors do not check the position.
    RgbeQuad* GetRgbe(int x, int y) { return &pixels_[int64_t(y) * width_ + x]; }
    void SetRgbe(int x, int y, int r, int g, int b, int e);
    // component 0-3 = r, g, b, e; any other component changes nothing.
    void SetRgbeComponent(int x, int y, int value, int component);
    void SetRgbeComponentByte(int x, int y, int value, int component);
    float* GetColor(int x, int y) { return &colours_[(int64_t(y) * width_ + x) * 3]; }
    RgbeQuad* GetRgbeBuffer() { return pixels_; }

    // Allocates both arrays zeroed (the old ones are freed) without setting width and height.
    // Returns 0, or -1 when the sizes are not positive or the memory is not there.
    int AllocatePixels(int width, int height);
    void FreePixels();

private:
    int ReadPixels(FILE* file, const char* path);

    double exposure_ = 1.0;
    int32_t width_ = 0;
    int32_t height_ = 0;
    RgbeQuad* pixels_ = nullptr;
    float* colours_ = nullptr;
};

// Maps a component number 0-3 (r, g, b, e) to its index in RgbeQuad order.
inline int RgbeComponentIndex(int component) { return component; }

class CHDRIOAgent {
public:
    virtual ~CHDRIOAgent() = default;

    // Reads a Radiance file into a new malloc'd three-plane buffer (row 0 = first scanline)
    // and sets channels to 3. Returns 0, or -1 with the outputs untouched.
    static int LoadHdrImage(const char* path, double** image, int* width, int* height, int* channels);
    // Forwards to ImageDump.
    static int SaveHdrImage(const char* path, const double* image, int width, int height, int channels);
};
