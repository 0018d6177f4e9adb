// Streams a 24-bit BMP file row by row, top row first, without holding the picture in memory.
//
// OpenBmpStream writes the 54-byte header: "BM", file size stride * height + 54, data offset
// 54, a 40-byte information header with the width, the negated height (rows run top down),
// 1 plane, 24 bits, no compression, data size stride * height and 2925 pixels per metre both
// ways. The stride is width * 3 rounded up to a multiple of 4. Each WriteBmpStreamRow takes
// width pixels as R, G, B, swaps R and B in the caller's array (which is left B, G, R),
// writes them and pads the row with zero bytes to the stride.
//
// The bytes go to a temporary file beside the target; CloseBmpStream renames it into place
// only when every write worked and exactly the announced number of rows was written, so a
// failed or short picture never appears under the target name. Failures print one line on
// standard error: "Failed to open: <path>" when the file cannot be created, others naming the
// path. After the first failure of a writer its later rows return -1 without another line.
//
// The writer is owned by the caller from OpenBmpStream until CloseBmpStream, which always
// frees it.
#pragma once

struct BmpStreamWriter;

// A new writer with the header written, or null (after a message) when the file cannot be
// created, a size is negative or the picture is too large for the format's 32-bit sizes.
// A width or height of 0 is allowed.
BmpStreamWriter* OpenBmpStream(const char* path, int width, int height);

// Writes the next row. rgbRow holds width R, G, B pixels and may be null only for width 0.
// Returns 0, or -1 when the writer or row is missing, the announced rows are all written
// already, or the write fails.
int WriteBmpStreamRow(unsigned char* rgbRow, BmpStreamWriter* writer);

// Finishes the file under its name and frees the writer. Returns 0, or -1 (leaving no file
// behind, and any earlier file of that name as it was) when a write failed, the number of rows
// written differs from the announced height, or the file cannot be put in place.
int CloseBmpStream(BmpStreamWriter* writer);
