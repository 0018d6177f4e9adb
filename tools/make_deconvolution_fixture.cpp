// Makes the fixture of the file-deconvolution quality test: a crop of the bundled photograph
// (sharp.png), a curved camera-shake kernel as an 8-bit grey picture (motion_kernel.png) and the
// crop blurred by that kernel picture's normalised values with a little Gaussian noise
// (blurred.png, 8 bits). The blur is the one the deconvolution models: a true convolution with
// the kernel's origin at (kW/2, kH/2), edges repeated, in the planes as the image loader delivers
// them (row 0 at the bottom, for picture and kernel alike).
//
//   make_deconvolution_fixture data/photo.png tests/engines/deconvolution/fixtures
//
// Deterministic: its own seeded generator for the noise.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/malloc_array.h"
#include "foundation/my_simple_image_io.h"

namespace {

constexpr int kCropX = 96, kCropY = 40, kWidth = 176, kHeight = 136;
constexpr int kKernel = 13;
constexpr double kNoiseSigma = 0.004;

// A curved stroke: a quarter of an ellipse, heavier where the camera lingered at its start.
std::vector<double> ShakeKernel() {
    std::vector<double> k(kKernel * kKernel, 0.0);
    const int steps = 600;
    for (int s = 0; s <= steps; ++s) {
        const double t = static_cast<double>(s) / steps;
        const double angle = 0.2 + 1.9 * t;
        const double x = 6.0 + 5.0 * std::cos(angle) - 2.0, y = 6.0 + 3.6 * std::sin(angle) - 1.5;
        const double weight = 1.6 - t;
        const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
        const double fx = x - x0, fy = y - y0;
        const double w[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
        const int dx[4] = {0, 1, 0, 1}, dy[4] = {0, 0, 1, 1};
        for (int i = 0; i < 4; ++i) {
            const int px = x0 + dx[i], py = y0 + dy[i];
            if (px >= 0 && px < kKernel && py >= 0 && py < kKernel) k[py * kKernel + px] += weight * w[i];
        }
    }
    const double largest = *std::max_element(k.begin(), k.end());
    for (double& v : k) v /= largest;  // the picture's brightest pixel is white
    return k;
}

// The bounding box of the levels the file tools keep when they crop a kernel picture (above
// 1/255 of the maximum, that is levels above 1).
void SupportBox(const std::vector<double>& k, int* x0, int* x1, int* y0, int* y1) {
    *x0 = *y0 = kKernel;
    *x1 = *y1 = -1;
    for (int y = 0; y < kKernel; ++y)
        for (int x = 0; x < kKernel; ++x)
            if (std::round(k[y * kKernel + x] * 255.0) > 1.0) {
                *x0 = std::min(*x0, x);
                *x1 = std::max(*x1, x);
                *y0 = std::min(*y0, y);
                *y1 = std::max(*y1, y);
            }
}

// Moves the stroke so that its support is centred in the picture, as the system's own kernels
// are: cropping the picture to its support then keeps the kernel's centre. False when the
// support cannot be centred (an even extent).
bool CentreSupport(std::vector<double>* k) {
    int x0, x1, y0, y1;
    SupportBox(*k, &x0, &x1, &y0, &y1);
    if ((x1 - x0) % 2 || (y1 - y0) % 2) return false;
    const int dx = kKernel / 2 - (x0 + x1) / 2, dy = kKernel / 2 - (y0 + y1) / 2;
    std::vector<double> moved(k->size(), 0.0);
    for (int y = 0; y < kKernel; ++y)
        for (int x = 0; x < kKernel; ++x) {
            const int tx = x + dx, ty = y + dy;
            if (tx >= 0 && tx < kKernel && ty >= 0 && ty < kKernel) moved[ty * kKernel + tx] = (*k)[y * kKernel + x];
        }
    *k = moved;
    return true;
}

// Gaussian draws from a fixed 64-bit stream (Box-Muller).
class Noise {
public:
    double Next() {
        const double u1 = Uniform(), u2 = Uniform();
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * M_PI * u2);
    }

private:
    double Uniform() {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return (static_cast<double>(state_ >> 11) + 0.5) / 9007199254740992.0;
    }
    uint64_t state_ = 20261217;
};

// Saves 8-bit planes so that each value lands on its nearest level (the save truncates).
bool Save(std::vector<double> planes, int channels, const std::string& path) {
    for (double& v : planes) v = std::round(std::clamp(v, 0.0, 1.0) * 255.0) / 255.0 + 0.25 / 255.0;
    if (channels == 3) return CMySimpleImageIO::SaveImagePlanesA(planes.data(), kWidth, kHeight, 3, path.c_str()) == 0;
    return CMySimpleImageIO::SaveGrayImageA(planes.data(), kKernel, kKernel, path.c_str(), kGraySavePlain) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "Usage: %s photo.png fixture_folder\n", argv[0]);
        return 1;
    }
    int w = 0, h = 0, c = 0;
    MallocArray<double> photo(CMySimpleImageIO::LoadImagePlanes(argv[1], &w, &h, &c));
    if (!photo || c != 3 || w < kCropX + kWidth || h < kCropY + kHeight) {
        std::fprintf(stderr, "Cannot use %s as the source photograph.\n", argv[1]);
        return 1;
    }
    const size_t plane = static_cast<size_t>(kWidth) * kHeight;
    std::vector<double> sharp(plane * 3);
    for (int ch = 0; ch < 3; ++ch)
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                sharp[ch * plane + static_cast<size_t>(y) * kWidth + x] =
                    photo[ch * static_cast<size_t>(w) * h + static_cast<size_t>(kCropY + y) * w + kCropX + x];

    const std::string folder = argv[2];
    std::vector<double> kernelPicture = ShakeKernel();
    if (!CentreSupport(&kernelPicture)) {
        std::fprintf(stderr, "The stroke's support has an even extent and cannot be centred.\n");
        return 1;
    }
    if (!Save(kernelPicture, 1, folder + "/motion_kernel.png") || !Save(sharp, 3, folder + "/sharp.png")) {
        std::fprintf(stderr, "Cannot write into %s.\n", folder.c_str());
        return 1;
    }
    // The kernel as the tools read it back: 8-bit levels / 255, normalised.
    double sum = 0.0;
    for (double& v : kernelPicture) {
        v = std::round(v * 255.0) / 255.0;
        sum += v;
    }
    for (double& v : kernelPicture) v /= sum;
    // The sharp crop as saved: 8-bit levels.
    for (double& v : sharp) v = std::round(std::clamp(v, 0.0, 1.0) * 255.0) / 255.0;

    Noise noise;
    std::vector<double> blurred(sharp.size());
    for (int ch = 0; ch < 3; ++ch)
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                double s = 0.0;
                for (int v = 0; v < kKernel; ++v)
                    for (int u = 0; u < kKernel; ++u) {
                        const int sx = std::clamp(x + kKernel / 2 - u, 0, kWidth - 1);
                        const int sy = std::clamp(y + kKernel / 2 - v, 0, kHeight - 1);
                        s += kernelPicture[v * kKernel + u] * sharp[ch * plane + static_cast<size_t>(sy) * kWidth + sx];
                    }
                blurred[ch * plane + static_cast<size_t>(y) * kWidth + x] = s + kNoiseSigma * noise.Next();
            }
    if (!Save(blurred, 3, folder + "/blurred.png")) {
        std::fprintf(stderr, "Cannot write into %s.\n", folder.c_str());
        return 1;
    }
    return 0;
}
