// Writes kernel_library/sample_kernel_data.cpp: the value table of the fifteen built-in sample
// blur kernels.
//
// Kernel 9 is fixed data. Every other kernel is a synthetic camera-shake trace: a random walk
// with inertia and a slowly varying speed inside the kernel's box, each step leaving a little
// mass in the cell it stands on (slow stretches collect more), run until exactly the required
// number of cells is touched. The masses are then quantised to ten-thousandths (every touched
// cell at least 0.0001) so that the kernel's sum is exactly the required one.
//
// The generator is deterministic on every platform: its own splitmix64 generator, one seed per
// kernel, and only +, -, *, / and sqrt on doubles (no library transcendental functions, whose
// last bits may differ between libraries).
//
// Usage: make_sample_kernels <output .cpp path>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "kernel_library/sample_kernel_data.h"

namespace {

struct KernelFigures {
    int width;
    int height;
    int nonZero;   // number of values that are not 0
    int sumUnits;  // sum of the values in ten-thousandths
};

// Sizes, non-zero counts and sums of the fifteen kernels. Kernel 14's count is our choice.
constexpr KernelFigures kFigures[kSampleKernelCount] = {
    {25, 19, 158, 9997}, {21, 9, 34, 10002},   {13, 23, 52, 9999},  {51, 3, 78, 10000}, {51, 3, 47, 9888},
    {41, 7, 54, 9383},   {75, 75, 189, 9765},  {39, 21, 197, 9998}, {23, 23, 86, 9998}, {13, 1, 11, 9999},
    {19, 17, 71, 10001}, {21, 21, 156, 10000}, {59, 39, 475, 9995}, {25, 2, 44, 10003}, {13, 27, 64, 10000}};

// Kernel 9, in ten-thousandths, x increasing.
constexpr int kKernel9Units[13] = {953, 0, 984, 937, 778, 922, 1121, 1297, 1113, 1398, 351, 145, 0};

class SplitMix64 {
public:
    explicit SplitMix64(uint64_t seed) : state_(seed) {}
    uint64_t Next() {
        uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1) from the top 53 bits.
    double Uniform() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }
    // Approximately standard normal: the centred sum of four uniforms, scaled to variance 1.
    double Normal() { return (Uniform() + Uniform() + Uniform() + Uniform() - 2.0) * 1.7320508075688772; }

private:
    uint64_t state_;
};

// Reflects a coordinate into [0, limit] and flips the velocity component when it bounces.
void Reflect(double& p, double& v, double limit) {
    if (limit <= 0.0) {
        p = 0.0;
        v = 0.0;
        return;
    }
    if (p < 0.0) {
        p = -p;
        v = -v;
    }
    if (p > limit) {
        p = 2.0 * limit - p;
        v = -v;
    }
    p = std::min(std::max(p, 0.0), limit);
}

// Camera-shake trace in the finished orientation (row 0 = bottom): mass per cell, exactly
// figures.nonZero cells touched.
std::vector<double> TraceShake(const KernelFigures& figures, uint64_t seed) {
    const int w = figures.width, h = figures.height;
    const double limitX = w - 1.0, limitY = h - 1.0;
    const double longest = std::max(limitX, limitY);
    // Turning noise per axis: a thin box allows little sideways motion.
    const double noiseX = 0.02 + 0.12 * limitX / longest;
    const double noiseY = 0.02 + 0.12 * limitY / longest;

    SplitMix64 rng(seed);
    std::vector<double> mass(static_cast<size_t>(w) * h, 0.0);
    int touched = 0;

    double x = limitX * (0.35 + 0.3 * rng.Uniform());
    double y = limitY * (0.35 + 0.3 * rng.Uniform());
    double vx = limitX / longest * (rng.Uniform() < 0.5 ? -1.0 : 1.0);
    double vy = limitY / longest * (rng.Uniform() < 0.5 ? -1.0 : 1.0) * 0.5;
    double speed = 0.3 + 0.4 * rng.Uniform();

    const long maxSteps = 2000000;
    for (long step = 0; step < maxSteps && touched < figures.nonZero; ++step) {
        const int cx = static_cast<int>(x + 0.5), cy = static_cast<int>(y + 0.5);
        double& cell = mass[static_cast<size_t>(cy) * w + cx];
        if (cell == 0.0) ++touched;
        cell += 1.0;

        // Inertia plus turning noise, renormalised to a unit direction.
        vx = 0.96 * vx + noiseX * rng.Normal();
        vy = 0.96 * vy + noiseY * rng.Normal();
        const double norm = std::sqrt(vx * vx + vy * vy);
        if (norm > 1e-12) {
            vx /= norm;
            vy /= norm;
        } else {
            vx = 1.0;
            vy = 0.0;
        }
        // The hand slows and speeds up smoothly; slow stretches leave more mass per cell.
        speed = 0.95 * speed + 0.05 * (0.1 + 0.9 * rng.Uniform());
        x += 0.5 * speed * vx;
        y += 0.5 * speed * vy;
        Reflect(x, vx, limitX);
        Reflect(y, vy, limitY);
    }
    // Boxes the walk cannot fill in time get the heaviest untouched neighbours of the trace.
    while (touched < figures.nonZero) {
        int bestIndex = -1;
        double bestWeight = -1.0;
        for (int cy = 0; cy < h; ++cy) {
            for (int cx = 0; cx < w; ++cx) {
                if (mass[static_cast<size_t>(cy) * w + cx] != 0.0) continue;
                double weight = 0.0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = cx + dx, ny = cy + dy;
                        if (nx >= 0 && nx < w && ny >= 0 && ny < h) weight += mass[static_cast<size_t>(ny) * w + nx];
                    }
                if (weight > bestWeight) {
                    bestWeight = weight;
                    bestIndex = cy * w + cx;
                }
            }
        }
        mass[bestIndex] = 0.25;
        ++touched;
    }
    return mass;
}

// Quantises the masses to integer ten-thousandths summing to sumUnits, every non-zero mass
// giving at least one unit (largest remainders first, ties by position).
std::vector<int> Quantise(const std::vector<double>& mass, int sumUnits) {
    double total = 0.0;
    for (double m : mass) total += m;
    std::vector<int> units(mass.size(), 0);
    std::vector<double> remainder(mass.size(), -1.0);
    long assigned = 0;
    for (size_t i = 0; i < mass.size(); ++i) {
        if (mass[i] == 0.0) continue;
        const double share = mass[i] / total * sumUnits;
        const double whole = std::floor(share);
        units[i] = std::max(1, static_cast<int>(whole));
        remainder[i] = share - whole;
        assigned += units[i];
    }
    std::vector<size_t> order;
    for (size_t i = 0; i < mass.size(); ++i)
        if (mass[i] != 0.0) order.push_back(i);
    while (assigned < sumUnits) {
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return remainder[a] > remainder[b]; });
        for (size_t i : order) {
            if (assigned == sumUnits) break;
            ++units[i];
            remainder[i] -= 1.0;
            ++assigned;
        }
    }
    while (assigned > sumUnits) {
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return units[a] > units[b]; });
        if (units[order.front()] <= 1) break;  // cannot happen: sumUnits >= nonZero for every kernel
        --units[order.front()];
        --assigned;
    }
    return units;
}

std::string FormatUnits(int units) {
    if (units == 0) return "0";
    char text[32];
    std::snprintf(text, sizeof text, "%d.%04d", units / 10000, units % 10000);
    std::string s = text;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Usage: %s output.cpp\n", argv[0]);
        return 1;
    }
    for (int k = 0; k < kSampleKernelCount; ++k) {
        if (kFigures[k].width != kSampleKernelShapes[k].width || kFigures[k].height != kSampleKernelShapes[k].height) {
            std::fprintf(stderr, "kernel %d: size differs from kernel_library/sample_kernel_data.h\n", k);
            return 1;
        }
    }

    // Table order: each kernel's rows from the top row (height - 1) down to row 0.
    std::vector<std::string> values;
    for (int k = 0; k < kSampleKernelCount; ++k) {
        const KernelFigures& f = kFigures[k];
        std::vector<int> units;
        if (k == 9) {
            units.assign(std::begin(kKernel9Units), std::end(kKernel9Units));
        } else {
            units = Quantise(TraceShake(f, 0x5A3D1E0000ULL + 7919ULL * static_cast<uint64_t>(k)), f.sumUnits);
        }
        int nonZero = 0;
        long sum = 0;
        for (int u : units) {
            nonZero += u != 0;
            sum += u;
        }
        if (nonZero != f.nonZero || sum != f.sumUnits) {
            std::fprintf(stderr, "kernel %d: %d non-zero values summing to %ld units\n", k, nonZero, sum);
            return 1;
        }
        for (int row = f.height - 1; row >= 0; --row)
            for (int x = 0; x < f.width; ++x)
                values.push_back(FormatUnits(units[static_cast<size_t>(row) * f.width + x]));
    }
    if (static_cast<int>(values.size()) != kSampleKernelValueCount) {
        std::fprintf(stderr, "%zu values instead of %d\n", values.size(), kSampleKernelValueCount);
        return 1;
    }

    const std::string target = argv[1];
    const std::string temporary = target + ".tmp";
    FILE* out = std::fopen(temporary.c_str(), "w");
    if (!out) {
        std::fprintf(stderr, "Cannot create %s\n", temporary.c_str());
        return 1;
    }
    std::fprintf(out,
                 "// Generated by tools/make_sample_kernels.cpp; do not edit.\n"
                 "// Synthetic camera-shake kernels (kernel 9 is fixed data): the value table of the fifteen\n"
                 "// built-in sample kernels, each kernel's rows from its top row down to row 0.\n"
                 "#include \"kernel_library/sample_kernel_data.h\"\n\n"
                 "// clang-format off\n"
                 "const double kSampleKernelValues[kSampleKernelValueCount] = {\n");
    for (size_t i = 0; i < values.size(); ++i) {
        std::fprintf(out, "%s%s,%s", i % 12 == 0 ? "    " : "", values[i].c_str(),
                     (i % 12 == 11 || i + 1 == values.size()) ? "\n" : " ");
    }
    std::fprintf(out, "};\n// clang-format on\n");
    const bool written = std::ferror(out) == 0;
    if (std::fclose(out) != 0 || !written || std::rename(temporary.c_str(), target.c_str()) != 0) {
        std::remove(temporary.c_str());
        std::fprintf(stderr, "Cannot write %s\n", target.c_str());
        return 1;
    }
    return 0;
}
