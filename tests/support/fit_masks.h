// Weight maps with holes for the fits' tests and benchmarks: a weight everywhere but in holes of
// zero weight (boxes, straight strokes two pixels wide from a fixed sequence), each hole's bounding
// box kept. MaskShape names a few: "one box" (a fifth by a sixth of the plane, inside it), "boxes
// and strokes" (a box in a corner, touching two edges, one inside, and ten strokes a sixth of the
// shorter side long), "thin strokes" (strokes over about 1.6 % of the pixels), "half unweighted"
// (the left half: whole columns, which the banded solver takes), "diagonal half" (the half below
// the diagonal), "five pixels" (only five pixels weighted).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

// A rectangle of the plane, first included and last excluded.
struct Box {
    int x0, y0, x1, y1;
    Box Grown(int by, int width, int height) const {
        return {std::max(0, x0 - by), std::max(0, y0 - by), std::min(width, x1 + by), std::min(height, y1 + by)};
    }
    bool Holds(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

// A weight map: `weight` everywhere but in its holes (zero weight), with each hole's bounding box.
struct Mask {
    int width, height;
    std::vector<double> weights;
    std::vector<Box> holes;

    Mask(int w, int h, double weight) : width(w), height(h), weights(static_cast<size_t>(w) * h, weight) {}
    void Clear(int x, int y) { weights[static_cast<size_t>(y) * width + x] = 0.0; }
    void AddBox(const Box& b) {
        for (int y = b.y0; y < b.y1; ++y)
            for (int x = b.x0; x < b.x1; ++x) Clear(x, y);
        holes.push_back(b);
    }
    // Straight strokes two pixels wide, from a fixed sequence of starts and directions.
    void AddStrokes(int count, int length) {
        uint32_t state = 12345;
        auto next = [&] { return state = state * 1664525u + 1013904223u; };
        for (int s = 0; s < count; ++s) {
            const int x0 = static_cast<int>(next() % static_cast<uint32_t>(width));
            const int y0 = static_cast<int>(next() % static_cast<uint32_t>(height));
            const double angle = (next() % 628) / 100.0;
            Box box{width, height, 0, 0};
            for (int k = 0; k < length; ++k)
                for (int t = 0; t < 2; ++t) {
                    const int x = static_cast<int>(x0 + k * std::cos(angle)) + t,
                              y = static_cast<int>(y0 + k * std::sin(angle));
                    if (x < 0 || x >= width || y < 0 || y >= height) continue;
                    Clear(x, y);
                    box = {std::min(box.x0, x), std::min(box.y0, y), std::max(box.x1, x + 1), std::max(box.y1, y + 1)};
                }
            if (box.x1 > box.x0) holes.push_back(box);
        }
    }
};

inline Mask MaskShape(const std::string& name, int width, int height, double weight) {
    Mask mask(width, height, weight);
    if (name == "one box") {
        mask.AddBox({width / 3, height / 3, width / 3 + width / 5, height / 3 + height / 6});
    } else if (name == "boxes and strokes") {
        mask.AddBox({0, 0, width / 8, height / 10});
        mask.AddBox({width / 2, height / 2, width / 2 + width / 10, height / 2 + height / 12});
        mask.AddStrokes(10, std::min(width, height) / 6);
    } else if (name == "thin strokes") {
        mask.AddStrokes(static_cast<int>(static_cast<int64_t>(width) * height / 7500), 60);
    } else if (name == "half unweighted") {
        mask.AddBox({0, 0, width / 2, height});
    } else if (name == "diagonal half") {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (static_cast<int64_t>(x) * height < static_cast<int64_t>(y) * width) mask.Clear(x, y);
        mask.holes.push_back({0, 0, width, height});
    } else if (name == "five pixels") {
        std::fill(mask.weights.begin(), mask.weights.end(), 0.0);
        const double at[][2] = {{0.1, 0.2}, {0.5, 0.5}, {0.9, 0.1}, {0.3, 0.95}, {0.8, 0.7}};
        for (const auto& p : at)
            mask.weights[static_cast<size_t>(p[1] * (height - 1)) * width + static_cast<size_t>(p[0] * (width - 1))] =
                weight;
    }
    return mask;
}
