// JPEG-2000 decoding (JP2 files and raw J2K codestreams) through OpenJPEG, for the picture layer.
// The image size (against PictureSizeFits) and the tile count (against the file's size) are
// read from the codestream and checked before OpenJPEG sees the file; OpenJPEG's messages are
// silenced; every failure is a false result.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/imaging/picture.h"

namespace imaging {
namespace jpeg2000 {

// True when data starts with a JP2 signature box or a J2K codestream marker.
bool HasSignature(const uint8_t* data, size_t size);

// Decodes data into out: one component (or two, grey with alpha) gives a grey picture, three or
// more give RGB from the first three (YCC converted); samples of any precision scale to 8 bits.
bool Decode(const uint8_t* data, size_t size, Picture* out);

}  // namespace jpeg2000
}  // namespace imaging
