#include "platform/imaging/magick_codec.h"

#include "platform/imaging/png_header.h"

#include <Magick++.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <mutex>

namespace imaging {
namespace magick {

namespace {

bool IsGreyColormap(const MagickLib::Image* image) {
    if (image->storage_class != MagickLib::PseudoClass || !image->colormap || image->colors == 0) return false;
    for (unsigned long i = 0; i < image->colors; ++i) {
        const MagickLib::PixelPacket& c = image->colormap[i];
        if (c.red != c.green || c.green != c.blue) return false;
    }
    return true;
}

void PrepareForRead(Magick::Image& image, const char* formatName) {
    image.subImage(0);
    image.subRange(1);
    if (formatName) image.magick(formatName);
}

}  // namespace

void EnsureInitialised() {
    static std::once_flag once;
    std::call_once(once, [] {
        Magick::InitializeMagick(nullptr);
        MagickLib::SetMagickResourceLimit(MagickLib::PixelsResource,
                                          static_cast<MagickLib::magick_int64_t>(kMaxPixels));
        MagickLib::SetMagickResourceLimit(MagickLib::WidthResource, static_cast<MagickLib::magick_int64_t>(kMaxPixels));
        MagickLib::SetMagickResourceLimit(MagickLib::HeightResource,
                                          static_cast<MagickLib::magick_int64_t>(kMaxPixels));
    });
}

bool Decode(const uint8_t* data, size_t size, const char* formatName, Picture* out) {
    if (!data || size == 0 || !out) return false;
    if (CheckPngHeader(data, size, size) == PngHeaderCheck::kImplausible) return false;
    EnsureInitialised();
    try {
        Magick::Blob blob(data, size);

        // Learn the size from the header before any pixel is decoded.
        Magick::Image probe;
        PrepareForRead(probe, formatName);
        try {
            probe.ping(blob);
        } catch (const Magick::WarningCorruptImage&) {
            return false;
        } catch (const Magick::Warning&) {
            // A warning about a readable header is no failure.
        }
        const int64_t pingWidth = probe.columns(), pingHeight = probe.rows();
        if (pingWidth <= 0 || pingHeight <= 0 || pingWidth * pingHeight > kMaxPixels) return false;

        Magick::Image image;
        PrepareForRead(image, formatName);
        try {
            image.read(blob);
        } catch (const Magick::WarningCorruptImage&) {
            return false;  // damaged data, e.g. a truncated JPEG scan filled in with grey
        } catch (const Magick::Warning&) {
            // Other warnings leave a sound picture in place.
        }
        const int64_t width = image.columns(), height = image.rows();
        if (width <= 0 || height <= 0 || width * height > kMaxPixels) return false;

        const MagickLib::Image* raw = image.constImage();
        const bool grey = raw->is_grayscale || IsGreyColormap(raw);
        const bool alpha = raw->matte != 0;
        const bool palette = raw->storage_class == MagickLib::PseudoClass;
        if (!grey && image.colorSpace() != Magick::RGBColorspace) image.colorSpace(Magick::RGBColorspace);

        std::vector<uint8_t> topDown(static_cast<size_t>(width * height * 3));
        image.write(0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), "RGB", Magick::CharPixel,
                    topDown.data());

        const size_t rowBytes = static_cast<size_t>(width) * 3;
        std::vector<uint8_t> bottomUp(topDown.size());
        for (int64_t y = 0; y < height; ++y)
            std::copy_n(topDown.data() + static_cast<size_t>(height - 1 - y) * rowBytes, rowBytes,
                        bottomUp.data() + static_cast<size_t>(y) * rowBytes);
        out->Adopt(static_cast<int>(width), static_cast<int>(height), std::move(bottomUp),
                   grey ? ColourKind::kGrey : ColourKind::kColour, alpha, palette);
        return true;
    } catch (const Magick::Exception&) {
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

std::string ReaderForExtension(const std::string& name) {
    const size_t dot = name.find_last_of('.');
    const size_t slash = name.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = name.substr(dot + 1);
    if (ext.empty() || ext.size() > 8) return {};
    for (char& c : ext) {
        if (!std::isalnum(static_cast<unsigned char>(c))) return {};
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    EnsureInitialised();
    try {
        Magick::CoderInfo info(ext);
        if (info.isReadable()) return info.name();
    } catch (const Magick::Exception&) {
    } catch (const std::exception&) {
    }
    return {};
}

bool Encode(const Picture& picture, int formatCode, int jpegQuality, std::vector<uint8_t>* bytes) {
    if (!picture.IsValid() || !bytes) return false;
    const char* coder = nullptr;
    switch (formatCode) {
        case kFormatBmp:
            coder = "BMP3";
            break;  // plain 24-bit Windows bitmap
        case kFormatJpeg:
            coder = "JPEG";
            break;
        case kFormatPng:
            coder = "PNG24";
            break;  // 8-bit RGB, never a palette
        default:
            return false;
    }
    EnsureInitialised();
    try {
        const int width = picture.Width(), height = picture.Height();
        const size_t rowBytes = static_cast<size_t>(width) * 3;
        std::vector<uint8_t> topDown(rowBytes * static_cast<size_t>(height));
        for (int y = 0; y < height; ++y)
            std::copy_n(picture.Data() + static_cast<size_t>(y) * rowBytes, rowBytes,
                        topDown.data() + static_cast<size_t>(height - 1 - y) * rowBytes);
        Magick::Image image(static_cast<unsigned>(width), static_cast<unsigned>(height), "RGB", Magick::CharPixel,
                            topDown.data());
        image.quiet(true);
        image.type(Magick::TrueColorType);  // keep 24 bits even for grey or few-colour pictures
        image.depth(8);
        image.magick(coder);
        if (formatCode == kFormatJpeg) image.quality(static_cast<unsigned>(std::clamp(jpegQuality, 1, 100)));
        Magick::Blob blob;
        image.write(&blob);
        if (blob.length() == 0) return false;
        const uint8_t* begin = static_cast<const uint8_t*>(blob.data());
        bytes->assign(begin, begin + blob.length());
        return true;
    } catch (const Magick::Exception&) {
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace magick
}  // namespace imaging
