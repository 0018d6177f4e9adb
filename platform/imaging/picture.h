// An 8-bit RGB picture in memory, with loading and saving of image files.
//
// Contract:
// - Pixels are addressed (x, y) with y = 0 the BOTTOM row of the picture, x = 0 the left column.
// - Load decodes BMP, GIF, ICO, JPEG, PNG, TGA, PCX, WBMP, WMF (GraphicsMagick) and JPEG-2000
//   (OpenJPEG), and nothing else (picture_format.h). The format code names the format tried
//   first; when that fails or is kFormatUnknown the content decides (signature first, then the
//   name's ending for formats without a signature, TGA and WBMP). Only the first frame of a
//   multi-frame file is read.
// - Decoding never throws and never crashes on bad input: a corrupt, truncated or empty file, one
//   of any other format, or one whose picture is larger than PictureSizeFits allows (beyond
//   kMaxPixels, or huge for the file's size) makes Load return false and leaves the picture
//   empty.
// - Every loaded picture is held as 8 bits per RGB component; alpha is dropped (the real colour
//   channels are kept), 16-bit samples are reduced to 8 bits. ColourKind tells whether the file
//   held a grey picture (grey, grey with alpha, or a palette of greys) or a colour one.
// - Save writes a 24-bit picture as BMP, JPEG (quality 90 unless given) or PNG through a
//   temporary file renamed into place; any other format code writes nothing and fails.
// - Resample (picture_resample.cpp) changes the size with one of seven filters, separably, edge
//   pixels repeated, the filter widened to average when shrinking.
// - Pictures are values: a copy holds its own pixels and what the file held.
// - Nothing here prints.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace imaging {

// Format codes of image files (the numbers callers store and pass around).
enum FormatCode : int { kFormatUnknown = 0, kFormatBmp = 1, kFormatJpeg = 3, kFormatPng = 4 };

// The largest picture (width x height) any decoder will allocate.
constexpr int64_t kMaxPixels = int64_t(1) << 28;

// The largest file Load will read into memory.
constexpr int64_t kMaxFileBytes = int64_t(1) << 30;

constexpr int kDefaultJpegQuality = 90;

struct Colour {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
};

inline bool operator==(const Colour& a, const Colour& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// The resampling filters, numbered as the imaging kit numbers its methods. Their shapes, in
// source pixels (x the distance from the sample position):
//   kBilinear  triangle 1 - |x|, radius 1
//   kBSpline   uniform cubic B-spline (2/3 at 0, 1/6 at 1), radius 2; smooths
//   kBicubic   cubic convolution with a = -0.5 (Catmull-Rom), radius 2
//   kLanczos   sinc(x) sinc(x / 3), radius 3
//   kHamming   sinc(x) (0.54 + 0.46 cos(pi x / 3)), radius 3
//   kSinc      sinc(x) cut at radius 4
//   kMitchell  Mitchell-Netravali cubic with B = C = 1/3, radius 2
// sinc(x) = sin(pi x) / (pi x).
enum class ResampleFilter : int {
    kBilinear = 2,
    kBSpline = 3,
    kBicubic = 4,
    kLanczos = 6,
    kHamming = 9,
    kSinc = 10,
    kMitchell = 15,
};

// What the file held: grey pictures (with or without alpha, grey palettes) or colour ones.
// A picture made with Create24 is kColour.
enum class ColourKind { kNone, kGrey, kColour };

// Initialises the imaging kit once per process. Every operation here does this itself; code that
// calls GraphicsMagick directly (tests, tools) calls it first.
void EnsureKitInitialised();

class Picture {
public:
    Picture() = default;

    // Decodes the file at path. False (picture left empty) when it cannot be read or decoded.
    bool Load(const std::string& path, int formatCode);

    // Decodes an image held in memory; nameHint's extension helps formats without a signature.
    bool LoadFromMemory(const void* data, size_t size, int formatCode, const std::string& nameHint = std::string());

    // Makes a black 24-bit picture of width x height; false (empty picture) for sizes < 1 or
    // above kMaxPixels.
    bool Create24(int width, int height);

    // Makes every pixel black.
    void Clear();

    // Empties the picture.
    void Reset();

    // Encodes as format (BMP, JPEG, PNG) into path through a temporary file; false when the format
    // is not one of those, the picture is empty, or encoding or writing fails (no file is left).
    bool Save(const std::string& path, int formatCode, int jpegQuality = kDefaultJpegQuality) const;

    // Encodes into memory; false on the same conditions as Save.
    bool Encode(int formatCode, int jpegQuality, std::vector<uint8_t>* bytes) const;
    // The most memory Save takes for a width x height picture beside the picture itself: 19 bytes
    // a pixel and a mebibyte (measured: 13 bytes a pixel for a picture that compresses well, 18 for
    // a PNG of noise).
    static double SaveWorkingBytes(int width, int height);

    bool IsValid() const { return width_ > 0 && height_ > 0; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    ColourKind Kind() const { return kind_; }
    bool IsGrey() const { return kind_ == ColourKind::kGrey; }
    bool HadAlpha() const { return hadAlpha_; }
    bool HadPalette() const { return hadPalette_; }

    // Pixel colour at (x, y), y = 0 the bottom row; black outside the picture.
    Colour GetPixel(int x, int y) const;

    // Sets pixel (x, y), y = 0 the bottom row; ignored outside the picture.
    void SetPixel(int x, int y, Colour colour);

    // Resamples to newWidth x newHeight. Output pixel i (per axis) samples the source at
    // (i + 0.5) * oldSize / newSize - 0.5; the filter's weights over the source pixels within its
    // radius are divided by their sum, and indices outside the picture read the nearest edge
    // pixel. When shrinking (newSize < oldSize) the filter is stretched by oldSize / newSize so
    // that it averages every source pixel it covers. Horizontal pass first, in doubles; each
    // component is rounded to the nearest byte at the end. False, picture unchanged, for an empty
    // picture, a size below 1 or above kMaxPixels, or an unknown filter.
    bool Resample(int newWidth, int newHeight, ResampleFilter filter);

    // Interleaved RGB bytes, rows from the bottom row up, 3 x width bytes per row.
    const uint8_t* Data() const { return rgb_.data(); }
    uint8_t* Data() { return rgb_.data(); }

    // Used by the decoders: installs decoded pixels (rows from the bottom up) and what they were.
    void Adopt(int width, int height, std::vector<uint8_t>&& rgbBottomUp, ColourKind kind, bool hadAlpha,
               bool hadPalette);

private:
    int width_ = 0;
    int height_ = 0;
    ColourKind kind_ = ColourKind::kNone;
    bool hadAlpha_ = false;
    bool hadPalette_ = false;
    std::vector<uint8_t> rgb_;
};

}  // namespace imaging
