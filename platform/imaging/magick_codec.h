// GraphicsMagick behind the picture layer: decoding of image bytes into a Picture and encoding
// of a Picture as BMP, JPEG or PNG. GraphicsMagick is initialised once per process, lazily, on
// first use, with resource limits that keep any decode within kMaxPixels.
// No function here throws or prints; every failure is a false result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/imaging/picture.h"

namespace imaging {
namespace magick {

// Initialises GraphicsMagick once per process (thread-safe; later calls do nothing).
void EnsureInitialised();

// Decodes the first frame of data. With a non-null format name (a GraphicsMagick coder name such
// as "PNG" or "TGA") that coder is asked first; a null name lets the content's signature decide.
bool Decode(const uint8_t* data, size_t size, const char* formatName, Picture* out);

// The GraphicsMagick coder that reads files with this name's extension (upper case), or an empty
// string when there is none.
std::string ReaderForExtension(const std::string& name);

// Encodes picture as a 24-bit BMP, JPEG (given quality) or PNG.
bool Encode(const Picture& picture, int formatCode, int jpegQuality, std::vector<uint8_t>* bytes);

}  // namespace magick
}  // namespace imaging
