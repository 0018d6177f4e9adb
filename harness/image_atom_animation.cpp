/*
 * Moves a private copy of coloured points along straight lines and adds their colours into a
 * three-plane canvas. SetTime recomputes positions from the start points, while Step advances the
 * current ones. Render passes the current state to SplatAtoms and changes nothing, so a caller
 * moves the atoms between frames.
 */
#include "harness/image_atom_animation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

int SplatAtoms(const ImageAtom* atoms, int count, int width, int height, int canvasWidth, int canvasHeight,
               double* canvas) {
    if (width < 1 || height < 1 || canvasWidth < 1 || canvasHeight < 1) return -1;
    const size_t plane = static_cast<size_t>(canvasWidth) * static_cast<size_t>(canvasHeight);
    std::fill(canvas, canvas + 3 * plane, 0.0);
    double* red = canvas;
    double* green = canvas + plane;
    double* blue = canvas + 2 * plane;
    const double sx = static_cast<double>(canvasWidth) / width;
    const double sy = static_cast<double>(canvasHeight) / height;
    for (int i = 0; i < count; ++i) {
        const ImageAtom& atom = atoms[i];
        const double px = sx * atom.currentX, py = sy * atom.currentY;
        // Beyond these bounds (or not a number) none of the four pixels is on the canvas; the
        // test also keeps the conversions below within int.
        if (!(px > -1.0 && px < canvasWidth && py > -1.0 && py < canvasHeight)) continue;
        // Floor rather than truncation keeps dx and dy in 0 .. 1 left of or above the canvas: px =
        // -0.25 gives ix = -1 and dx = 0.75, so column 0 still receives its share.
        const double fx = std::floor(px), fy = std::floor(py);
        const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
        const double dx = px - fx, dy = py - fy;
        // The weights sum to 1 up to rounding. A position of (2.25, 5.5) gives 0.375, 0.125,
        // 0.375, 0.125.
        const double weights[4] = {(1 - dx) * (1 - dy), dx * (1 - dy), (1 - dx) * dy, dx * dy};
        for (int k = 0; k < 4; ++k) {
            // Bit 0 of k picks the column and bit 1 the row, in the order of the weights: k = 2 is
            // the pixel at (ix, iy + 1).
            const int x = ix + (k & 1), y = iy + (k >> 1);
            if (x < 0 || x >= canvasWidth || y < 0 || y >= canvasHeight) continue;
            const size_t at = static_cast<size_t>(y) * canvasWidth + x;
            red[at] += atom.red * weights[k];
            green[at] += atom.green * weights[k];
            blue[at] += atom.blue * weights[k];
        }
    }
    return 0;
}

int CImageAtomAnimation::Init(int width, int height, const ImageAtom* atoms, int count) {
    // The old atoms are dropped first, so a failure leaves the animation empty, and the incoming
    // array must not be the one this object holds. The sizes are stored unchecked; Render reports
    // bad ones.
    atoms_.reset();
    count_ = 0;
    time_ = 0.0;
    width_ = width;
    height_ = height;
    if (count < 0) return -1;
    MallocArray<ImageAtom> copy = AllocateMallocArray<ImageAtom>(static_cast<size_t>(count));
    if (!copy) return -1;
    if (count > 0) std::memcpy(copy.get(), atoms, sizeof(ImageAtom) * static_cast<size_t>(count));
    atoms_ = std::move(copy);
    count_ = count;
    return 0;
}

int CImageAtomAnimation::SetTime(double t) {
    time_ = t;
    for (int i = 0; i < count_; ++i) {
        ImageAtom& atom = atoms_[i];
        // Starting from the start point each time keeps rounding errors from building up and
        // allows any t, in any order.
        atom.currentX = atom.startX + t * atom.velocityX;
        atom.currentY = atom.startY + t * atom.velocityY;
    }
    return 0;
}

int CImageAtomAnimation::Step() {
    time_ += 1.0;
    for (int i = 0; i < count_; ++i) {
        ImageAtom& atom = atoms_[i];
        // This builds on the current position, so without a SetTime after Init the motion begins
        // at the current values the caller supplied.
        atom.currentX += atom.velocityX;
        atom.currentY += atom.velocityY;
    }
    return 0;
}

int CImageAtomAnimation::GetNextAtoms(ImageAtom* out) const {
    // The caller's array must have room for count_ records.
    for (int i = 0; i < count_; ++i) {
        out[i] = atoms_[i];
        out[i].currentX += out[i].velocityX;
        out[i].currentY += out[i].velocityY;
    }
    return 0;
}

int CImageAtomAnimation::GetAtomsAtTime(double t, ImageAtom* out) const {
    for (int i = 0; i < count_; ++i) {
        out[i] = atoms_[i];
        out[i].currentX = out[i].startX + t * out[i].velocityX;
        out[i].currentY = out[i].startY + t * out[i].velocityY;
    }
    return 0;
}

int CImageAtomAnimation::Render(int canvasWidth, int canvasHeight, double* canvas) const {
    return SplatAtoms(atoms_.get(), count_, width_, height_, canvasWidth, canvasHeight, canvas);
}
