// Image files to planar double buffers and back.
//
// Contract:
// - A planar image is width x height x channels doubles from malloc (the caller frees it with
//   free): plane c starts at c x width x height, each plane row-major with x fastest, row 0 the
//   BOTTOM row of the picture. Samples are 8-bit value / 255 (16-bit path: value / 65535).
// - Loads decode the formats the imaging layer accepts (BMP, JPEG, ICO, GIF, PNG, TGA, PCX, WBMP,
//   WMF, JPEG-2000; platform/imaging/picture_format.h), recognised by content whatever the name's
//   extension, TGA and WBMP (which have no signature) by the name's ending. Channels are 3 for colour pictures and 1
//   for grey ones (grey, grey with alpha, grey palettes); alpha is dropped and the real colours are kept.
// - A load that fails returns null (the information query -1) and leaves width, height and
//   channels untouched. Loads print nothing, except a one-line message for a file name longer
//   than 255 characters, which is refused.
// - Saves write 24-bit pictures through a temporary file renamed into place. The format comes
//   from the name's ending, case-insensitively: "png", "jpg"/"jpeg" (quality 90), "bmp". Any other
//   ending, a name longer than 255 characters, bad sizes, a sample to be written that is not a
//   finite number (NaN or infinity: a computation that went wrong; kImageSaveBadArguments) or a
//   failed write create no file, print a one-line message naming the file and return a negative
//   code; success returns 0.
// - The 16-bit path: PNG content through CImg (a 16-bit sample s reads as s / 65535, an 8-bit
//   sample v as v x 256 / 65535; other formats through the imaging layer, also v x 256 / 65535),
//   and saves as PNG data whatever the name's extension.
#pragma once

#include <cwchar>

// Numeric image-format id: 0 unknown, 1 BMP, 3 JPEG, 4 PNG.
using ImageFileType = int;
constexpr ImageFileType kImageFileUnknown = 0;
constexpr ImageFileType kImageFileBmp = 1;
constexpr ImageFileType kImageFileJpeg = 3;
constexpr ImageFileType kImageFilePng = 4;

// Planes chosen by the region and run loads: 0 all, 1 red, 2 green, 3 blue; any other non-zero
// value red. A one-channel picture always yields its one channel.
using ChannelSelector = int;

// Grey save: 0 plain scaling (v x 255), 1 min-max stretch; any other value writes black.
using GraySaveMode = int;
constexpr GraySaveMode kGraySavePlain = 0;
constexpr GraySaveMode kGraySaveStretch = 1;

// Save results.
constexpr int kImageSaveOk = 0;
constexpr int kImageSaveBadArguments = -1;  // bad name, unknown ending or bad image sizes
constexpr int kImageSaveWriteFailed = -2;   // encoding or writing the file failed

class CMySimpleImageIO {
public:
    virtual ~CMySimpleImageIO();

    // Type from the last three characters, case-sensitively: "png" 4, "jpg" 3, "bmp" 1; any other
    // ending, a null name or one shorter than four characters 0.
    static ImageFileType GetImageTypeFromExtension(const wchar_t* path);

    // Type the saves use: the name's ending compared case-insensitively with "png", "jpg", "jpeg"
    // and "bmp"; 0 for anything else (and for null or too short names).
    static ImageFileType GetSaveTypeFromName(const char* path);

    // Decodes the picture and reports its size and channel count: 0, or -1 when it cannot be read.
    static int GetImageInfo(const char* path, int* width, int* height, int* channels);

    // The whole picture as a new planar image, or null.
    static double* LoadImagePlanes(const char* path, int* width, int* height, int* channels);

    // The region from (x0, y0) of regionWidth x regionHeight pixels, clipped at the right and top
    // edges; count receives the number of doubles returned. With channel 0 a colour picture gives
    // three planes of the region (red, green, blue); otherwise one value per pixel. Pixels
    // outside the picture read as 0. Null when nothing is left after clipping.
    static double* LoadImageRegion(const char* path, int* width, int* height, int* channels, int x0, int y0,
                                   int regionWidth, int regionHeight, ChannelSelector channel, int* count);

    // Up to count pixels in buffer order (x fastest, rows upward) from (x0, y0) to the end of the
    // picture; outCount receives the number of doubles returned (n, or 3n as three planes of n
    // for channel 0 on a colour picture).
    static double* LoadPixelRun(const char* path, int* width, int* height, int* channels, int x0, int y0, int count,
                                ChannelSelector channel, int* outCount);

    // Planar save: the first three planes give red, green and blue (v x 255 truncated, clamped to
    // 0..255, negative or NaN 0); a one-channel image is written as a grey picture.
    static int SaveImagePlanes(const double* image, int width, int height, int channels, const wchar_t* path);
    static int SaveImagePlanesA(const double* image, int width, int height, int channels, const char* path);

    // Grey save of one plane with the given mode.
    static int SaveGrayImage(const double* plane, int width, int height, const wchar_t* path, GraySaveMode mode);
    static int SaveGrayImageA(const double* plane, int width, int height, const char* path, GraySaveMode mode);

    // Whether the saves take a width x height picture: positive sides and at most
    // imaging::kMaxPixels pixels (any other size is refused as an invalid image).
    static bool SavableSize(int width, int height);
    // The most memory the 8-bit saves take for a width x height picture beside the planes they
    // are given: the 8-bit picture (3 bytes a pixel) and what encoding it takes.
    static double SaveWorkingBytes(int width, int height);

    // 16-bit path.
    static double* LoadImagePlanes16(const char* path, int* width, int* height, int* channels);
    // Samples clamp to [0, 1] (NaN 1), times 65535 truncated; written as PNG data whatever the
    // name's extension: 16-bit, or 8-bit of s / 256 when every s has a low byte of 0.
    static int SaveImagePlanes16(const double* image, int width, int height, int channels, const char* path);
};
