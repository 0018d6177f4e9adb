// Writes the nine loaders of the built-in image patches, image_patch_loaders_group1.cpp to
// image_patch_loaders_group9.cpp, with the grey levels of the 34 patches, into a folder
// (patch_data/ of the source tree).
//
// The patches are synthetic. Each one is a crop of a made-up scene (a smooth shaded field,
// shapes with soft or sharp edges, thin strokes and fine texture; slots 8 to 15 laid out after
// the descriptions of their pictures) blurred by the slot's own sample kernel along the direction in which
// the lookup sees it after the quarter turn (down the columns as stored), with grain added. A
// tone curve then brings the mean to its figure, a smooth correction gives the cells whose
// levels are given their exact levels, and a few one-level changes make the lowest and highest
// level, the number of distinct levels, the count of zeros and the mean or sum exact.
//
// Nothing is written unless every figure holds exactly and every patch is far from flat and
// far from every other patch under turns and mirrors (so it matches neither a plain region of a
// photograph nor another slot's picture).
//
// The generator is deterministic on every platform: its own splitmix64 generator, one seed per
// slot, and only +, -, *, /, sqrt and floor on doubles.
//
// Usage: make_image_patches <output folder>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "kernel_library/sample_kernel_library.h"

namespace {

constexpr int kSide = 64;
constexpr int kSize = kSide * kSide;
constexpr int kSlotCount = 34;
// The lookup's threshold, 18.0 on values in [0, 1], in grey levels.
constexpr double kThresholdLevels = 18.0 * 255.0;

enum class MeanFigure {
    kValues5,  // mean of the 4096 stored values to five decimals, given in units of 1e-5
    kLevels2,  // mean level to two decimals, given in hundredths
    kSum,      // exact sum of the levels
};

enum class Scene { kGeneric, kBandBlobs, kPanelCorner, kLettering, kSmudge, kMasses, kStreaks, kCurvedBand, kWedge };

struct SlotFigures {
    int kernel;  // sample kernel of the second instance
    int minLevel;
    int maxLevel;
    MeanFigure meanKind;
    long mean;
    int distinct;           // number of distinct levels; -1 when not given
    int zeros;              // number of values 0; -1 when not given
    const char* row0;       // given levels of row 0 from column 0
    const char* row63Tail;  // given levels of row 63 ending at column 63
    int corner0Right;       // row 0, column 63; -1 when not given
    int corner63Left;       // row 63, column 0; -1 when not given
    Scene scene;
};

constexpr MeanFigure V5 = MeanFigure::kValues5, L2 = MeanFigure::kLevels2, SUM = MeanFigure::kSum;

// clang-format off
const SlotFigures kFigures[kSlotCount] = {
    {0, 10, 117, V5, 21891, -1, -1, "108 108 108 107", "", -1, -1, Scene::kGeneric},
    {0, 13, 123, V5, 24132, -1, -1, "114 113 112 111", "", -1, -1, Scene::kGeneric},
    {0, 15, 184, V5, 50487, -1, -1, "182 182 181 182", "", -1, -1, Scene::kGeneric},
    {1, 8, 201, V5, 38966, -1, -1, "188 186 182 174", "", -1, -1, Scene::kGeneric},
    {1, 11, 247, V5, 58519, -1, -1, "176 177 183 189", "", -1, -1, Scene::kGeneric},
    {1, 0, 144, V5, 27470, -1, 31, "125 125 125 125", "", -1, -1, Scene::kGeneric},
    {2, 13, 233, V5, 55213, -1, -1, "200 200 199 199", "", -1, -1, Scene::kGeneric},
    {2, 20, 229, V5, 50430, -1, -1, "188 189 190 160", "", -1, -1, Scene::kGeneric},
    {2, 14, 244, V5, 50004, -1, -1, "119 117 115 110 115 119 129 131", "", -1, -1, Scene::kBandBlobs},
    {3, 69, 130, V5, 39091, -1, -1, "71 71 70 70 70 72 72 71", "", -1, -1, Scene::kPanelCorner},
    {3, 90, 136, V5, 46715, -1, -1, "114 115 113 115 115 113 115 116", "", -1, -1, Scene::kLettering},
    {4, 115, 156, V5, 58022, -1, -1, "150 150 150 151 152 152 152 152", "", -1, -1, Scene::kSmudge},
    {4, 109, 152, V5, 55062, -1, -1, "151 151 150 150 149 150 150 150", "", -1, -1, Scene::kMasses},
    {4, 79, 159, V5, 45339, -1, -1, "114 115 116 117 118 118 119 117", "", -1, -1, Scene::kStreaks},
    {4, 66, 151, V5, 46750, -1, -1, "106 106 104 103 103 102 102 103", "", -1, -1, Scene::kCurvedBand},
    {5, 6, 219, V5, 23456, -1, -1, "72 77 84 89 95 105 118 135", "", -1, -1, Scene::kWedge},
    {5, 122, 226, L2, 19781, 105, -1, "169 173 176 179 181 181 183 184", "205 206 206 206 207 209 210 208", 156, 204, Scene::kGeneric},
    {5, 39, 195, L2, 13515, 156, -1, "176 176 176 176 177 177 177 179", "169 169 170 171 171 171 172 172", 106, 133, Scene::kGeneric},
    {6, 130, 188, L2, 17492, 59, -1, "185 186 187 186 186 185 186 185", "180 181 181 181 180 180 180 181", 179, 187, Scene::kGeneric},
    {6, 23, 135, L2, 7876, 113, -1, "131 132 132 131 130 132 133 132", "70 74 79 81 81 80 81 82", 120, 86, Scene::kGeneric},
    {6, 28, 120, L2, 6813, 93, -1, "45 46 46 46 45 46 47 44", "37 41 42 44 39 34 32 33", 46, 118, Scene::kGeneric},
    {7, 69, 223, L2, 14975, 155, -1, "199 197 190 186 180 177 171 168", "188 184 178 172 167 165 165 168", 92, 222, Scene::kGeneric},
    {7, 74, 218, L2, 14460, 141, -1, "209 208 207 207 205 201 202 194", "96 94 93 92 92 93 89 91", 144, 186, Scene::kGeneric},
    {8, 150, 195, L2, 18533, 46, -1, "195 195 195 194 194 194 194 194", "193 193 193 193 193 193 193 193", 184, 194, Scene::kGeneric},
    {8, 133, 195, SUM, 704240, 63, -1,
     "186 186 186 185 186 186 186 185 185 184 184 183 183 182 181 181 180 180 178 176 175 174 173 171 169 166 164 162 159 158 156 153 "
     "152 151 150 147 145 143 141 139 140 138 137 138 138 136 135 134 133 133 133 135 135 136 136 137 138 138 138 140 141 143 146 149",
     "", -1, -1, Scene::kGeneric},
    {8, 138, 194, SUM, 695048, 57, -1,
     "153 152 152 152 151 152 154 156 154 155 154 155 157 158 159 159 160 161 164 166 168 171 174 174 172 170 168 167 167 168 167 167 "
     "165 164 163 162 159 158 156 156 152 149 150 148 147 147 146 146 146 147 149 151 153 151 151 156 157 158 158 158 158 160 161 162",
     "", -1, -1, Scene::kGeneric},
    {9, 79, 250, SUM, 749234, 160, -1,
     "241 240 235 238 242 244 241 234 226 221 214 216 223 232 239 235 223 211 206 216 229 236 235 229 223 219 217 216 216 222 227 226 "
     "217 209 206 211 219 228 232 232 228 224 216 212 212 221 234 241 238 233 217 213 217 230 237 236 234 237 222 209 179 196 226 225",
     "", -1, -1, Scene::kGeneric},
    {9, 32, 234, SUM, 369198, 194, -1,
     "47 45 48 52 50 44 53 87 123 147 154 156 150 149 155 158 157 157 157 157 156 154 152 149 147 135 136 139 145 151 154 152 "
     "149 162 163 170 160 150 93 64 61 56 54 52 50 48 45 43 41 45 46 48 50 53 55 57 58 59 59 61 63 65 66 68",
     "", -1, -1, Scene::kGeneric},
    {11, 25, 192, SUM, 357431, 160, -1,
     "58 58 60 59 54 54 54 53 51 51 48 48 49 50 50 50 47 46 47 47 48 48 50 50 50 51 51 52 55 53 54 53 "
     "52 53 57 61 66 67 69 69 68 69 70 70 75 76 74 66 58 54 53 53 55 55 54 54 53 53 53 52 50 50 50 49",
     "", -1, -1, Scene::kGeneric},
    {11, 57, 183, SUM, 513918, 123, -1,
     "66 63 57 66 73 71 81 102 108 102 104 109 111 112 113 111 114 123 130 126 120 121 128 130 125 120 122 121 120 119 120 122 "
     "122 122 122 122 123 125 121 116 115 117 114 112 111 110 111 116 117 113 113 116 120 120 119 123 130 132 141 138 134 131 133 130",
     "", -1, -1, Scene::kGeneric},
    {11, 7, 195, SUM, 395142, 185, -1,
     "83 84 87 92 93 91 83 75 70 67 65 67 71 73 75 80 85 91 96 101 106 109 115 124 130 138 147 151 148 146 145 139 "
     "130 124 124 127 122 118 113 106 100 93 83 75 72 68 64 63 59 61 62 63 63 65 68 69 72 73 74 72 69 67 63 61",
     "", -1, -1, Scene::kGeneric},
    {13, 44, 139, SUM, 412515, 96, -1,
     "96 96 95 96 95 95 95 95 95 95 95 95 95 95 96 95 96 95 95 95 95 95 94 95 95 95 95 95 95 95 95 95 "
     "95 95 94 94 95 94 94 94 93 94 94 94 94 94 94 94 94 93 93 93 94 93 93 92 93 93 92 91 92 92 92 91",
     "", -1, -1, Scene::kGeneric},
    {13, 58, 139, SUM, 440616, 82, -1,
     "137 138 137 138 137 136 102 65 124 137 137 131 114 88 83 80 79 88 102 103 103 104 106 109 100 88 83 80 79 77 78 83 "
     "97 102 102 100 99 99 98 96 92 69 70 71 75 78 96 136 136 136 136 120 58 110 136 136 136 136 137 136 135 135 136 135",
     "", -1, -1, Scene::kGeneric},
    {14, 25, 163, SUM, 395756, 133, -1,
     "55 43 29 27 25 25 30 34 31 34 43 49 57 55 70 84 92 100 93 100 106 107 96 94 102 102 101 106 106 107 108 109 "
     "109 107 99 96 89 95 100 103 114 111 108 113 120 129 135 137 138 141 143 140 145 147 139 139 140 133 127 127 126 127 126 125",
     "", -1, -1, Scene::kGeneric},
};
// clang-format on

// Loader groups: the first slot of each and its number of slots.
struct Group {
    int firstSlot;
    int slots;
};
constexpr Group kGroups[9] = {{0, 4}, {4, 4}, {8, 4}, {12, 4}, {16, 4}, {20, 4}, {24, 4}, {28, 4}, {32, 2}};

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
    double Between(double low, double high) { return low + (high - low) * Uniform(); }
    // Approximately standard normal: the centred sum of four uniforms, scaled to variance 1.
    double Normal() { return (Uniform() + Uniform() + Uniform() + Uniform() - 2.0) * 1.7320508075688772; }

private:
    uint64_t state_;
};

double Clamp(double v, double low, double high) { return std::min(std::max(v, low), high); }

double SmoothStep(double t) {
    t = Clamp(t, 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

// 1 inside a shape, 0 outside, with an edge of the given softness (pixels) around signed
// distance 0 (negative inside).
double Inside(double distance, double softness) { return SmoothStep(0.5 - distance / softness); }

double Length(double a, double b) { return std::sqrt(a * a + b * b); }

// Signed distance from (r, c) to a segment thickened to the given half-width.
double SegmentDistance(double r, double c, double r0, double c0, double r1, double c1, double halfWidth) {
    const double dr = r1 - r0, dc = c1 - c0;
    const double t = Clamp(((r - r0) * dr + (c - c0) * dc) / (dr * dr + dc * dc), 0.0, 1.0);
    return Length(r - r0 - t * dr, c - c0 - t * dc) - halfWidth;
}

// Signed distance to an ellipse (approximate away from the boundary, exact enough for shading).
double EllipseDistance(double r, double c, double cr, double cc, double radiusR, double radiusC) {
    const double q = Length((r - cr) / radiusR, (c - cc) / radiusC);
    return (q - 1.0) * std::min(radiusR, radiusC);
}

// Signed distance to a rectangle with rounded corners.
double RoundedBoxDistance(double r, double c, double cr, double cc, double halfR, double halfC, double radius) {
    const double qr = std::abs(r - cr) - halfR + radius, qc = std::abs(c - cc) - halfC + radius;
    return Length(std::max(qr, 0.0), std::max(qc, 0.0)) + std::min(std::max(qr, qc), 0.0) - radius;
}

// Smoothly interpolated random values on a lattice of cellR x cellC pixels, in [-1, 1].
class ValueNoise {
public:
    ValueNoise(SplitMix64& rng, double cellR, double cellC) : cellR_(cellR), cellC_(cellC) {
        for (double& v : lattice_) v = 2.0 * rng.Uniform() - 1.0;
    }
    double operator()(double r, double c) const {
        const double fr = (r + kOffset) / cellR_, fc = (c + kOffset) / cellC_;
        const int ir = static_cast<int>(fr), ic = static_cast<int>(fc);
        const double tr = SmoothStep(fr - ir), tc = SmoothStep(fc - ic);
        const double top = At(ir, ic) + (At(ir, ic + 1) - At(ir, ic)) * tc;
        const double bottom = At(ir + 1, ic) + (At(ir + 1, ic + 1) - At(ir + 1, ic)) * tc;
        return top + (bottom - top) * tr;
    }

private:
    static constexpr int kLattice = 160;
    static constexpr double kOffset = 150.0;  // canvases reach at most this far outside the window
    double At(int r, int c) const { return lattice_[(r % kLattice) * kLattice + c % kLattice]; }
    double cellR_, cellC_;
    double lattice_[kLattice * kLattice];
};

// A scene in the stored orientation (row r downwards, column c across), with margins around the
// 64 x 64 window wide enough for the blur.
class Canvas {
public:
    Canvas(int marginRows, int marginCols)
        : marginRows_(marginRows), marginCols_(marginCols), cols_(kSide + 2 * marginCols),
          values_(static_cast<size_t>(kSide + 2 * marginRows) * cols_, 0.0) {}
    int RowBegin() const { return -marginRows_; }
    int RowEnd() const { return kSide + marginRows_; }
    int ColBegin() const { return -marginCols_; }
    int ColEnd() const { return kSide + marginCols_; }
    double& At(int r, int c) { return values_[static_cast<size_t>(r + marginRows_) * cols_ + (c + marginCols_)]; }
    double At(int r, int c) const { return values_[static_cast<size_t>(r + marginRows_) * cols_ + (c + marginCols_)]; }
    template <typename F>
    void Add(F f) {
        for (int r = RowBegin(); r < RowEnd(); ++r)
            for (int c = ColBegin(); c < ColEnd(); ++c) At(r, c) += f(static_cast<double>(r), static_cast<double>(c));
    }

private:
    int marginRows_, marginCols_, cols_;
    std::vector<double> values_;
};

// Fine texture: two scales of value noise.
void AddTexture(Canvas& canvas, SplitMix64& rng, double amplitude) {
    ValueNoise fine(rng, 2.5, 2.5), medium(rng, 6.0, 7.0);
    canvas.Add([&](double r, double c) { return amplitude * (0.6 * fine(r, c) + 0.8 * medium(r, c)); });
}

void RenderGeneric(Canvas& canvas, SplitMix64& rng) {
    ValueNoise broad(rng, 30.0, 30.0), middle(rng, 13.0, 13.0);
    const double tiltR = rng.Between(-0.004, 0.004), tiltC = rng.Between(-0.004, 0.004);
    canvas.Add([&](double r, double c) {
        return 0.5 + 0.3 * broad(r, c) + 0.12 * middle(r, c) + tiltR * (r - 32.0) + tiltC * (c - 32.0);
    });
    const int shapes = 2 + static_cast<int>(rng.Uniform() * 3.0);
    for (int i = 0; i < shapes; ++i) {
        const double cr = rng.Between(-10.0, 74.0), cc = rng.Between(-10.0, 74.0);
        const double radiusR = rng.Between(5.0, 22.0), radiusC = rng.Between(5.0, 22.0);
        const double softness = rng.Uniform() < 0.5 ? rng.Between(0.7, 1.5) : rng.Between(3.0, 8.0);
        const double amplitude = (rng.Uniform() < 0.5 ? -1.0 : 1.0) * rng.Between(0.15, 0.35);
        canvas.Add([=](double r, double c) {
            return amplitude * Inside(EllipseDistance(r, c, cr, cc, radiusR, radiusC), softness);
        });
    }
    if (rng.Uniform() < 0.6) {  // a straight edge across the picture
        const double r0 = rng.Between(10.0, 54.0), slope = rng.Between(-0.6, 0.6);
        const double amplitude = (rng.Uniform() < 0.5 ? -1.0 : 1.0) * rng.Between(0.12, 0.25);
        canvas.Add([=](double r, double c) { return amplitude * Inside(r - r0 - slope * (c - 32.0), 1.0); });
    }
    const int strokes = 1 + static_cast<int>(rng.Uniform() * 3.0);
    for (int i = 0; i < strokes; ++i) {
        const double r0 = rng.Between(-5.0, 69.0), c0 = rng.Between(-5.0, 69.0);
        const double r1 = r0 + rng.Between(-40.0, 40.0), c1 = c0 + rng.Between(-40.0, 40.0);
        const double halfWidth = rng.Between(0.5, 1.8);
        const double amplitude = (rng.Uniform() < 0.5 ? -1.0 : 1.0) * rng.Between(0.15, 0.3);
        canvas.Add([=](double r, double c) {
            return amplitude * Inside(SegmentDistance(r, c, r0, c0, r1, c1, halfWidth), 1.0);
        });
    }
    AddTexture(canvas, rng, 0.05);
}

// A bright smooth band along the top over a darker textured area with bright blobs and thin
// vertical strokes.
void RenderBandBlobs(Canvas& canvas, SplitMix64& rng) {
    ValueNoise texture(rng, 4.0, 4.0), coarse(rng, 11.0, 9.0);
    canvas.Add([&](double r, double c) {
        const double band = Inside(r - 15.0, 6.0) * Inside(2.0 - r, 3.0);
        return 0.3 + 0.55 * band + (1.0 - band) * (0.12 * texture(r, c) + 0.1 * coarse(r, c));
    });
    for (int i = 0; i < 5; ++i) {
        const double cr = rng.Between(25.0, 60.0), cc = rng.Between(0.0, 64.0), radius = rng.Between(2.5, 6.0);
        canvas.Add([=](double r, double c) { return 0.45 * Inside(Length(r - cr, c - cc) - radius, 1.5); });
    }
    for (int i = 0; i < 4; ++i) {
        const double c0 = rng.Between(4.0, 60.0), r0 = rng.Between(18.0, 30.0), lean = rng.Between(-3.0, 3.0);
        const double amplitude = i % 2 ? 0.3 : -0.25;
        canvas.Add([=](double r, double c) {
            return amplitude * Inside(SegmentDistance(r, c, r0, c0, 70.0, c0 + lean, 0.6), 0.8);
        });
    }
}

// The rounded corner of a lighter panel inside a dark border, crossed by a thin dark vertical
// line; each horizontal edge repeats faintly about 28 rows lower.
void RenderPanelCorner(Canvas& canvas, SplitMix64& rng) {
    auto panel = [](double r, double c) { return Inside(RoundedBoxDistance(r, c, 60.0, 62.0, 44.0, 48.0, 11.0), 1.2); };
    auto line = [](double r, double c) { return Inside(SegmentDistance(r, c, -80.0, 41.0, 150.0, 42.5, 0.7), 0.8); };
    canvas.Add(
        [&](double r, double c) { return 0.2 + 0.45 * panel(r, c) + 0.12 * panel(r - 28.0, c) - 0.3 * line(r, c); });
    AddTexture(canvas, rng, 0.025);
}

// A thin dark vertical line through a bright flat area beside ghosted strokes like lettering
// that repeat about 27 rows lower; the lower part darkens.
void RenderLettering(Canvas& canvas, SplitMix64& rng) {
    struct Stroke {
        double r0, c0, r1, c1;
    };
    std::vector<Stroke> strokes;
    for (int letter = 0; letter < 4; ++letter) {
        const double top = rng.Between(3.0, 8.0), left = 27.0 + 9.0 * letter, height = rng.Between(11.0, 15.0);
        strokes.push_back({top, left, top + height, left});
        strokes.push_back({top, left, top, left + 5.5});
        if (rng.Uniform() < 0.6) strokes.push_back({top + height / 2, left, top + height / 2, left + 4.5});
        if (rng.Uniform() < 0.5) strokes.push_back({top, left + 5.5, top + height, left + 5.5});
    }
    auto lettering = [strokes](double r, double c) {
        double ink = 0.0;
        for (const Stroke& s : strokes)
            ink = std::max(ink, Inside(SegmentDistance(r, c, s.r0, s.c0, s.r1, s.c1, 0.8), 0.9));
        return ink;
    };
    canvas.Add([&](double r, double c) {
        const double line = Inside(std::abs(c - 17.0) - 0.7, 0.8);
        const double darkening = SmoothStep((r - 38.0) / 24.0);
        return 0.75 - 0.3 * line - 0.35 * lettering(r, c) - 0.14 * lettering(r - 27.0, c) - 0.22 * darkening;
    });
    AddTexture(canvas, rng, 0.02);
}

// An almost flat mid-grey field with one soft dark smudge entering from the right edge.
void RenderSmudge(Canvas& canvas, SplitMix64& rng) {
    ValueNoise gentle(rng, 28.0, 28.0);
    const double cr = rng.Between(30.0, 42.0);
    canvas.Add([&](double r, double c) {
        return 0.6 + 0.04 * gentle(r, c) - 0.5 * Inside(EllipseDistance(r, c, cr, 72.0, 15.0, 20.0), 12.0);
    });
    AddTexture(canvas, rng, 0.02);
}

// A smooth low-contrast grey field with soft dark and bright masses and no sharp edge.
void RenderMasses(Canvas& canvas, SplitMix64& rng) {
    ValueNoise broad(rng, 22.0, 22.0);
    canvas.Add([&](double r, double c) { return 0.5 + 0.18 * broad(r, c); });
    for (int i = 0; i < 4; ++i) {
        const double cr = rng.Between(0.0, 64.0), cc = rng.Between(0.0, 64.0), radius = rng.Between(8.0, 16.0);
        const double amplitude = i % 2 ? 0.2 : -0.22;
        canvas.Add([=](double r, double c) { return amplitude * Inside(Length(r - cr, c - cc) - radius, 14.0); });
    }
    AddTexture(canvas, rng, 0.02);
}

// A dark streaky texture over the upper half to two thirds that brightens into a flat light
// band at the bottom.
void RenderStreaks(Canvas& canvas, SplitMix64& rng) {
    ValueNoise streaks(rng, 14.0, 2.2), broad(rng, 20.0, 9.0);
    canvas.Add([&](double r, double c) {
        const double light = SmoothStep((r - 36.0) / 14.0);
        return 0.3 + 0.5 * light + (1.0 - light) * (0.2 * streaks(r, c) + 0.08 * broad(r, c));
    });
    AddTexture(canvas, rng, 0.015);
}

// A flat mid-grey area beside a soft bright band and a narrow dark curved band.
void RenderCurvedBand(Canvas& canvas, SplitMix64& rng) {
    const double bandC = rng.Between(34.0, 40.0);
    canvas.Add([&](double r, double c) {
        const double bright = Inside(std::abs(c - bandC - 0.08 * r) - 5.0, 6.0);
        const double arc = Inside(std::abs(Length(r - 30.0, c - 100.0) - 48.0) - 1.6, 1.5);
        return 0.5 + 0.3 * bright - 0.45 * arc;
    });
    AddTexture(canvas, rng, 0.02);
}

// A dark scene with a bright, smoothly shaded wedge in the upper right and a near-black lower
// third.
void RenderWedge(Canvas& canvas, SplitMix64& rng) {
    ValueNoise dim(rng, 12.0, 12.0);
    canvas.Add([&](double r, double c) {
        const double wedge = Inside(r - 0.55 * (c - 6.0), 1.5) * Inside(r - 36.0, 3.0);
        const double black = SmoothStep((r - 40.0) / 5.0);
        const double shade = 0.45 + 0.45 * Clamp(c / 64.0, 0.0, 1.0) - 0.25 * Clamp(r / 36.0, 0.0, 1.0);
        return (1.0 - black) * (0.22 + 0.08 * dim(r, c) + wedge * shade) + black * 0.03;
    });
    AddTexture(canvas, rng, 0.02);
}

void Render(Scene scene, Canvas& canvas, SplitMix64& rng) {
    switch (scene) {
        case Scene::kGeneric:
            return RenderGeneric(canvas, rng);
        case Scene::kBandBlobs:
            return RenderBandBlobs(canvas, rng);
        case Scene::kPanelCorner:
            return RenderPanelCorner(canvas, rng);
        case Scene::kLettering:
            return RenderLettering(canvas, rng);
        case Scene::kSmudge:
            return RenderSmudge(canvas, rng);
        case Scene::kMasses:
            return RenderMasses(canvas, rng);
        case Scene::kStreaks:
            return RenderStreaks(canvas, rng);
        case Scene::kCurvedBand:
            return RenderCurvedBand(canvas, rng);
        case Scene::kWedge:
            return RenderWedge(canvas, rng);
    }
}

// The 64 x 64 window of the scene blurred by the kernel (normalised to sum 1). The kernel's
// x runs along the picture's rows once the library has turned the patch, which is down the
// stored columns: with (x, y) = (r, 63 - c),
//   out(x, y) = sum K(u, v) in(x + w/2 - u, y + h/2 - v).
std::vector<double> BlurWindow(const Canvas& canvas, const KernelRecord& kernel) {
    struct Tap {
        int dr, dc;
        double weight;
    };
    std::vector<Tap> taps;
    double total = 0.0;
    for (int v = 0; v < kernel.height; ++v)
        for (int u = 0; u < kernel.width; ++u) {
            const double k = kernel.data[static_cast<size_t>(v) * kernel.width + u];
            if (k == 0.0) continue;
            taps.push_back({kernel.width / 2 - u, v - kernel.height / 2, k});
            total += k;
        }
    std::vector<double> window(kSize, 0.0);
    for (int r = 0; r < kSide; ++r)
        for (int c = 0; c < kSide; ++c) {
            double sum = 0.0;
            for (const Tap& t : taps) sum += t.weight * canvas.At(r + t.dr, c + t.dc);
            window[r * kSide + c] = sum / total;
        }
    return window;
}

std::vector<int> ParseLevels(const char* text) {
    std::vector<int> levels;
    std::istringstream in(text);
    for (int level; in >> level;) levels.push_back(level);
    return levels;
}

// The given level of every cell, -1 where none is given.
std::vector<int> GivenCells(const SlotFigures& f) {
    std::vector<int> given(kSize, -1);
    const std::vector<int> row0 = ParseLevels(f.row0), tail = ParseLevels(f.row63Tail);
    for (size_t i = 0; i < row0.size(); ++i) given[i] = row0[i];
    for (size_t i = 0; i < tail.size(); ++i) given[63 * kSide + kSide - tail.size() + i] = tail[i];
    if (f.corner0Right >= 0) given[kSide - 1] = f.corner0Right;
    if (f.corner63Left >= 0) given[63 * kSide] = f.corner63Left;
    return given;
}

// Level k's stored value in units of 1e-5: k / 255 rounded to five decimals.
long ValueUnits(int level) { return (static_cast<long>(level) * 200000 + 255) / 510; }

// Adds to field a smooth correction that gives every given cell its level exactly and fades
// out over 16 rows (the blur's direction) and 10 columns.
void ImposeGivenCells(std::vector<double>& field, const std::vector<int>& given) {
    for (int edgeRow : {0, kSide - 1}) {
        std::vector<double> delta(kSide, 0.0);
        std::vector<int> distance(kSide, kSide);  // columns to the nearest given cell of the row
        for (int c = 0; c < kSide; ++c)
            if (given[edgeRow * kSide + c] >= 0) {
                for (int d = 0; d < kSide; ++d) {
                    const int dist = std::abs(d - c);
                    if (dist < distance[d]) {
                        distance[d] = dist;
                        delta[d] = given[edgeRow * kSide + c] - field[edgeRow * kSide + c];
                    }
                }
            }
        for (int r = 0; r < kSide; ++r) {
            const double rowWeight = 1.0 - SmoothStep(std::abs(r - edgeRow) / 16.0);
            for (int c = 0; c < kSide; ++c)
                field[r * kSide + c] += delta[c] * rowWeight * (1.0 - SmoothStep(distance[c] / 10.0));
        }
    }
}

struct Patch {
    std::vector<int> levels;
    std::vector<double> field;  // the unrounded levels, which say which way a cell rounds best
    std::vector<bool> fixed;    // given cells and the cells that hold the lowest and highest level
};

// Mean figure as the target mean level (for the tone curve's search).
double TargetMeanLevel(const SlotFigures& f) {
    switch (f.meanKind) {
        case MeanFigure::kValues5:
            return f.mean * 255.0 / 100000.0;
        case MeanFigure::kLevels2:
            return f.mean / 100.0;
        case MeanFigure::kSum:
            return f.mean / static_cast<double>(kSize);
    }
    return 0.0;
}

// The field mapped to [min, max] by the tone curve t / (t + a (1 - t)) with a = (1 - b) / b, and
// the grain added.
std::vector<double> ToneField(const std::vector<double>& normalised, const std::vector<double>& grain,
                              const SlotFigures& f, double b) {
    const double a = (1.0 - b) / b;
    std::vector<double> field(kSize);
    for (int i = 0; i < kSize; ++i) {
        const double t = normalised[i];
        field[i] = f.minLevel + (f.maxLevel - f.minLevel) * (t / (t + a * (1.0 - t))) + grain[i];
    }
    return field;
}

double ClampedMean(const std::vector<double>& field, const SlotFigures& f) {
    double sum = 0.0;
    for (double v : field) sum += Clamp(v, f.minLevel, f.maxLevel);
    return sum / kSize;
}

class Finisher {
public:
    Finisher(Patch& p, const SlotFigures& f) : p_(p), f_(f), count_(256, 0) {
        for (int level : p_.levels) ++count_[level];
    }

    void Move(int i, int to) {
        --count_[p_.levels[i]];
        ++count_[to];
        p_.levels[i] = to;
    }
    bool Interior(int level) const { return level > f_.minLevel && level < f_.maxLevel; }
    bool Movable(int i) const { return !p_.fixed[i] && Interior(p_.levels[i]); }
    int Distinct() const {
        int n = 0;
        for (int level = f_.minLevel; level <= f_.maxLevel; ++level) n += count_[level] > 0;
        return n;
    }

    // A movable cell of the level, the one whose unrounded level lies nearest to `to`; -1 if none.
    int CellToMove(int level, int to) const {
        int best = -1;
        for (int i = 0; i < kSize; ++i)
            if (p_.levels[i] == level && Movable(i) &&
                (best < 0 || std::abs(p_.field[i] - to) < std::abs(p_.field[best] - to)))
                best = i;
        return best;
    }

    // Brings the number of distinct levels to the figure. A missing level is filled by a chain of
    // one-level moves from the nearest level that can spare a cell (each level in between passes
    // one cell on and receives one), so no cell jumps by more than one level. A surplus level,
    // the least used one that holds only movable cells, gives its cells to the nearest levels in
    // use.
    bool FixDistinct() {
        if (f_.distinct < 0) return true;
        while (Distinct() < f_.distinct) {
            int bestMissing = -1, bestDirection = 0, bestLength = kSize;
            for (int m = f_.minLevel + 1; m < f_.maxLevel; ++m) {
                if (count_[m] > 0) continue;
                for (int direction : {-1, 1}) {
                    for (int d = 1; d < bestLength; ++d) {
                        const int level = m + direction * d;
                        if (!Interior(level) || count_[level] == 0 || CellToMove(level, m) < 0) break;
                        if (count_[level] >= 2) {
                            bestMissing = m;
                            bestDirection = direction;
                            bestLength = d;
                            break;
                        }
                    }
                }
            }
            if (bestMissing < 0) return false;
            for (int d = 1; d <= bestLength; ++d) {
                const int from = bestMissing + bestDirection * d, to = from - bestDirection;
                Move(CellToMove(from, to), to);
            }
        }
        while (Distinct() > f_.distinct) {
            int surplus = -1;
            for (int level = f_.minLevel + 1; level < f_.maxLevel; ++level) {
                if (count_[level] == 0 || (surplus >= 0 && count_[level] >= count_[surplus])) continue;
                bool allMovable = true;
                for (int i = 0; i < kSize && allMovable; ++i) allMovable = p_.levels[i] != level || !p_.fixed[i];
                if (allMovable) surplus = level;
            }
            if (surplus < 0) return false;
            for (int i = 0; i < kSize; ++i) {
                if (p_.levels[i] != surplus) continue;
                int to = -1;
                for (int d = 1; to < 0 && d < 256; ++d) {
                    const int below = surplus - d, above = surplus + d;
                    const bool belowOk = Interior(below) && count_[below] > 0;
                    const bool aboveOk = Interior(above) && count_[above] > 0;
                    if (belowOk && aboveOk) to = p_.field[i] < surplus ? below : above;
                    else if (belowOk) to = below;
                    else if (aboveOk) to = above;
                }
                if (to < 0) return false;
                Move(i, to);
            }
        }
        return true;
    }

    long Metric() const {
        long m = 0;
        for (int level : p_.levels) m += f_.meanKind == MeanFigure::kValues5 ? ValueUnits(level) : level;
        return m;
    }
    // Distance of the metric from its target, in metric units (0 when the figure holds with
    // margin to spare).
    long Error() const {
        const long metric = Metric();
        switch (f_.meanKind) {
            case MeanFigure::kValues5: {  // aim within half a level step of 4096 times the mean
                const long error = metric - f_.mean * kSize;
                return std::abs(error) <= 200 ? 0 : error;
            }
            case MeanFigure::kLevels2:
                return metric - (f_.mean * kSize + 50) / 100;
            case MeanFigure::kSum:
                return metric - f_.mean;
        }
        return 0;
    }

    // Moves cells one level towards the target, the cells whose unrounded level leans furthest
    // that way first, never changing which levels occur.
    bool FixMean() {
        for (int pass = 0; pass < 64; ++pass) {
            const long error = Error();
            if (error == 0) return true;
            const int step = error < 0 ? 1 : -1;
            std::vector<int> order;
            for (int i = 0; i < kSize; ++i)
                if (Movable(i)) order.push_back(i);
            std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
                return step * (p_.field[a] - p_.levels[a]) > step * (p_.field[b] - p_.levels[b]);
            });
            bool moved = false;
            for (int i : order) {
                const long e = Error();
                if (e == 0 || (e < 0) != (step > 0)) break;
                const int from = p_.levels[i], to = from + step;
                if (!Interior(to) || count_[from] < 2 || (f_.distinct >= 0 && count_[to] == 0)) continue;
                Move(i, to);
                moved = true;
            }
            if (!moved) return false;
        }
        return Error() == 0;
    }

private:
    Patch& p_;
    const SlotFigures& f_;
    std::vector<int> count_;
};

// Rounds the field to levels: given cells exactly, the rest clamped to [min, max]; the figure's
// zeros are the cells lowest in the field; the lowest and highest levels are made to occur.
Patch Quantise(const std::vector<double>& field, const std::vector<int>& given, const SlotFigures& f) {
    Patch p{std::vector<int>(kSize), field, std::vector<bool>(kSize, false)};
    for (int i = 0; i < kSize; ++i) {
        if (given[i] >= 0) {
            p.levels[i] = given[i];
            p.fixed[i] = true;
        } else {
            p.levels[i] = static_cast<int>(std::floor(Clamp(field[i], f.minLevel, f.maxLevel) + 0.5));
        }
    }
    std::vector<int> order;
    for (int i = 0; i < kSize; ++i)
        if (given[i] < 0) order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return field[a] < field[b]; });
    if (f.zeros >= 0) {  // exactly that many cells at 0, the minimum
        for (size_t k = 0; k < order.size(); ++k) {
            const int i = order[k];
            if (static_cast<int>(k) < f.zeros) {
                p.levels[i] = 0;
                p.fixed[i] = true;
            } else if (p.levels[i] == 0) {
                p.levels[i] = 1;
            }
        }
    }
    bool hasMin = false, hasMax = false;
    for (int i = 0; i < kSize; ++i) {
        hasMin = hasMin || (p.levels[i] == f.minLevel && (p.fixed[i] || given[i] >= 0));
        hasMax = hasMax || (p.levels[i] == f.maxLevel && given[i] >= 0);
    }
    if (!hasMin) {
        p.levels[order.front()] = f.minLevel;
        p.fixed[order.front()] = true;
    }
    if (!hasMax) {
        p.levels[order.back()] = f.maxLevel;
        p.fixed[order.back()] = true;
    }
    return p;
}

// Every figure of the slot, checked on the finished levels; the first one that fails is named.
std::string CheckFigures(const std::vector<int>& levels, const SlotFigures& f) {
    const auto [low, high] = std::minmax_element(levels.begin(), levels.end());
    if (*low != f.minLevel || *high != f.maxLevel) return "lowest or highest level";
    long sum = 0, units = 0;
    std::vector<int> count(256, 0);
    for (int level : levels) {
        sum += level;
        units += ValueUnits(level);
        ++count[level];
    }
    switch (f.meanKind) {
        case MeanFigure::kValues5:
            if (std::abs(units - f.mean * kSize) >= kSize / 2) return "mean value";
            break;
        case MeanFigure::kLevels2:
            if (std::abs(sum * 100 - f.mean * kSize) >= kSize / 2) return "mean level";
            break;
        case MeanFigure::kSum:
            if (sum != f.mean) return "sum of levels";
            break;
    }
    int distinct = 0;
    for (int c : count) distinct += c > 0;
    if (f.distinct >= 0 && distinct != f.distinct) return "distinct levels";
    if (f.zeros >= 0 && count[0] != f.zeros) return "zeros";
    const std::vector<int> given = GivenCells(f);
    for (int i = 0; i < kSize; ++i)
        if (given[i] >= 0 && levels[i] != given[i]) return "given cell " + std::to_string(i);
    return "";
}

// Sum of absolute level differences from the best constant (the median).
double DistanceFromFlat(const std::vector<int>& levels) {
    std::vector<int> sorted(levels);
    std::nth_element(sorted.begin(), sorted.begin() + kSize / 2, sorted.end());
    const int median = sorted[kSize / 2];
    double sum = 0.0;
    for (int level : levels) sum += std::abs(level - median);
    return sum;
}

// Sum of absolute level differences from a plane a + b r + c c fitted by iteratively reweighted
// least squares (an estimate of the best plane in that sum).
double DistanceFromPlane(const std::vector<int>& levels) {
    double coef[3] = {0.0, 0.0, 0.0};
    std::vector<double> weight(kSize, 1.0);
    double distance = 0.0;
    for (int iteration = 0; iteration < 30; ++iteration) {
        double m[3][4] = {};
        for (int i = 0; i < kSize; ++i) {
            const double x[3] = {1.0, static_cast<double>(i / kSide), static_cast<double>(i % kSide)};
            for (int j = 0; j < 3; ++j) {
                for (int k = 0; k < 3; ++k) m[j][k] += weight[i] * x[j] * x[k];
                m[j][3] += weight[i] * x[j] * levels[i];
            }
        }
        for (int j = 0; j < 3; ++j)  // Gauss-Jordan on the 3 x 3 normal equations
            for (int k = 0; k < 3; ++k) {
                if (k == j) continue;
                const double factor = m[k][j] / m[j][j];
                for (int l = 0; l < 4; ++l) m[k][l] -= factor * m[j][l];
            }
        for (int j = 0; j < 3; ++j) coef[j] = m[j][3] / m[j][j];
        distance = 0.0;
        for (int i = 0; i < kSize; ++i) {
            const double residual = std::abs(levels[i] - coef[0] - coef[1] * (i / kSide) - coef[2] * (i % kSide));
            distance += residual;
            weight[i] = 1.0 / std::max(residual, 0.5);
        }
    }
    return distance;
}

// Cell i of the patch seen under one of the eight turns and mirrors of the square.
int Transformed(const std::vector<int>& levels, int transform, int i) {
    int r = i / kSide, c = i % kSide;
    if (transform & 4) std::swap(r, c);
    if (transform & 2) r = kSide - 1 - r;
    if (transform & 1) c = kSide - 1 - c;
    return levels[r * kSide + c];
}

// Smallest sum of absolute level differences between patch a and any turn or mirror of b.
double DistanceBetween(const std::vector<int>& a, const std::vector<int>& b) {
    double best = 1e18;
    for (int t = 0; t < 8; ++t) {
        double sum = 0.0;
        for (int i = 0; i < kSize; ++i) sum += std::abs(a[i] - Transformed(b, t, i));
        best = std::min(best, sum);
    }
    return best;
}

// One candidate scene of a slot, toned to the slot's mean with its given cells imposed, and
// how far the given cells had to be pulled (sum of absolute level differences).
struct Candidate {
    std::vector<double> field;
    double pull;
};

Candidate MakeCandidate(const SlotFigures& f, const KernelRecord& kernel, const std::vector<int>& given,
                        uint64_t seed) {
    SplitMix64 rng(seed);
    Canvas canvas(kernel.width, kernel.height);
    Render(f.scene, canvas, rng);
    const std::vector<double> blurred = BlurWindow(canvas, kernel);
    const auto [low, high] = std::minmax_element(blurred.begin(), blurred.end());
    std::vector<double> normalised(kSize), grain(kSize);
    for (int i = 0; i < kSize; ++i) {
        normalised[i] = (blurred[i] - *low) / (*high - *low);
        grain[i] = 0.9 * rng.Normal();
    }
    // The tone curve's parameter b in (0, 1): a larger b brightens; bisect on the mean with the
    // given cells in place.
    const double target = TargetMeanLevel(f);
    double lowB = 0.005, highB = 0.995;
    for (int iteration = 0; iteration < 60; ++iteration) {
        const double b = 0.5 * (lowB + highB);
        std::vector<double> field = ToneField(normalised, grain, f, b);
        ImposeGivenCells(field, given);
        if (ClampedMean(field, f) < target) lowB = b;
        else highB = b;
    }
    Candidate candidate{ToneField(normalised, grain, f, 0.5 * (lowB + highB)), 0.0};
    for (int i = 0; i < kSize; ++i)
        if (given[i] >= 0) candidate.pull += std::abs(given[i] - candidate.field[i]);
    ImposeGivenCells(candidate.field, given);
    return candidate;
}

// The slot's patch from the candidate scene that agrees best with the given cells.
bool MakePatch(int slot, std::vector<int>& levels) {
    constexpr int kCandidates = 8;
    const SlotFigures& f = kFigures[slot];
    const KernelRecord& kernel = *TWKernelLib::CTWKernelLibManager2::Record(f.kernel);
    const std::vector<int> given = GivenCells(f);
    Candidate best{{}, 1e18};
    for (int k = 0; k < kCandidates; ++k) {
        Candidate c = MakeCandidate(f, kernel, given, 0x1A7C4E0000ULL + 104729ULL * slot + 7919ULL * k);
        if (c.pull < best.pull) best = std::move(c);
    }
    Patch p = Quantise(best.field, given, f);
    Finisher finisher(p, f);
    if (!finisher.FixDistinct() || !finisher.FixMean()) {
        std::fprintf(stderr, "slot %d: cannot meet its distinct levels and mean\n", slot);
        return false;
    }
    const std::string failed = CheckFigures(p.levels, f);
    if (!failed.empty()) {
        std::fprintf(stderr, "slot %d: %s differs from its figure\n", slot, failed.c_str());
        return false;
    }
    levels = p.levels;
    return true;
}

// The figures that span several slots: no level 0 or 255 in slots 8 to 15, and slots 16 to 23
// together use every level from 23 to 226.
bool CheckAcrossSlots(const std::vector<std::vector<int>>& patches) {
    std::vector<bool> used(256, false);
    for (int s = 8; s <= 23; ++s)
        for (int level : patches[s]) {
            if (s <= 15 && (level == 0 || level == 255)) {
                std::fprintf(stderr, "slot %d: holds level %d\n", s, level);
                return false;
            }
            if (s >= 16) used[level] = true;
        }
    for (int level = 0; level < 256; ++level)
        if (used[level] != (level >= 23 && level <= 226)) {
            std::fprintf(stderr, "slots 16-23: level %d is %s\n", level, used[level] ? "used" : "missing");
            return false;
        }
    return true;
}

// Every patch must stay far from flat ground and from the other patches: the lookup takes a
// window for a patch when they differ by less than the threshold.
bool CheckDistances(const std::vector<std::vector<int>>& patches) {
    bool ok = true;
    for (int s = 0; s < kSlotCount; ++s) {
        const double flat = DistanceFromFlat(patches[s]), plane = DistanceFromPlane(patches[s]);
        double nearest = 1e18;
        for (int t = 0; t < kSlotCount; ++t)
            if (t != s) nearest = std::min(nearest, DistanceBetween(patches[s], patches[t]));
        std::printf("slot %2d: distance from flat %6.1f, from a plane %6.1f, from another patch %7.1f thresholds\n", s,
                    flat / kThresholdLevels, plane / kThresholdLevels, nearest / kThresholdLevels);
        if (flat < 3.0 * kThresholdLevels || plane < 3.0 * kThresholdLevels || nearest < 5.0 * kThresholdLevels) {
            std::fprintf(stderr, "slot %d: too close to flat ground or to another patch\n", s);
            ok = false;
        }
    }
    return ok;
}

std::string LoaderSource(int group, const std::vector<std::vector<int>>& patches) {
    const Group& g = kGroups[group];
    const int last = g.firstSlot + g.slots - 1;
    std::string kernels;
    for (int s = g.firstSlot; s <= last; ++s)
        kernels += (s > g.firstSlot ? ", " : "") + std::to_string(kFigures[s].kernel);
    std::string out;
    out += "// Generated by tools/make_image_patches.cpp; do not edit.\n";
    out += "// The loader of image-patch slots " + std::to_string(g.firstSlot) + "-" + std::to_string(last) +
           ": synthetic grey patches made to the figures given\n";
    out += "// for these slots, each as 64 rows of 64 grey levels (one row a line), as loaded, before the\n";
    out += "// library's quarter turn.\n";
    out += "#include \"patch_data/image_patch_loaders.h\"\n";
    out += "#include \"patch_data/image_patch_loading.h\"\n\n";
    out += "namespace {\n\n";
    out += "const int kKernels[" + std::to_string(g.slots) + "] = {" + kernels + "};\n\n";
    out += "// clang-format off\n";
    out += "const unsigned char kLevels[" + std::to_string(g.slots) + "][kImagePatchSize] = {\n";
    for (int s = g.firstSlot; s <= last; ++s) {
        out += "    {  // slot " + std::to_string(s) + "\n";
        for (int r = 0; r < kSide; ++r) {
            out += "        ";
            for (int c = 0; c < kSide; ++c) out += std::to_string(patches[s][r * kSide + c]) + ",";
            out += "\n";
        }
        out += "    },\n";
    }
    out += "};\n// clang-format on\n\n";
    out += "ImagePatchEntry entries[" + std::to_string(g.slots) + "];\n\n";
    out += "}  // namespace\n\n";
    out += "int LoadImagePatchGroup" + std::to_string(group + 1) +
           "() { return AppendImagePatches(kLevels, kKernels, entries, " + std::to_string(g.slots) + "); }\n";
    return out;
}

// Writes through a temporary name, so a failure never leaves a half-written file.
bool WriteFile(const std::string& target, const std::string& text) {
    const std::string temporary = target + ".tmp";
    FILE* out = std::fopen(temporary.c_str(), "wb");
    if (!out) {
        std::fprintf(stderr, "Cannot create %s\n", temporary.c_str());
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    if (std::fclose(out) != 0 || !written || std::rename(temporary.c_str(), target.c_str()) != 0) {
        std::remove(temporary.c_str());
        std::fprintf(stderr, "Cannot write %s\n", target.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Usage: %s output_folder\n", argv[0]);
        return 1;
    }
    std::error_code error;
    if (!std::filesystem::is_directory(argv[1], error)) {
        std::fprintf(stderr, "No folder %s\n", argv[1]);
        return 1;
    }
    TWKernelLib::CTWKernelLibManager2::BuildKernelTable();
    std::vector<std::vector<int>> patches(kSlotCount);
    bool ok = true;
    for (int s = 0; s < kSlotCount && ok; ++s) ok = MakePatch(s, patches[s]);
    ok = ok && CheckAcrossSlots(patches) && CheckDistances(patches);
    TWKernelLib::CTWKernelLibManager2::FreeKernelTable();
    if (!ok) {
        std::fprintf(stderr, "Nothing written.\n");
        return 1;
    }
    for (int group = 0; group < 9; ++group) {
        const std::string name =
            std::string(argv[1]) + "/image_patch_loaders_group" + std::to_string(group + 1) + ".cpp";
        if (!WriteFile(name, LoaderSource(group, patches))) return 1;
    }
    return 0;
}
