// A picture file read back through the planar loader into a vector, for tests that check what a
// routine saved: samples of plane c at (x, y) (row 0 the bottom row), or nothing when the file
// cannot be read.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/my_simple_image_io.h"

struct LoadedPlanes {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<double> samples;

    bool ok() const { return !samples.empty(); }
    double at(int c, int x, int y) const { return samples[(static_cast<size_t>(c) * height + y) * width + x]; }
    std::vector<double> plane(int c) const {
        const size_t n = static_cast<size_t>(width) * height;
        return std::vector<double>(samples.begin() + c * n, samples.begin() + (c + 1) * n);
    }
};

inline LoadedPlanes LoadPlanes(const std::string& path) {
    LoadedPlanes p;
    double* data = CMySimpleImageIO::LoadImagePlanes(path.c_str(), &p.width, &p.height, &p.channels);
    if (!data) return LoadedPlanes();
    p.samples.assign(data, data + static_cast<size_t>(p.width) * p.height * p.channels);
    std::free(data);
    return p;
}
