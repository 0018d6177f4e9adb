// Makes the demo data in data/: the photograph scaled to 384 x 256 (photo.png), a 3 x 3 grid of
// 15 x 15 located kernels (kernels/locations.dat, kernels/kernel1.dat ... kernel9.dat; defocus
// discs and motion lines, different in every cell) and the photograph blurred by them
// (blurred.png). The blur is made with the system's own code: the kernel folder is read back
// with the located-kernel reader and applied through the blur matrix that tarnvik would write,
// so the demo restores exactly the blur it is given.
//
//   make_demo_data source_photo.png data_folder
//
// Deterministic: the same source gives the same files.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engines/located_kernels/located_kernel_blur.h"
#include "engines/located_kernels/located_kernel_folder.h"
#include "foundation/my_simple_image_io.h"
#include "platform/console/output_file.h"

namespace {

constexpr int kWidth = 384;
constexpr int kHeight = 256;
constexpr int kSide = 15;

using Kernel = std::vector<double>;  // kSide x kSide, top row first

// Disc of the given radius around the centre, its edge anti-aliased by 8 x 8 sub-samples.
Kernel Defocus(double radius) {
    Kernel k(kSide * kSide, 0.0);
    const double c = (kSide - 1) / 2.0;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            int inside = 0;
            for (int sy = 0; sy < 8; ++sy)
                for (int sx = 0; sx < 8; ++sx)
                    if (std::hypot(x - c + (sx + 0.5) / 8 - 0.5, y - c + (sy + 0.5) / 8 - 0.5) <= radius) ++inside;
            k[y * kSide + x] = inside / 64.0;
        }
    }
    return k;
}

// Straight camera shake of the given length and angle (degrees, counter-clockwise from the
// x axis) through the centre, splatted bilinearly.
Kernel Motion(double length, double degrees) {
    Kernel k(kSide * kSide, 0.0);
    const double c = (kSide - 1) / 2.0;
    const double a = degrees * M_PI / 180.0;
    const int steps = 400;
    for (int s = 0; s <= steps; ++s) {
        double t = (static_cast<double>(s) / steps - 0.5) * length;
        double x = c + t * std::cos(a), y = c - t * std::sin(a);
        int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
        double fx = x - x0, fy = y - y0;
        const double w[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
        const int dx[4] = {0, 1, 0, 1}, dy[4] = {0, 0, 1, 1};
        for (int i = 0; i < 4; ++i) {
            int px = x0 + dx[i], py = y0 + dy[i];
            if (px >= 0 && px < kSide && py >= 0 && py < kSide) k[py * kSide + px] += w[i];
        }
    }
    return k;
}

// The nearest 8-bit level k / 255, as a file holds it.
double Quantise(double v) { return std::round(std::fmin(std::fmax(v, 0.0), 1.0) * 255.0) / 255.0; }

// Saves quantised planes; the save truncates v * 255, so each level is nudged up a little.
bool SaveQuantised(const std::vector<double>& planes, const std::string& path) {
    std::vector<double> nudged(planes);
    for (double& v : nudged) v += 0.25 / 255.0;
    return CMySimpleImageIO::SaveImagePlanesA(nudged.data(), kWidth, kHeight, 3, path.c_str()) == 0;
}

void Normalise(Kernel& k) {
    double sum = 0.0;
    for (double v : k) sum += v;
    for (double& v : k) v /= sum;
}

// Area-weighted resampling of one plane (row 0 at the bottom) to the demo size.
std::vector<double> ResampleArea(const double* src, int w, int h) {
    std::vector<double> out(kWidth * kHeight, 0.0);
    const double sx = static_cast<double>(w) / kWidth, sy = static_cast<double>(h) / kHeight;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            double x0 = x * sx, x1 = (x + 1) * sx, y0 = y * sy, y1 = (y + 1) * sy;
            double sum = 0.0, area = 0.0;
            for (int j = static_cast<int>(y0); j < y1 && j < h; ++j) {
                double wy = std::fmin(y1, j + 1) - std::fmax(y0, j);
                for (int i = static_cast<int>(x0); i < x1 && i < w; ++i) {
                    double wx = std::fmin(x1, i + 1) - std::fmax(x0, i);
                    sum += wx * wy * src[j * w + i];
                    area += wx * wy;
                }
            }
            out[y * kWidth + x] = sum / area;
        }
    }
    return out;
}

bool WriteTextFile(const std::string& path, const std::string& text) {
    console::OutputFile out(path);
    return out.ok() && out.Write(text.data(), 1, text.size()) && out.Commit();
}

bool WriteKernelFolder(const std::string& folder, const std::vector<Kernel>& kernels, const std::vector<int>& xs,
                       const std::vector<int>& ys) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    std::string locations;
    for (size_t i = 0; i < xs.size(); ++i) locations += (i ? " " : "") + std::to_string(xs[i]);
    locations += "\n";
    for (size_t i = 0; i < ys.size(); ++i) locations += (i ? " " : "") + std::to_string(ys[i]);
    locations += "\n";
    if (!WriteTextFile(LocationsFileInFolder(folder.c_str()), locations)) return false;
    for (size_t i = 0; i < kernels.size(); ++i) {
        std::string text;
        char value[32];
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) {
                std::snprintf(value, sizeof value, x ? " %.8f" : "%.8f", kernels[i][y * kSide + x]);
                text += value;
            }
            text += "\n";
        }
        if (!WriteTextFile(KernelFileInFolder(folder.c_str(), static_cast<int>(i + 1)), text)) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::printf("Usage: %s source_photo data_folder\n", argv[0]);
        return -1;
    }
    const std::string data = argv[2];
    int w = 0, h = 0, channels = 0;
    double* source = CMySimpleImageIO::LoadImagePlanes(argv[1], &w, &h, &channels);
    if (!source || channels < 3) {
        std::printf("Cannot read the colour photograph %s.\n", argv[1]);
        std::free(source);
        return -1;
    }
    std::vector<double> photo;
    for (int c = 0; c < 3; ++c) {
        std::vector<double> plane = (w == kWidth && h == kHeight)
                                        ? std::vector<double>(source + c * w * h, source + (c + 1) * w * h)
                                        : ResampleArea(source + c * w * h, w, h);
        // Quantised to 8 bits as photo.png holds it, so the blur starts from that file.
        for (double& v : plane) v = Quantise(v);
        photo.insert(photo.end(), plane.begin(), plane.end());
    }
    std::free(source);

    // Cells of the 3 x 3 grid, left to right and top to bottom.
    std::vector<Kernel> kernels = {
        Motion(12, 0), Defocus(3.5),    Motion(11, 45), Defocus(5.0), Motion(10, 90),
        Defocus(2.5),  Motion(13, 135), Motion(9, 20),  Defocus(4.5),
    };
    std::vector<int> xs, ys;
    for (int i = 0; i < 9; ++i) {
        Normalise(kernels[i]);
        xs.push_back((2 * (i % 3) + 1) * kWidth / 6 + 1);   // one-based, from the left
        ys.push_back((2 * (i / 3) + 1) * kHeight / 6 + 1);  // one-based, from the top
    }
    const std::string folder = data + "/kernels";
    if (!WriteKernelFolder(folder, kernels, xs, ys)) {
        std::printf("Cannot write the kernel folder %s.\n", folder.c_str());
        return -1;
    }

    // Read the folder back as tarnvik does and blur with the same matrix.
    CSpVarKernelDeconvAdapterSimple1 holder;
    holder.SetKernelSize(kSide, kSide);
    if (holder.ReadKernelLocations(LocationsFileInFolder(folder.c_str()).c_str()) != 0 || holder.locationCount != 9 ||
        holder.ReadLocalKernels([&folder](int id) { return KernelFileInFolder(folder.c_str(), id); }, 1, 9) != 0 ||
        RepairInvalidKernels(9, holder.locations, holder.kernels, kSide, kSide) != 0) {
        std::printf("Cannot read back the kernel folder %s.\n", folder.c_str());
        return -1;
    }
    std::vector<int> coordinates(18);
    for (int i = 0; i < 9; ++i) {
        coordinates[i] = holder.locations[i] - 1;
        coordinates[9 + i] = kHeight - holder.locations[9 + i];
    }
    CsrMatrix matrix{};
    if (BuildBlurMatrixFromLocalKernels(kWidth, kHeight, kSide, kSide, 9, coordinates.data(), holder.kernels,
                                        &matrix) != 0) {
        return -1;
    }
    std::vector<double> blurred(photo.size());
    for (int c = 0; c < 3; ++c) {
        ApplyBlurMatrix(&matrix, photo.data() + c * kWidth * kHeight, blurred.data() + c * kWidth * kHeight);
    }
    ReleaseCsrArrays(&matrix);
    for (double& v : blurred) v = Quantise(v);

    if (!SaveQuantised(photo, data + "/photo.png") || !SaveQuantised(blurred, data + "/blurred.png")) {
        std::printf("Cannot write the pictures into %s.\n", data.c_str());
        return -1;
    }
    std::printf("Wrote %s/photo.png, %s/blurred.png and %s.\n", data.c_str(), data.c_str(), folder.c_str());
    return 0;
}
