/*
 * Turns encoded image bytes into a bottom-up RGB buffer and back, leaving the actual coding to the
 * GraphicsMagick and JPEG-2000 modules. Loading from a path reads the whole file and then follows
 * the in-memory route, which tries candidate formats in turn and hands the picture itself to a
 * decoder to fill. Saving encodes to memory first and writes afterwards. Pixel access relies on
 * the buffer holding exactly width x height x 3 bytes, so the dimensions and the buffer have to
 * change together.
 */
#include "platform/imaging/picture.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "platform/console/output_file.h"
#include "platform/imaging/jpeg2000_decoder.h"
#include "platform/imaging/magick_codec.h"
#include "platform/imaging/picture_format.h"

namespace imaging {

namespace {

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) return false;
    const int64_t size = console::FileSizeOf(file.get());
    // The limit is tested before the resize, so an oversized file costs no allocation.
    if (size <= 0 || size > kMaxFileBytes) return false;
    bytes->resize(static_cast<size_t>(size));
    return std::fread(bytes->data(), 1, bytes->size(), file.get()) == bytes->size();
}

}  // namespace

void EnsureKitInitialised() { magick::EnsureInitialised(); }

bool Picture::Load(const std::string& path, int formatCode) {
    Reset();
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, &bytes)) return false;
    return LoadFromMemory(bytes.data(), bytes.size(), formatCode, path);
}

bool Picture::LoadFromMemory(const void* data, size_t size, int formatCode, const std::string& nameHint) {
    Reset();
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (!bytes || size == 0) return false;

    // The format the code names first, then the content's signature, then the name's ending
    // (for formats without a signature); nothing outside the accepted formats is ever tried.
    const PictureFormat candidates[3] = {FormatFromCode(formatCode), FormatFromSignature(bytes, size),
                                         FormatFromFileName(nameHint)};
    for (int i = 0; i < 3; ++i) {
        const PictureFormat format = candidates[i];
        if (format == PictureFormat::kNone) continue;
        // Searches only the entries before this one. With code 4, PNG content and a name ending in
        // .png, all three candidates are kPng, and a failed first attempt is not repeated twice.
        if (std::find(candidates, candidates + i, format) != candidates + i) continue;  // tried already
        const bool decoded = format == PictureFormat::kJpeg2000 ? jpeg2000::Decode(bytes, size, this)
                                                                : magick::Decode(bytes, size, format, this);
        if (decoded) return true;
        // Whatever a failed decoder left behind is dropped, so the next candidate starts from an
        // empty picture and a final failure leaves one.
        Reset();
    }
    return false;
}

bool Picture::Create24(int width, int height) {
    Reset();
    // The product is formed in 64 bits: 65536 x 65536 would overflow an int before it could be
    // compared.
    if (width < 1 || height < 1 || int64_t(width) * height > kMaxPixels) return false;
    width_ = width;
    height_ = height;
    kind_ = ColourKind::kColour;
    rgb_.assign(size_t(width) * size_t(height) * 3, 0);
    return true;
}

void Picture::Clear() { std::fill(rgb_.begin(), rgb_.end(), uint8_t(0)); }

void Picture::Reset() {
    width_ = height_ = 0;
    kind_ = ColourKind::kNone;
    hadAlpha_ = hadPalette_ = false;
    rgb_.clear();
    // clear() alone keeps the capacity; this asks for the pixel memory to be given back.
    rgb_.shrink_to_fit();
}

bool Picture::Encode(int formatCode, int jpegQuality, std::vector<uint8_t>* bytes) const {
    return magick::Encode(*this, formatCode, jpegQuality, bytes);
}

double Picture::SaveWorkingBytes(int width, int height) { return magick::EncodeWorkingBytes(width, height); }

bool Picture::Save(const std::string& path, int formatCode, int jpegQuality) const {
    std::vector<uint8_t> bytes;
    // Encoding finishes before the output is opened, so a failed encoding never touches the path.
    if (!Encode(formatCode, jpegQuality, &bytes)) return false;
    console::OutputFile out(path);
    if (!out.ok()) return false;
    if (!out.Write(bytes.data(), 1, bytes.size())) return false;
    return out.Commit();
}

Colour Picture::GetPixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return Colour{};
    // Rows have no padding: in a picture 10 pixels wide, pixel (2, 1) starts at byte (1 * 10 + 2)
    // * 3 = 36. Widening y first keeps the multiplication out of int range trouble.
    const uint8_t* p = rgb_.data() + (size_t(y) * width_ + x) * 3;
    return Colour{p[0], p[1], p[2]};
}

void Picture::SetPixel(int x, int y, Colour colour) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    uint8_t* p = rgb_.data() + (size_t(y) * width_ + x) * 3;
    p[0] = colour.red;
    p[1] = colour.green;
    p[2] = colour.blue;
}

// Takes over the buffer without checking its length. The caller must supply width x height x 3
// bytes, because GetPixel, SetPixel and Resample index by the dimensions alone.
void Picture::Adopt(int width, int height, std::vector<uint8_t>&& rgbBottomUp, ColourKind kind, bool hadAlpha,
                    bool hadPalette) {
    width_ = width;
    height_ = height;
    rgb_ = std::move(rgbBottomUp);
    kind_ = kind;
    hadAlpha_ = hadAlpha;
    hadPalette_ = hadPalette;
}

}  // namespace imaging
