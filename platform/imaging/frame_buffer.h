// Raw 24-bit frame buffers, as video callers hold their frames: width x height pixels of three
// bytes R, G, B; rows from the picture's row 0 (the bottom row) up, each row padded to a multiple
// of 4 bytes (padding bytes written as 0). The caller owns the buffers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/imaging/picture.h"

namespace imaging {

// Bytes per row: 3 x width rounded up to a multiple of 4; 0 for a width below 1.
std::size_t FrameBufferStride(int width);

// Bytes of a whole frame; 0 for a size below 1 or above kMaxPixels.
std::size_t FrameBufferBytes(int width, int height);

// Makes picture a 24-bit picture of width x height holding the frame's pixels. False (picture
// empty) for a null frame or a size FrameBufferBytes refuses.
bool PictureFromFrameBuffer(const uint8_t* frame, int width, int height, Picture* picture);

// Writes the picture's pixels into frame, which holds FrameBufferBytes(width, height) bytes of
// the picture's size. False (nothing written) for a null frame or an empty picture.
bool PictureToFrameBuffer(const Picture& picture, uint8_t* frame);

}  // namespace imaging
