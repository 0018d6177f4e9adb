#include "platform/imaging/magick_codec.h"

#include <Magick++.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/console/elapsed_timer.h"
#include "platform/imaging/metafile_check.h"
#include "platform/imaging/png_header.h"

namespace imaging {
namespace magick {

namespace {

// The coders left registered: the decoders of the accepted formats (with ICODIB, which reads the
// bitmaps inside an icon), the PNG, BMP and JPEG encoders, and the in-memory image registry
// through which the metafile coder draws its embedded bitmaps.
const char* const kKeptCoders[] = {"BMP",   "BMP3",  "JPEG", "ICO", "ICODIB", "GIF", "PNG",
                                   "PNG24", "PNG32", "TGA",  "PCX", "WBMP",   "WMF", "MPRI"};

const char* CoderFor(PictureFormat format) {
    switch (format) {
        case PictureFormat::kBmp:
            return "BMP";
        case PictureFormat::kJpeg:
            return "JPEG";
        case PictureFormat::kIcon:
            return "ICO";
        case PictureFormat::kGif:
            return "GIF";
        case PictureFormat::kPng:
            return "PNG";
        case PictureFormat::kTga:
            return "TGA";
        case PictureFormat::kPcx:
            return "PCX";
        case PictureFormat::kWbmp:
            return "WBMP";
        case PictureFormat::kWmf:
            return "WMF";
        default:
            return nullptr;
    }
}

void UnregisterOtherCoders() {
    MagickLib::ExceptionInfo exception;
    MagickLib::GetExceptionInfo(&exception);
    MagickLib::MagickInfo** coders = MagickLib::GetMagickInfoArray(&exception);
    MagickLib::DestroyExceptionInfo(&exception);
    if (!coders) return;
    std::vector<std::string> others;
    for (size_t i = 0; coders[i]; ++i) {
        const char* name = coders[i]->name;
        if (!name) continue;
        bool kept = false;
        for (const char* k : kKeptCoders) kept = kept || std::strcmp(name, k) == 0;
        if (!kept) others.push_back(name);
    }
    MagickLib::MagickFree(coders);
    for (const std::string& name : others) MagickLib::UnregisterMagickInfo(name.c_str());
}

// Nothing is read from a file, run or fetched on a decoder's behalf: every picture is decoded
// from memory. Writing files stays allowed for code that saves through the kit itself.
MagickPassFail RefuseAccess(const MagickLib::ConfirmAccessMode mode, const char*, MagickLib::ExceptionInfo*) {
    return mode == MagickLib::FileWriteConfirmAccessMode ? MagickPass : MagickFail;
}

// The deadline of the decode running on this thread (0: none), and whether it passed.
thread_local double decodeDeadline = 0.0;
thread_local bool decodeTimedOut = false;

MagickPassFail WatchDeadline(const char*, const MagickLib::magick_int64_t, const MagickLib::magick_uint64_t,
                             MagickLib::ExceptionInfo*) {
    if (decodeDeadline > 0.0 && console::MonotonicSeconds() > decodeDeadline) {
        decodeTimedOut = true;
        return MagickFail;
    }
    return MagickPass;
}

// Sets the deadline for the decode in scope.
class DecodeClock {
public:
    DecodeClock() {
        decodeDeadline = console::MonotonicSeconds() + kMaxDecodeSeconds;
        decodeTimedOut = false;
    }
    ~DecodeClock() { decodeDeadline = 0.0; }
};

bool IsGreyColormap(const MagickLib::Image* image) {
    if (image->storage_class != MagickLib::PseudoClass || !image->colormap || image->colors == 0) return false;
    for (unsigned long i = 0; i < image->colors; ++i) {
        const MagickLib::PixelPacket& c = image->colormap[i];
        if (c.red != c.green || c.green != c.blue) return false;
    }
    return true;
}

// Points standard output and standard error at /dev/null while it lives. The metafile library
// prints on records it does not like, to either stream, and the programs' messages must stay
// their own. Both streams are flushed at either end, so nothing written before or after moves.
class SilencedStandardStreams {
public:
    SilencedStandardStreams() {
        std::fflush(stdout);
        std::fflush(stderr);
        const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (nowhere < 0) return;
        savedOutput_ = dup(STDOUT_FILENO);
        savedError_ = dup(STDERR_FILENO);
        if (savedOutput_ >= 0) dup2(nowhere, STDOUT_FILENO);
        if (savedError_ >= 0) dup2(nowhere, STDERR_FILENO);
        close(nowhere);
    }
    ~SilencedStandardStreams() {
        std::fflush(stdout);
        std::fflush(stderr);
        if (savedOutput_ >= 0) {
            dup2(savedOutput_, STDOUT_FILENO);
            close(savedOutput_);
        }
        if (savedError_ >= 0) {
            dup2(savedError_, STDERR_FILENO);
            close(savedError_);
        }
    }
    SilencedStandardStreams(const SilencedStandardStreams&) = delete;
    SilencedStandardStreams& operator=(const SilencedStandardStreams&) = delete;

private:
    int savedOutput_ = -1;
    int savedError_ = -1;
};

// Reads (or, with ping, only measures) the first frame of data with exactly this coder; the
// affirmed coder keeps GraphicsMagick from letting a signature it knows choose another one.
// Null on failure, on a corrupt-image warning (damaged data, e.g. a truncated JPEG scan filled
// in with grey) and when the deadline passed; other warnings leave a sound picture.
MagickLib::Image* ReadWithCoder(const uint8_t* data, size_t size, const char* coder, bool ping) {
    std::unique_ptr<MagickLib::ImageInfo, void (*)(MagickLib::ImageInfo*)> info(MagickLib::CloneImageInfo(nullptr),
                                                                                MagickLib::DestroyImageInfo);
    if (!info) return nullptr;
    std::snprintf(info->filename, sizeof info->filename, "%s:", coder);
    std::snprintf(info->magick, sizeof info->magick, "%s", coder);
    info->affirm = MagickTrue;
    info->subimage = 0;
    info->subrange = 1;
    MagickLib::ExceptionInfo exception;
    MagickLib::GetExceptionInfo(&exception);
    std::unique_ptr<SilencedStandardStreams> silence;
    if (std::strcmp(coder, "WMF") == 0) silence = std::make_unique<SilencedStandardStreams>();
    MagickLib::Image* image = ping ? MagickLib::PingBlob(info.get(), data, size, &exception)
                                   : MagickLib::BlobToImage(info.get(), data, size, &exception);
    const bool failed = exception.severity >= MagickLib::ErrorException ||
                        exception.severity == MagickLib::CorruptImageWarning || decodeTimedOut;
    silence.reset();
    MagickLib::DestroyExceptionInfo(&exception);
    if (image && image->next) {  // only the first frame is kept
        MagickLib::Image* rest = image->next;
        image->next = nullptr;
        rest->previous = nullptr;
        MagickLib::DestroyImageList(rest);
    }
    if (image && failed) {
        MagickLib::DestroyImageList(image);
        image = nullptr;
    }
    return image;
}

// What the pixel cache counts per pixel against the memory limit.
constexpr int64_t kCacheBytesPerPixel = sizeof(MagickLib::PixelPacket) + sizeof(MagickLib::IndexPacket);

}  // namespace

void EnsureInitialised() {
    static std::once_flag once;
    std::call_once(once, [] {
        Magick::InitializeMagick(nullptr);
        UnregisterOtherCoders();
        MagickLib::MagickSetConfirmAccessHandler(RefuseAccess);
        MagickLib::SetMonitorHandler(WatchDeadline);
        using Limit = MagickLib::magick_int64_t;
        MagickLib::SetMagickResourceLimit(MagickLib::PixelsResource, static_cast<Limit>(kMaxPixels));
        MagickLib::SetMagickResourceLimit(MagickLib::WidthResource, static_cast<Limit>(kMaxPixels));
        MagickLib::SetMagickResourceLimit(MagickLib::HeightResource, static_cast<Limit>(kMaxPixels));
        // The pixel cache of the largest picture (a pixel and its colour index, as the cache counts
        // them) and room for a decoder's rows.
        MagickLib::SetMagickResourceLimit(MagickLib::MemoryResource,
                                          static_cast<Limit>(kMaxPixels * kCacheBytesPerPixel + (1 << 28)));
        MagickLib::SetMagickResourceLimit(MagickLib::MapResource, 0);
        MagickLib::SetMagickResourceLimit(MagickLib::DiskResource, 0);
        MagickLib::SetMagickResourceLimit(MagickLib::ReadResource, static_cast<Limit>(kMaxFileBytes));
    });
}

bool Decode(const uint8_t* data, size_t size, PictureFormat format, Picture* out) {
    const char* coder = CoderFor(format);
    if (!data || size == 0 || !out || !coder) return false;
    if (CheckPngHeader(data, size, size) == PngHeaderCheck::kImplausible) return false;
    if (format == PictureFormat::kWmf && !MetafileRecordsIntact(data, size)) return false;
    EnsureInitialised();
    try {
        DecodeClock clock;
        // Learn the size from the header before any pixel is decoded.
        MagickLib::Image* probe = ReadWithCoder(data, size, coder, true);
        if (!probe) return false;
        const bool fits = PictureSizeFits(probe->columns, probe->rows, size);
        MagickLib::DestroyImageList(probe);
        if (!fits) return false;

        MagickLib::Image* decoded = ReadWithCoder(data, size, coder, false);
        if (!decoded) return false;
        Magick::Image image(decoded);  // owns the decoded picture from here on
        if (!PictureSizeFits(image.columns(), image.rows(), size)) return false;
        const int64_t width = image.columns(), height = image.rows();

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

double EncodeWorkingBytes(int width, int height) {
    constexpr double kTopDownBytes = 3, kEncodedBytes = 3;
    return (kTopDownBytes + kCacheBytesPerPixel + 2 * kEncodedBytes) * static_cast<double>(width) * height + (1 << 20);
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
