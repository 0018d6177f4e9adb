// PNG decoding with every sample at its file precision, for the 16-bit path: through libpng
// with silent error and warning handlers, so a damaged or hostile file is a false result and
// never a message, an exception or a leak.
//
// Palette pictures become RGB, grey below 8 bits becomes 8-bit grey, a transparency chunk
// becomes an alpha channel; 8- and 16-bit samples are kept as they are. Interlaced files are
// read whole. No gamma or colour correction is applied. The size is checked against
// PictureSizeFits before any row is decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace imaging {

struct Png16Picture {
    int width = 0;
    int height = 0;
    int channels = 0;               // 1 grey, 2 grey + alpha, 3 RGB, 4 RGBA
    int bitDepth = 0;               // 8 or 16
    std::vector<uint16_t> samples;  // interleaved, top row first, each 0..255 or 0..65535
};

bool DecodePng16(const uint8_t* data, size_t size, Png16Picture* out);

}  // namespace imaging
