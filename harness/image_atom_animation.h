// A cloud of coloured particles ("atoms") moving in straight lines at constant velocity, and
// their rendering into a three-plane canvas.
//
// Positions are in the animation's own width x height space (y grows with the canvas rows).
// SplatAtoms clears the canvas (three planes R, G, B of canvasWidth x canvasHeight doubles, plane
// after plane) and adds each atom's colour at its current position scaled by
// (canvasWidth / width, canvasHeight / height), spread bilinearly over the four pixels around it
// (weights (1 - dx)(1 - dy), dx(1 - dy), (1 - dx)dy, dx dy); contributions falling outside the
// canvas (or from positions that are not finite) are dropped; nothing is normalised or clamped.
// It needs width, height and the canvas sizes of at least 1, and returns -1 otherwise, else 0.
//
// CImageAtomAnimation owns a copy of its atoms. SetTime(t) puts every atom at start + t velocity;
// Step advances time by 1 and every atom by its velocity (repeated steps accumulate the sums, so
// they agree with SetTime up to rounding); the two copy operations fill count records of out and
// leave the animation as it is. Every operation returns 0, except Init: -1 (animation left empty)
// for a negative count or when memory is short.
#pragma once

#include "foundation/malloc_array.h"

struct ImageAtom {
    double startX, startY;
    double targetX, targetY;  // for the creator's use; never read here
    double velocityX, velocityY;
    double currentX, currentY;
    double red, green, blue;
};

int SplatAtoms(const ImageAtom* atoms, int count, int width, int height, int canvasWidth, int canvasHeight,
               double* canvas);

class CImageAtomAnimation {
public:
    CImageAtomAnimation() = default;
    virtual ~CImageAtomAnimation() = default;
    CImageAtomAnimation(const CImageAtomAnimation&) = delete;
    CImageAtomAnimation& operator=(const CImageAtomAnimation&) = delete;

    // Time 0, the space's size, and a copy of the count atoms (the caller keeps its array).
    int Init(int width, int height, const ImageAtom* atoms, int count);
    int SetTime(double t);
    int Step();
    // The atoms one step ahead of now.
    int GetNextAtoms(ImageAtom* out) const;
    // The atoms at time t.
    int GetAtomsAtTime(double t, ImageAtom* out) const;
    // SplatAtoms of the atoms as they are now (its -1 for bad sizes).
    int Render(int canvasWidth, int canvasHeight, double* canvas) const;

    double Time() const { return time_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    int AtomCount() const { return count_; }
    const ImageAtom* Atoms() const { return atoms_.get(); }

private:
    double time_ = 0.0;
    int width_ = 0;
    int height_ = 0;
    int count_ = 0;
    MallocArray<ImageAtom> atoms_;
};
