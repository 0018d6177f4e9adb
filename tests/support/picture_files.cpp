/*
 * Two of the makers assemble a file in memory from little-endian 16- and 32-bit fields, where
 * field order and the sizes computed up front must match the bytes pushed later. The third hands
 * the pixels to OpenJPEG, which writes straight to a path. The makers share no state, and those
 * that take rgb read 3 * width * height bytes from it without checking its size.
 */
#include "tests/support/picture_files.h"

#include <openjpeg.h>

#include <cstring>

std::vector<uint8_t> MakeIconFile(int width, int height, const std::vector<uint8_t>& rgb) {
    auto put16 = [](std::vector<uint8_t>& b, unsigned v) {
        b.push_back(v & 0xff);
        b.push_back((v >> 8) & 0xff);
    };
    auto put32 = [&](std::vector<uint8_t>& b, unsigned v) {
        put16(b, v & 0xffff);
        put16(b, v >> 16);
    };
    // Rows are padded to 4 bytes: at width 5 a colour row takes 15 bytes and becomes 16, and a
    // one-bit mask row becomes 4. A 5 x 5 icon thus has 40 + 80 + 20 = 140 image bytes.
    const unsigned xorRow = (width * 3 + 3) / 4 * 4, andRow = (width + 31) / 32 * 4;
    const unsigned imageBytes = 40 + xorRow * height + andRow * height;
    std::vector<uint8_t> b;
    put16(b, 0);
    put16(b, 1);
    put16(b, 1);  // icon directory
    b.push_back(width);
    b.push_back(height);
    b.push_back(0);
    b.push_back(0);
    put16(b, 1);
    put16(b, 24);
    put32(b, imageBytes);
    // Offset of the image: 6 bytes of directory plus a 16-byte entry.
    put32(b, 22);  // directory entry
    put32(b, 40);
    put32(b, width);
    // The height is doubled because an icon's bitmap counts the colour rows and the mask rows
    // together.
    put32(b, 2 * height);  // bitmap header
    put16(b, 1);
    put16(b, 24);
    put32(b, 0);
    put32(b, 0);
    put32(b, 0);
    put32(b, 0);
    put32(b, 0);
    put32(b, 0);
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x)
            for (int c = 2; c >= 0; --c) b.push_back(rgb[(y * width + x) * 3 + c]);
        for (unsigned pad = width * 3; pad < xorRow; ++pad) b.push_back(0);
    }
    for (unsigned i = 0; i < andRow * height; ++i) b.push_back(0);
    return b;
}

std::vector<uint8_t> MakeMetafileFile() {
    std::vector<uint8_t> b;
    auto put16 = [&](unsigned v) {
        b.push_back(v & 0xff);
        b.push_back((v >> 8) & 0xff);
    };
    auto put32 = [&](unsigned v) {
        put16(v & 0xffff);
        put16(v >> 16);
    };
    // The first two words are the placeable signature, low word first; the checksum that follows
    // is the XOR of all ten words.
    const unsigned placeable[10] = {0xCDD7, 0x9AC6, 0, 0, 0, 100, 100, 1440, 0, 0};
    unsigned checksum = 0;
    for (unsigned w : placeable) {
        put16(w);
        checksum ^= w;
    }
    put16(checksum);
    // Each record starts with its length in 16-bit words, counting the two words of the length
    // itself. The rectangle has 2 + 1 function word + 4 parameters = 7, so the writing loop emits
    // entries 1 to 5.
    const unsigned records[][7] = {
        {4, 0x0103, 8},                // map mode: anisotropic
        {5, 0x020B, 0, 0},             // window origin
        {5, 0x020C, 100, 100},         // window extent
        {7, 0x02FC, 0, 0x00FF, 0, 0},  // solid red brush
        {4, 0x012D, 0},                // select it
        {7, 0x041B, 100, 100, 0, 0},   // rectangle
        {3, 0x0000},                   // end of file
    };
    // The 9 header words plus 35 words of records give 44.
    unsigned words = 9;
    for (const auto& r : records) words += r[0];
    put16(1);
    put16(9);
    put16(0x0300);
    put32(words);
    put16(1);
    // Length of the largest record, here the brush and the rectangle; it must grow if a longer one
    // is added.
    put32(7);
    put16(0);
    for (const auto& r : records) {
        put32(r[0]);
        for (unsigned i = 1; i < r[0] - 1; ++i) put16(r[i]);
    }
    return b;
}

bool WriteJpeg2000File(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb, bool container,
                       bool grey) {
    const int components = grey ? 1 : 3;
    opj_image_cmptparm_t parameters[3];
    std::memset(parameters, 0, sizeof parameters);
    for (int c = 0; c < components; ++c) {
        parameters[c].dx = parameters[c].dy = 1;
        parameters[c].w = width;
        parameters[c].h = height;
        parameters[c].prec = 8;
        parameters[c].sgnd = 0;
    }
    opj_image_t* image = opj_image_create(components, parameters, grey ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB);
    if (!image) return false;
    image->x0 = image->y0 = 0;
    image->x1 = width;
    image->y1 = height;
    for (int c = 0; c < components; ++c)
        for (int i = 0; i < width * height; ++i) image->comps[c].data[i] = rgb[i * 3 + c];
    opj_cparameters_t settings;
    opj_set_default_encoder_parameters(&settings);
    settings.tcp_numlayers = 1;
    // In OpenJPEG a rate of 0 asks for no compression target, which keeps the single layer
    // lossless.
    settings.tcp_rates[0] = 0;
    settings.cp_disto_alloc = 1;
    settings.numresolution = 2;
    opj_codec_t* codec = opj_create_compress(container ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
    bool ok = codec && opj_setup_encoder(codec, &settings, image);
    opj_stream_t* stream = ok ? opj_stream_create_default_file_stream(path.c_str(), OPJ_FALSE) : nullptr;
    // The chain stops at the first failing step, and the cleanup below runs either way, skipping a
    // stream or codec that was never created.
    ok = stream && opj_start_compress(codec, image, stream) && opj_encode(codec, stream) &&
         opj_end_compress(codec, stream);
    if (stream) opj_stream_destroy(stream);
    if (codec) opj_destroy_codec(codec);
    opj_image_destroy(image);
    return ok;
}
