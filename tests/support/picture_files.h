// Picture files of the accepted formats that the imaging kit does not write for us, made byte by
// byte for tests and fuzz seeds: a one-image icon, a Windows metafile, and JPEG-2000 files
// (written through OpenJPEG). rgb holds width x height pixels, R, G, B each, top row first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A one-image icon: a 24-bit bitmap (rows bottom-up) and an all-opaque mask; width and height
// 1..255.
std::vector<uint8_t> MakeIconFile(int width, int height, const std::vector<uint8_t>& rgb);

// A placeable metafile of 100 x 100 units at 1440 units per inch filled with one red rectangle.
std::vector<uint8_t> MakeMetafileFile();

// Writes a lossless JPEG-2000 file of the picture: a JP2 container or a raw codestream, three
// components or (grey) the first one. False when OpenJPEG fails.
bool WriteJpeg2000File(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb, bool container,
                       bool grey);
