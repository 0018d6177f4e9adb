// GraphicsMagick behind the picture layer: decoding of image bytes into a Picture and encoding
// of a Picture as BMP, JPEG or PNG.
//
// GraphicsMagick is initialised once per process, lazily, on first use, and then locked down for
// files we do not trust:
// - every coder except those of the accepted formats (BMP, JPEG, ICO, GIF, PNG, TGA, PCX, WBMP,
//   WMF) and the three encoders we write with is unregistered, so no file can reach a vector
//   drawing, script or other coder, whatever its content says;
// - file reads, program runs and URL fetches from inside a decoder are refused (we decode from
//   memory only; an MVG or SVG could otherwise pull another local file into the picture);
// - resource limits: at most kMaxPixels per picture, no pixel cache on disk or in mapped files,
//   heap limited to what kMaxPixels needs, and each decode stopped after kMaxDecodeSeconds.
// - the metafile library, which prints on records it does not like, runs with standard output
//   and standard error pointed at /dev/null (decodes are not meant to run beside other threads
//   that print).
// No function here throws or prints; every failure is a false result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/imaging/picture.h"
#include "platform/imaging/picture_format.h"

namespace imaging {
namespace magick {

constexpr double kMaxDecodeSeconds = 60.0;

// Initialises and locks down GraphicsMagick once per process (thread-safe; later calls do
// nothing).
void EnsureInitialised();

// Decodes the first frame of data, a file of the given format (any accepted format but
// JPEG-2000), with that format's coder. The picture's size is checked against PictureSizeFits
// before any pixel is decoded.
bool Decode(const uint8_t* data, size_t size, PictureFormat format, Picture* out);

// Encodes picture as a 24-bit BMP, JPEG (given quality) or PNG.
bool Encode(const Picture& picture, int formatCode, int jpegQuality, std::vector<uint8_t>* bytes);

// The most memory Encode takes for a width x height picture: its rows turned top-down, the pixel
// cache and the encoded bytes (held twice while they are copied out; at most the three bytes a
// pixel of a BMP), and a mebibyte for the coders' own buffers.
double EncodeWorkingBytes(int width, int height);

}  // namespace magick
}  // namespace imaging
