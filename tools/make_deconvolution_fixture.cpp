// Makes the fixtures of the deconvolution quality tests from the bundled photograph: in each
// folder a crop (sharp.png), a curved camera-shake kernel as an 8-bit grey picture whose support
// is centred in it (motion_kernel.png) and the crop blurred by that kernel picture's normalised
// values with a little noise (blurred.png, 8 bits). The blur is the one the deconvolution models:
// a true convolution with the kernel's origin at (kW/2, kH/2), edges repeated, in the planes as
// the image loader delivers them (row 0 at the bottom, for picture and kernel alike).
//
//   make_deconvolution_fixture data/photo.png tests/engines/deconvolution/fixtures
//                              data/cat.png tests/engines/blind_deblurring/fixtures
//
// The non-blind fixture has a 13 x 13 kernel and Gaussian noise of sigma 0.004; the blind one a
// 15 x 15 kernel and uniform noise of +-0.5% of each value. Deterministic: its own seeded
// generator for the noise.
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

struct Stroke {
    double centreX, centreY, radiusX, radiusY, startAngle, sweep;
};

struct Spec {
    int cropX, cropY, width, height, kernel;
    Stroke stroke;
    bool relativeNoise;  // uniform +-noise x value; otherwise Gaussian of sigma noise
    double noise;
};

const Spec kNonBlind = {96, 40, 176, 136, 13, {4.0, 4.5, 5.0, 3.6, 0.2, 1.9}, false, 0.004};
const Spec kBlind = {0, 0, 256, 192, 15, {7.0, 6.0, 5.5, 4.5, 2.4, 2.2}, true, 0.005};

// A curved stroke: part of an ellipse, heavier where the camera lingered at its start; its
// brightest pixel is white.
std::vector<double> ShakeKernel(int size, const Stroke& s) {
    std::vector<double> k(static_cast<size_t>(size) * size, 0.0);
    const int steps = 600;
    for (int i = 0; i <= steps; ++i) {
        const double t = static_cast<double>(i) / steps;
        const double angle = s.startAngle + s.sweep * t;
        const double x = s.centreX + s.radiusX * std::cos(angle), y = s.centreY + s.radiusY * std::sin(angle);
        const double weight = 1.6 - t;
        const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
        const double fx = x - x0, fy = y - y0;
        const double w[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
        const int dx[4] = {0, 1, 0, 1}, dy[4] = {0, 0, 1, 1};
        for (int j = 0; j < 4; ++j) {
            const int px = x0 + dx[j], py = y0 + dy[j];
            if (px >= 0 && px < size && py >= 0 && py < size) k[static_cast<size_t>(py) * size + px] += weight * w[j];
        }
    }
    const double largest = *std::max_element(k.begin(), k.end());
    for (double& v : k) v /= largest;
    return k;
}

// The bounding box of the levels the file tools keep when they crop a kernel picture (above
// 1/255 of the maximum, that is levels above 1).
void SupportBox(const std::vector<double>& k, int size, int* x0, int* x1, int* y0, int* y1) {
    *x0 = *y0 = size;
    *x1 = *y1 = -1;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if (std::round(k[static_cast<size_t>(y) * size + x] * 255.0) > 1.0) {
                *x0 = std::min(*x0, x);
                *x1 = std::max(*x1, x);
                *y0 = std::min(*y0, y);
                *y1 = std::max(*y1, y);
            }
}

// Moves the stroke so that its support is centred in the picture, as the system's own kernels
// are: cropping the picture to its support then keeps the kernel's centre. False when the
// support cannot be centred (an even extent).
bool CentreSupport(std::vector<double>* k, int size) {
    int x0, x1, y0, y1;
    SupportBox(*k, size, &x0, &x1, &y0, &y1);
    if ((x1 - x0) % 2 || (y1 - y0) % 2) return false;
    const int dx = size / 2 - (x0 + x1) / 2, dy = size / 2 - (y0 + y1) / 2;
    std::vector<double> moved(k->size(), 0.0);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const int tx = x + dx, ty = y + dy;
            if (tx >= 0 && tx < size && ty >= 0 && ty < size)
                moved[static_cast<size_t>(ty) * size + tx] = (*k)[static_cast<size_t>(y) * size + x];
        }
    *k = moved;
    return true;
}

// Draws from a fixed 64-bit stream.
class Noise {
public:
    double Gaussian() {
        const double u1 = Uniform(), u2 = Uniform();
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * M_PI * u2);
    }
    double Uniform() {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return (static_cast<double>(state_ >> 11) + 0.5) / 9007199254740992.0;
    }

private:
    uint64_t state_ = 20261217;
};

// Saves 8-bit planes so that each value lands on its nearest level (the save truncates).
bool Save(std::vector<double> planes, int width, int height, int channels, const std::string& path) {
    for (double& v : planes) v = std::round(std::clamp(v, 0.0, 1.0) * 255.0) / 255.0 + 0.25 / 255.0;
    if (channels == 3) return CMySimpleImageIO::SaveImagePlanesA(planes.data(), width, height, 3, path.c_str()) == 0;
    return CMySimpleImageIO::SaveGrayImageA(planes.data(), width, height, path.c_str(), kGraySavePlain) == 0;
}

bool MakeFixture(const double* photo, int photoWidth, int photoHeight, const Spec& spec, const std::string& folder) {
    const int w = spec.width, h = spec.height, size = spec.kernel;
    const size_t plane = static_cast<size_t>(w) * h;
    std::vector<double> sharp(plane * 3);
    for (int ch = 0; ch < 3; ++ch)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                sharp[ch * plane + static_cast<size_t>(y) * w + x] =
                    photo[ch * static_cast<size_t>(photoWidth) * photoHeight +
                          static_cast<size_t>(spec.cropY + y) * photoWidth + spec.cropX + x];

    std::vector<double> kernel = ShakeKernel(size, spec.stroke);
    if (!CentreSupport(&kernel, size)) {
        std::fprintf(stderr, "The stroke's support has an even extent and cannot be centred.\n");
        return false;
    }
    if (!Save(kernel, size, size, 1, folder + "/motion_kernel.png") || !Save(sharp, w, h, 3, folder + "/sharp.png"))
        return false;
    // The kernel as the tools read it back (8-bit levels / 255, normalised) and the crop as saved.
    double sum = 0.0;
    for (double& v : kernel) {
        v = std::round(v * 255.0) / 255.0;
        sum += v;
    }
    for (double& v : kernel) v /= sum;
    for (double& v : sharp) v = std::round(std::clamp(v, 0.0, 1.0) * 255.0) / 255.0;

    Noise noise;
    std::vector<double> blurred(sharp.size());
    for (int ch = 0; ch < 3; ++ch)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                double s = 0.0;
                for (int v = 0; v < size; ++v)
                    for (int u = 0; u < size; ++u) {
                        const int sx = std::clamp(x + size / 2 - u, 0, w - 1);
                        const int sy = std::clamp(y + size / 2 - v, 0, h - 1);
                        s += kernel[static_cast<size_t>(v) * size + u] *
                             sharp[ch * plane + static_cast<size_t>(sy) * w + sx];
                    }
                blurred[ch * plane + static_cast<size_t>(y) * w + x] =
                    spec.relativeNoise ? s * (1.0 + spec.noise * (2.0 * noise.Uniform() - 1.0))
                                       : s + spec.noise * noise.Gaussian();
            }
    return Save(blurred, w, h, 3, folder + "/blurred.png");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "Usage: %s photo.png deconvolution_fixture_folder blind_photo.png blind_fixture_folder\n",
                     argv[0]);
        return 1;
    }
    const struct {
        const Spec& spec;
        const char* photo;
        const char* folder;
    } fixtures[] = {{kNonBlind, argv[1], argv[2]}, {kBlind, argv[3], argv[4]}};
    for (const auto& f : fixtures) {
        int w = 0, h = 0, c = 0;
        MallocArray<double> photo(CMySimpleImageIO::LoadImagePlanes(f.photo, &w, &h, &c));
        if (!photo || c != 3 || w < f.spec.cropX + f.spec.width || h < f.spec.cropY + f.spec.height) {
            std::fprintf(stderr, "Cannot use %s as a source photograph.\n", f.photo);
            return 1;
        }
        if (!MakeFixture(photo.get(), w, h, f.spec, f.folder)) {
            std::fprintf(stderr, "Cannot make the fixture in %s.\n", f.folder);
            return 1;
        }
    }
    return 0;
}
