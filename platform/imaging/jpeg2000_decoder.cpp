/*
 * Turns a JPEG-2000 file held in memory into 8-bit RGB rows, bottom row first. Decode tests the
 * signature and the sizes it reads from the codestream itself, then gives OpenJPEG a stream whose
 * callbacks share one MemorySource. Samples are decoded only once the header's sizes and
 * precisions have passed as well. ComponentReader then maps each component, whatever its
 * resolution or precision, onto the picture's pixels, and Session releases the OpenJPEG objects on
 * every way out.
 */
#include "platform/imaging/jpeg2000_decoder.h"

#include <openjpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/imaging/picture_format.h"

namespace imaging {
namespace jpeg2000 {

namespace {

const uint8_t kJp2Signature[12] = {0, 0, 0, 0x0c, 'j', 'P', ' ', ' ', '\r', '\n', 0x87, '\n'};
const uint8_t kCodestreamSignature[4] = {0xff, 0x4f, 0xff, 0x51};

// A read-only OpenJPEG stream over a memory buffer.
struct MemorySource {
    const uint8_t* data;
    size_t size;
    // Stays within 0..size: the callbacks clamp or refuse each move, so size - position cannot
    // wrap around.
    size_t position;
};

OPJ_SIZE_T ReadBytes(void* buffer, OPJ_SIZE_T count, void* user) {
    auto* source = static_cast<MemorySource*>(user);
    // OpenJPEG recognises the end of a stream by -1, not by a count of 0.
    if (source->position >= source->size) return static_cast<OPJ_SIZE_T>(-1);
    const size_t n = std::min<size_t>(count, source->size - source->position);
    std::memcpy(buffer, source->data + source->position, n);
    source->position += n;
    return n;
}

OPJ_OFF_T SkipBytes(OPJ_OFF_T count, void* user) {
    auto* source = static_cast<MemorySource*>(user);
    if (count < 0) {
        // A backward skip stops at the start of the data: from position 10, a count of -25 moves
        // back 10 and returns -10.
        const size_t back = std::min<size_t>(static_cast<size_t>(-count), source->position);
        source->position -= back;
        return -static_cast<OPJ_OFF_T>(back);
    }
    const size_t n = std::min<size_t>(static_cast<size_t>(count), source->size - source->position);
    source->position += n;
    return static_cast<OPJ_OFF_T>(n);
}

OPJ_BOOL SeekTo(OPJ_OFF_T offset, void* user) {
    auto* source = static_cast<MemorySource*>(user);
    // An offset equal to size is accepted; the next read then reports the end of the stream.
    if (offset < 0 || static_cast<uint64_t>(offset) > source->size) return OPJ_FALSE;
    source->position = static_cast<size_t>(offset);
    return OPJ_TRUE;
}

void Silent(const char*, void*) {}

// Owns the OpenJPEG objects of one decode.
struct Session {
    opj_stream_t* stream = nullptr;
    opj_codec_t* codec = nullptr;
    opj_image_t* image = nullptr;
    ~Session() {
        // opj_read_header hands the image over to the caller, so it is destroyed separately from
        // the codec.
        if (image) opj_image_destroy(image);
        if (codec) opj_destroy_codec(codec);
        if (stream) opj_stream_destroy(stream);
    }
};

// Sample of component c at picture pixel (x, y) (y = 0 the top row), scaled to 0..255.
class ComponentReader {
public:
    ComponentReader(const opj_image_comp_t& comp, uint32_t pictureWidth, uint32_t pictureHeight)
        : comp_(comp), pictureWidth_(pictureWidth), pictureHeight_(pictureHeight) {
        // The largest unsigned sample is 2^prec - 1. With prec 12 that is 4095, so sample 2048
        // becomes about 127.5. Signed samples are first shifted up by half the range: at prec 8,
        // -128 maps to 0 and 127 to 255.
        const double top = std::ldexp(1.0, static_cast<int>(comp.prec)) - 1.0;
        scale_ = top > 0 ? 255.0 / top : 0.0;
        offset_ = comp.sgnd ? std::ldexp(1.0, static_cast<int>(comp.prec) - 1) : 0.0;
    }
    double At(uint32_t x, uint32_t y) const {
        // Subsampled components are stretched by repeating samples: with 5 picture columns over 3
        // samples, x = 4 reads 4 * 3 / 5 = 2. As x is below the picture width, cx stays below
        // comp_.w. The product is 64-bit because two 32-bit factors can overflow.
        const uint32_t cx = static_cast<uint32_t>(uint64_t(x) * comp_.w / pictureWidth_);
        const uint32_t cy = static_cast<uint32_t>(uint64_t(y) * comp_.h / pictureHeight_);
        const double v = (comp_.data[size_t(cy) * comp_.w + cx] + offset_) * scale_;
        return std::clamp(v, 0.0, 255.0);
    }

private:
    // Held by reference, so the decoded image must outlive the reader.
    const opj_image_comp_t& comp_;
    uint32_t pictureWidth_, pictureHeight_;
    double scale_, offset_;
};

// The clamp matters after YCC conversion, which can leave 0..255: luma 255 with cr 100 gives a red
// of 395.2, stored as 255.
uint8_t ToByte(double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 255.0))); }

uint32_t Be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t Be32(const uint8_t* p) { return Be16(p) << 16 | Be16(p + 2); }

// Where the codestream starts: at 0 for a raw codestream, inside the 'jp2c' box of a JP2 file.
bool FindCodestream(const uint8_t* data, size_t size, size_t* start) {
    if (size >= sizeof kCodestreamSignature && std::memcmp(data, kCodestreamSignature, 4) == 0) {
        *start = 0;
        return true;
    }
    size_t at = 0;
    // at never passes size, because a box is stepped over only when its length fits in what is
    // left; the subtraction therefore cannot wrap.
    while (size - at >= 8) {
        uint64_t length = Be32(data + at);
        size_t header = 8;
        // A length of 1 means that a 64-bit length follows the box type, making the header 16
        // bytes; a length of 0 means that the box runs to the end of the file.
        if (length == 1) {
            if (size - at < 16) return false;
            length = uint64_t(Be32(data + at + 8)) << 32 | Be32(data + at + 12);
            header = 16;
        } else if (length == 0) {
            length = size - at;
        }
        if (std::memcmp(data + at + 4, "jp2c", 4) == 0) {
            *start = at + header;
            return true;
        }
        // A length shorter than its own header would put the next step inside this box.
        if (length < header || length > size - at) return false;
        at += size_t(length);
    }
    return false;
}

// Checks the image and tile sizes of the codestream's SIZ segment before OpenJPEG allocates its
// structures for them: the picture must fit PictureSizeFits (all samples counted when there are
// more than four components), and every tile needs at least a tile-part header (14 bytes), so a
// file cannot name more tiles than it has room for.
bool CodestreamSizesFit(const uint8_t* data, size_t size) {
    size_t start = 0;
    // The fields read below end with the two-byte component count at offset 40, hence 42 bytes.
    if (!FindCodestream(data, size, &start) || size - start < 42) return false;
    const uint8_t* siz = data + start;
    if (std::memcmp(siz, kCodestreamSignature, 4) != 0) return false;
    const uint64_t x1 = Be32(siz + 8), y1 = Be32(siz + 12), x0 = Be32(siz + 16), y0 = Be32(siz + 20);
    const uint64_t tileWidth = Be32(siz + 24), tileHeight = Be32(siz + 28);
    const uint64_t tileX0 = Be32(siz + 32), tileY0 = Be32(siz + 36);
    const uint64_t components = Be16(siz + 40);
    // These comparisons also keep the unsigned subtractions below from wrapping: tileX0 <= x0 <
    // x1, and the same for y.
    if (x1 <= x0 || y1 <= y0 || tileWidth == 0 || tileHeight == 0 || tileX0 > x0 || tileY0 > y0 || components == 0 ||
        components > 16384)
        return false;
    const uint64_t groups = (components + 3) / 4;  // four components cost as one picture
    if (!PictureSizeFits(x1 - x0, (y1 - y0) * groups, size)) return false;
    // Both factors round up: 1000 columns from tile origin 0 with tiles 256 wide give 1255 / 256 =
    // 4 tiles across.
    const uint64_t tiles = ((x1 - tileX0 + tileWidth - 1) / tileWidth) * ((y1 - tileY0 + tileHeight - 1) / tileHeight);
    return tiles <= (size - start) / 14;
}

}  // namespace

bool HasSignature(const uint8_t* data, size_t size) {
    if (!data) return false;
    if (size >= sizeof kJp2Signature && std::memcmp(data, kJp2Signature, sizeof kJp2Signature) == 0) return true;
    return size >= sizeof kCodestreamSignature &&
           std::memcmp(data, kCodestreamSignature, sizeof kCodestreamSignature) == 0;
}

bool Decode(const uint8_t* data, size_t size, Picture* out) {
    if (!HasSignature(data, size) || !out || !CodestreamSizesFit(data, size)) return false;
    // HasSignature has left two possible first bytes, 0 for a JP2 file and 0xff for a raw
    // codestream.
    const bool jp2 = data[0] == 0;
    // Declared before session, so it is destroyed after the stream that points to it. It lives on
    // the stack, which is why the stream gets no function to free it.
    MemorySource source{data, size, 0};
    Session session;
    session.stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE);
    if (!session.stream) return false;
    opj_stream_set_user_data(session.stream, &source, nullptr);
    opj_stream_set_user_data_length(session.stream, size);
    opj_stream_set_read_function(session.stream, ReadBytes);
    opj_stream_set_skip_function(session.stream, SkipBytes);
    opj_stream_set_seek_function(session.stream, SeekTo);

    session.codec = opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
    if (!session.codec) return false;
    opj_set_info_handler(session.codec, Silent, nullptr);
    opj_set_warning_handler(session.codec, Silent, nullptr);
    opj_set_error_handler(session.codec, Silent, nullptr);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (!opj_setup_decoder(session.codec, &parameters)) return false;

    if (!opj_read_header(session.stream, session.codec, &session.image) || !session.image) return false;
    opj_image_t* image = session.image;
    if (image->x1 <= image->x0 || image->y1 <= image->y0 || image->numcomps == 0) return false;
    const uint64_t width = image->x1 - image->x0, height = image->y1 - image->y0;
    // Checked again on the values OpenJPEG parsed, since the output buffer is sized from these.
    if (!PictureSizeFits(width, height, size)) return false;
    for (OPJ_UINT32 c = 0; c < image->numcomps; ++c) {
        const opj_image_comp_t& comp = image->comps[c];
        if (comp.dx == 0 || comp.dy == 0 || comp.prec == 0 || comp.prec > 31) return false;
    }

    if (!opj_decode(session.codec, session.stream, image)) return false;
    if (!opj_end_decompress(session.codec, session.stream)) return false;

    // Colour channels are the components that are not alpha; the first of them is grey or red.
    std::vector<const opj_image_comp_t*> channels;
    bool hadAlpha = false;
    for (OPJ_UINT32 c = 0; c < image->numcomps; ++c) {
        const opj_image_comp_t& comp = image->comps[c];
        // Sample arrays can be tested only now, as opj_decode fills them. Zero sizes are refused
        // because ComponentReader would index an empty array.
        if (!comp.data || comp.w == 0 || comp.h == 0) return false;
        if (comp.alpha) hadAlpha = true;
        else channels.push_back(&comp);
    }
    if (channels.empty()) return false;
    const bool colour = channels.size() >= 3;
    // Two components with neither marked as alpha still count as grey with alpha; only channels[0]
    // is drawn.
    if (!colour && image->numcomps >= 2 && !image->comps[1].alpha) hadAlpha = true;  // grey + extra

    const uint32_t w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    const bool ycc = image->color_space == OPJ_CLRSPC_SYCC;
    if (colour) {
        ComponentReader r(*channels[0], w, h), g(*channels[1], w, h), b(*channels[2], w, h);
        for (uint32_t y = 0; y < h; ++y) {
            uint8_t* row = rgb.data() + size_t(h - 1 - y) * w * 3;  // bottom row first
            for (uint32_t x = 0; x < w; ++x) {
                double v0 = r.At(x, y), v1 = g.At(x, y), v2 = b.At(x, y);
                if (ycc) {
                    // At has already scaled chroma to 0..255, so its neutral value is 128. Luma
                    // 100, cb 128 and cr 228 give 240.2, 28.6 and 100.
                    const double luma = v0, cb = v1 - 128.0, cr = v2 - 128.0;
                    v0 = luma + 1.402 * cr;
                    v1 = luma - 0.344136 * cb - 0.714136 * cr;
                    v2 = luma + 1.772 * cb;
                }
                row[3 * x] = ToByte(v0);
                row[3 * x + 1] = ToByte(v1);
                row[3 * x + 2] = ToByte(v2);
            }
        }
    } else {
        ComponentReader grey(*channels[0], w, h);
        for (uint32_t y = 0; y < h; ++y) {
            uint8_t* row = rgb.data() + size_t(h - 1 - y) * w * 3;
            for (uint32_t x = 0; x < w; ++x) {
                const uint8_t v = ToByte(grey.At(x, y));
                row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = v;
            }
        }
    }
    out->Adopt(static_cast<int>(w), static_cast<int>(h), std::move(rgb),
               colour ? ColourKind::kColour : ColourKind::kGrey, hadAlpha, false);
    return true;
}

}  // namespace jpeg2000
}  // namespace imaging
