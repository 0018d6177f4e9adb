/*
 * Names a picture's format from three independent kinds of evidence, its leading bytes, its name's
 * ending or a numeric code, and separately judges whether its claimed dimensions are acceptable.
 * The three lookups share no state and answer kNone when they have no opinion, which lets a caller
 * move on to the next one. A match is only a guess about which decoder to use, since the rest of
 * the content is not examined. The size test needs dimensions already read from the file's header.
 */
#include "platform/imaging/picture_format.h"

#include <cctype>
#include <cstring>

#include "platform/imaging/picture.h"

namespace imaging {

namespace {

bool StartsWith(const uint8_t* data, size_t size, const void* prefix, size_t length) {
    // The length is compared first, so memcmp never reads past a short buffer.
    return size >= length && std::memcmp(data, prefix, length) == 0;
}

}  // namespace

PictureFormat FormatFromSignature(const uint8_t* data, size_t size) {
    if (!data) return PictureFormat::kNone;
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    static const uint8_t kJpeg[3] = {0xff, 0xd8, 0xff};
    static const uint8_t kJp2[12] = {0, 0, 0, 0x0c, 'j', 'P', ' ', ' ', '\r', '\n', 0x87, '\n'};
    static const uint8_t kCodestream[4] = {0xff, 0x4f, 0xff, 0x51};
    static const uint8_t kPlaceableWmf[4] = {0xd7, 0xcd, 0xc6, 0x9a};
    static const uint8_t kIcon[4] = {0, 0, 1, 0};
    static const uint8_t kCursor[4] = {0, 0, 2, 0};
    // No two of the tests below can accept the same data, because their leading bytes differ, so
    // their order does not affect the answer. A looser test added later would have to keep that
    // property or go last.
    if (StartsWith(data, size, kPng, sizeof kPng)) return PictureFormat::kPng;
    if (StartsWith(data, size, kJpeg, sizeof kJpeg)) return PictureFormat::kJpeg;
    if (StartsWith(data, size, "GIF8", 4)) return PictureFormat::kGif;
    if (StartsWith(data, size, kJp2, sizeof kJp2) || StartsWith(data, size, kCodestream, sizeof kCodestream))
        return PictureFormat::kJpeg2000;
    // Two letters can easily begin unrelated data, so a minimum length is required as well.
    if (StartsWith(data, size, "BM", 2) && size >= 26) return PictureFormat::kBmp;
    if (StartsWith(data, size, kPlaceableWmf, sizeof kPlaceableWmf)) return PictureFormat::kWmf;
    // A plain metafile header: type 1 (memory) or 2 (disk), 9 header words, version 0x0100 or 0x0300.
    if (size >= 18 && (data[0] == 1 || data[0] == 2) && data[1] == 0 && data[2] == 9 && data[3] == 0 && data[4] == 0 &&
        (data[5] == 1 || data[5] == 3))
        return PictureFormat::kWmf;
    // An icon or cursor directory with at least one entry.
    if ((StartsWith(data, size, kIcon, 4) || StartsWith(data, size, kCursor, 4)) && size >= 22 &&
        (data[4] | data[5]) != 0)
        return PictureFormat::kIcon;
    // PCX: manufacturer 10, version 0 to 5, run-length encoding 0 or 1.
    if (size >= 128 && data[0] == 0x0a && data[1] <= 5 && data[2] <= 1) return PictureFormat::kPcx;
    return PictureFormat::kNone;
}

PictureFormat FormatFromFileName(const std::string& name) {
    const size_t dot = name.find_last_of('.');
    const size_t slash = name.find_last_of('/');
    // A dot before the last slash belongs to a directory: in "dir.v2/picture" the dot is at 3 and
    // the slash at 6, so the name has no ending.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return PictureFormat::kNone;
    std::string ending = name.substr(dot + 1);
    // tolower is undefined for negative values other than EOF, which a plain char above 127 may
    // be, hence the cast to unsigned char.
    for (char& c : ending) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static const struct {
        const char* ending;
        PictureFormat format;
    } kEndings[] = {
        {"bmp", PictureFormat::kBmp},      {"dib", PictureFormat::kBmp},      {"jpg", PictureFormat::kJpeg},
        {"jpeg", PictureFormat::kJpeg},    {"jpe", PictureFormat::kJpeg},     {"jfif", PictureFormat::kJpeg},
        {"ico", PictureFormat::kIcon},     {"cur", PictureFormat::kIcon},     {"gif", PictureFormat::kGif},
        {"png", PictureFormat::kPng},      {"tga", PictureFormat::kTga},      {"pcx", PictureFormat::kPcx},
        {"wbmp", PictureFormat::kWbmp},    {"wmf", PictureFormat::kWmf},      {"jp2", PictureFormat::kJpeg2000},
        {"j2k", PictureFormat::kJpeg2000}, {"j2c", PictureFormat::kJpeg2000}, {"jpc", PictureFormat::kJpeg2000},
    };
    for (const auto& e : kEndings)
        if (ending == e.ending) return e.format;
    return PictureFormat::kNone;
}

PictureFormat FormatFromCode(int formatCode) {
    switch (formatCode) {
        case kFormatBmp:
            return PictureFormat::kBmp;
        case kFormatJpeg:
            return PictureFormat::kJpeg;
        case kFormatPng:
            return PictureFormat::kPng;
        default:
            return PictureFormat::kNone;
    }
}

bool PictureSizeFits(uint64_t width, uint64_t height, uint64_t fileBytes) {
    if (width == 0 || height == 0) return false;
    // Dividing avoids a product that could wrap in 64 bits. The rounded-down quotient is still
    // exact as a limit: for height 3 it is 89478485, and one column more would give 268435458
    // pixels, just over 2^28.
    if (width > uint64_t(kMaxPixels) / height) return false;
    const uint64_t pixels = width * height;
    if (pixels <= kAnyFilePixels) return true;
    // Rounds the required bytes up: 5,000,000 pixels need (5,000,000 + 8799) / 8800 = 569 bytes,
    // where plain division would accept 568.
    return fileBytes >= (pixels + kMaxPixelsPerFileByte - 1) / kMaxPixelsPerFileByte;
}

}  // namespace imaging
