/*
 * Decodes a PNG held in memory into interleaved 16-bit sample slots through libpng. The flow
 * follows libpng's required order: header, size check, transformations, updated row layout, rows,
 * trailing chunks. The input callback and the error handler report trouble by jumping back into
 * the decoder, which then returns false. The result is built in a local picture and moved out at
 * the very end, so the caller's object is untouched on failure.
 */
#include "platform/imaging/png16_decoder.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

#include "platform/imaging/picture.h"
#include "platform/imaging/picture_format.h"

namespace imaging {

namespace {

struct MemoryReader {
    const uint8_t* data;
    size_t size;
    size_t position;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t count) {
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    // The subtraction cannot wrap because position never passes size, whereas position + count
    // might. png_error does not return, so the copy is not reached.
    if (count > reader->size - reader->position) png_error(png, "read past the end");
    std::memcpy(out, reader->data + reader->position, count);
    reader->position += count;
}

// libpng requires an error handler that never returns; the jump meets that without printing the
// message.
[[noreturn]] void Fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void Ignore(png_structp, png_const_charp) {}

// Owns libpng's structures of one decode.
struct Session {
    png_structp png = nullptr;
    png_infop info = nullptr;
    // Runs on each return path, including the one after a jump, and copes with a session whose
    // creation stopped halfway.
    ~Session() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

}  // namespace

bool DecodePng16(const uint8_t* data, size_t size, Png16Picture* out) {
    if (!data || !out || size < 8 || png_sig_cmp(data, 0, 8) != 0) return false;
    Session session;
    session.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, Fail, Ignore);
    if (!session.png) return false;
    session.info = png_create_info_struct(session.png);
    if (!session.info) return false;
    MemoryReader reader{data, size, 0};
    // Everything that can fail runs after this point; a failure comes back here. Objects with
    // destructors live outside, so the jump skips none.
    std::vector<png_bytep> rows;
    std::vector<uint8_t> bytes;
    Png16Picture picture;
    if (setjmp(png_jmpbuf(session.png))) return false;
    png_set_read_fn(session.png, &reader, ReadFromMemory);
    // Raises libpng's limits on each side to the largest the format permits, leaving the decision
    // to PictureSizeFits. It has to precede png_read_info, which applies the limits while reading
    // the header.
    png_set_user_limits(session.png, 0x7fffffff, 0x7fffffff);
    png_read_info(session.png, session.info);
    const png_uint_32 width = png_get_image_width(session.png, session.info);
    const png_uint_32 height = png_get_image_height(session.png, session.info);
    if (!PictureSizeFits(width, height, size)) return false;
    const int colourType = png_get_color_type(session.png, session.info);
    const int bitDepth = png_get_bit_depth(session.png, session.info);
    if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(session.png);
    if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(session.png);
    if (png_get_valid(session.png, session.info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(session.png);
    png_set_interlace_handling(session.png);
    // From here the info structure describes the transformed rows, so channels and depth are read
    // again: a 4-bit palette picture with transparency now reports 4 channels of 8 bits.
    png_read_update_info(session.png, session.info);
    const int channels = png_get_channels(session.png, session.info);
    const int depth = png_get_bit_depth(session.png, session.info);
    const size_t rowBytes = png_get_rowbytes(session.png, session.info);
    if (channels < 1 || channels > 4 || (depth != 8 && depth != 16) ||
        rowBytes != size_t(width) * channels * (depth / 8))
        return false;
    bytes.resize(rowBytes * height);
    rows.resize(height);
    // These pointers refer into bytes, which must not be resized until the rows have been read.
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = bytes.data() + size_t(y) * rowBytes;
    png_read_image(session.png, rows.data());
    // Reading on to the end chunk makes a file cut off after its pixel data fail too.
    png_read_end(session.png, nullptr);

    picture.width = static_cast<int>(width);
    picture.height = static_cast<int>(height);
    picture.channels = channels;
    picture.bitDepth = depth;
    picture.samples.resize(size_t(width) * height * channels);
    // PNG stores 16-bit samples high byte first, so bytes 0x12 0x34 become 0x1234 = 4660. An 8-bit
    // sample keeps its value and is not scaled up, so readers need bitDepth to know the range.
    for (size_t i = 0; i < picture.samples.size(); ++i)
        picture.samples[i] = depth == 16 ? uint16_t(bytes[2 * i] << 8 | bytes[2 * i + 1]) : bytes[i];
    *out = std::move(picture);
    return true;
}

}  // namespace imaging
