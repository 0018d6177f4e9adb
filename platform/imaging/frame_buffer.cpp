/*
 * Copies pixels row by row between a picture's tightly packed 24-bit rows and a caller's padded
 * buffer. Both directions take their row step from FrameBufferStride, and a byte count of 0 marks
 * a size that is refused.
 */
#include "platform/imaging/frame_buffer.h"

#include <cstring>

namespace imaging {

std::size_t FrameBufferStride(int width) {
    if (width < 1) return 0;
    // Adding 3 before the division rounds up: width 5 has 15 bytes, and 18 / 4 * 4 gives 16; width
    // 4 stays at 12.
    return (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
}

std::size_t FrameBufferBytes(int width, int height) {
    if (width < 1 || height < 1 || int64_t(width) * height > kMaxPixels) return 0;
    return FrameBufferStride(width) * static_cast<std::size_t>(height);
}

bool PictureFromFrameBuffer(const uint8_t* frame, int width, int height, Picture* picture) {
    if (!picture) return false;
    // Reset precedes the other checks, so a refused frame leaves no earlier picture behind.
    picture->Reset();
    if (!frame || FrameBufferBytes(width, height) == 0 || !picture->Create24(width, height)) return false;
    const std::size_t stride = FrameBufferStride(width);
    const std::size_t row = static_cast<std::size_t>(width) * 3;
    for (int y = 0; y < height; ++y) std::memcpy(picture->Data() + y * row, frame + y * stride, row);
    return true;
}

bool PictureToFrameBuffer(const Picture& picture, uint8_t* frame) {
    if (!frame || !picture.IsValid()) return false;
    const int width = picture.Width();
    const std::size_t stride = FrameBufferStride(width);
    const std::size_t row = static_cast<std::size_t>(width) * 3;
    for (int y = 0; y < picture.Height(); ++y) {
        std::memcpy(frame + y * stride, picture.Data() + y * row, row);
        std::memset(frame + y * stride + row, 0, stride - row);
    }
    return true;
}

}  // namespace imaging
