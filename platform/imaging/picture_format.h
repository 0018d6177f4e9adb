// The picture formats the loads accept, and how a file is matched to one of them before any
// decoder sees it: BMP, JPEG, ICO, GIF, PNG, TGA, PCX, WBMP, WMF and JPEG-2000, nothing else.
//
// FormatFromSignature recognises a format by the file's first bytes (BMP "BM", JPEG FF D8 FF,
// GIF "GIF8", PNG, ICO and CUR directories, PCX, placeable and plain WMF, JP2 and J2K); TGA and
// WBMP have no signature and are recognised only by the name's ending (FormatFromFileName:
// case-insensitive, e.g. ".tga", ".wbmp", ".jpg", ".jpeg"). FormatFromCode maps the format
// codes BMP, JPEG and PNG. Every function answers kNone for anything else.
//
// PictureSizeFits bounds what a file may cost: width x height at most kMaxPixels, and beyond
// kAnyFilePixels at most kMaxPixelsPerFileByte per byte of the file (more than the densest
// coding of any accepted format gives a real picture: a 1-bit PNG at deflate's best ratio), so
// a small file never makes a decoder allocate for a huge picture. Checked arithmetic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace imaging {

enum class PictureFormat { kNone, kBmp, kJpeg, kIcon, kGif, kPng, kTga, kPcx, kWbmp, kWmf, kJpeg2000 };

PictureFormat FormatFromSignature(const uint8_t* data, size_t size);
PictureFormat FormatFromFileName(const std::string& name);
PictureFormat FormatFromCode(int formatCode);

constexpr uint64_t kAnyFilePixels = uint64_t(1) << 22;
constexpr uint64_t kMaxPixelsPerFileByte = 8800;

bool PictureSizeFits(uint64_t width, uint64_t height, uint64_t fileBytes);

}  // namespace imaging
