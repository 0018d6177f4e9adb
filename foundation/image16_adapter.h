// The 16-bit image adapter: sample buffers between image files and the planar 16-bit path.
//
// Contract:
// - A 16-bit sample buffer holds width x height x channels unsigned ints from malloc, laid out
//   like a planar image (planes one after another, row 0 the BOTTOM row), each one sample value
//   0..65535. PNG files are read at their own precision (libpng through the imaging layer, with
//   silent handlers): a 16-bit sample s arrives as s, an 8-bit sample v as v x 256. Other formats
//   are decoded by the imaging layer, samples v x 256. Grey pictures give one channel, colour
//   ones three; alpha channels are dropped. PNG files are saved through CImg.
// - Loads return null on any failure (missing, empty, truncated or corrupt file, a PNG header
//   promising more data than the file can hold) and print nothing; CImg exceptions never leave
//   the adapter.
// - Saves write through a temporary file renamed into place and return 0, or -1 for bad
//   arguments or an extension other than ".png"/".jpg" (nothing written), -2 when writing fails.
// - Names longer than 255 characters are refused with a one-line message.
#pragma once

// New 16-bit sample buffer of the picture at path, or null; outputs set only on success.
unsigned* LoadImage16(const char* path, int* width, int* height, int* channels);

// Saves samples (each clamped to 65535) by extension: ".png" a PNG of the samples, 16 bits per
// sample, or 8 bits of s / 256 when every sample has a low byte of 0 (1 channel grey, 2 grey with
// alpha, 3 RGB, 4 or more RGBA of the first four); ".jpg" a JPEG of s / 256 with the given
// quality. Any other extension saves nothing.
int SaveImage16ByExtension(const char* path, const unsigned* samples, int width, int height, int channels,
                           const char* extension, int quality);

// New interleaved 8-bit buffer (new[]; width x height x channels bytes, row 0 the bottom row) of
// the picture at path, channels 1 (grey) or 3 (RGB), or null.
unsigned char* LoadRgb8Image(const char* path, int* width, int* height, int* channels);

// Saves an interleaved 8-bit RGB buffer (row 0 the bottom row): ".jpg" as JPEG with the given
// quality, ".png" as PNG; any other extension saves nothing.
int SaveRgb8ImageByExtension(const char* path, const unsigned char* rgb, int width, int height, const char* extension,
                             int quality);
