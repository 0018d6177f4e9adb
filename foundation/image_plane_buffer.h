// Copies a picture of the imaging layer into planes of doubles (byte / 255).
//
// Contract: LoadFromImage replaces the planes: one plane (the red byte) for a grey picture,
// three (red, green, blue) for a colour one, each width x height values, row y being the
// picture's row y (bottom row first). An empty or missing picture leaves no planes, channel
// count 0, and gives false. The buffer owns its planes and frees them when reloaded or
// destroyed; it keeps a pointer to the last picture loaded but does not own it.
#pragma once

#include <cstdint>

namespace imaging {
class Picture;
}

class CImagePlaneBuffer {
public:
    CImagePlaneBuffer() = default;
    ~CImagePlaneBuffer();
    CImagePlaneBuffer(const CImagePlaneBuffer&) = delete;
    CImagePlaneBuffer& operator=(const CImagePlaneBuffer&) = delete;

    int GetWidth() const { return width; }
    void SetWidth(int value) { width = value; }
    int GetHeight() const { return height; }
    void SetHeight(int value) { height = value; }

    bool LoadFromImage(const imaging::Picture* picture);

    int width = 0;
    int height = 0;
    double* data = nullptr;  // channelCount planes of width x height values, from malloc
    const imaging::Picture* image = nullptr;
    uint8_t channelCount = 0;  // 0 none, 1 or 3
};
