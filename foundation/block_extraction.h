// Copies of rectangular blocks out of planar images (plane p of a width x height image starts at
// p * width * height).
//
// The channel selector reads 0 as planes 0, 1 and 2, and 1, 2, 3 as that one plane (number - 1);
// the blocks of the selected planes go into dst one after another, each blockHeight rows of
// blockWidth values. Results: 0; -1 null source; -2 null destination; -3 when the request does
// not fit the image: a size below 1, a selected plane at or beyond channels, an unknown selector,
// or (ExtractBlock, CopySubBlock) a block that is not inside the image.
#pragma once

// No border treatment: the block must lie inside the image.
int ExtractBlock(const double* src, int width, int height, int channels, int x0, int y0, int blockWidth,
                 int blockHeight, int channel, double* dst);
// Rows and columns outside the image read the nearest edge (rows clamped first).
int ExtractBlockClamped(const double* src, int width, int height, int channels, int x0, int y0, int blockWidth,
                        int blockHeight, int channel, double* dst);
// Rows and columns outside the image wrap around periodically.
int ExtractBlockWrapped(const double* src, int width, int height, int channels, int x0, int y0, int blockWidth,
                        int blockHeight, int channel, double* dst);
// rows rows of blockWidth values from (x0, y0) of one plane into a packed dst.
int CopySubBlock(const double* src, int srcWidth, int height, double* dst, int x0, int blockWidth, int y0, int rows);
