// Fixed experiment on the particle animation: a picture flies apart into a grid of dots.
//
// RunAtomAnimationTest reads "aniIn.png" from the working directory (W x H pixels) and makes one
// atom per pixel with BuildGridAtoms, in an animation space of 4W x 4H; for frames k = 1 .. 100 it
// prints "time %04d\n", renders the atoms at time k - 1 onto a 4W x 4H canvas, steps, and saves
// the canvas as "aniOut%04d.png". The first frame shows the picture upright in the middle of a
// black canvas; the last shows the dots one step short of their grid places.
//
// Results: 0; kAnimationUnreadable ("Cannot open file ...") when the picture cannot be read;
// kAnimationFailed (one message) when memory is short or a frame cannot be saved.
#pragma once

#include "harness/image_atom_animation.h"
#include "platform/imaging/picture.h"

class CImageAtomAnimationTester {
public:
    virtual ~CImageAtomAnimationTester() = default;

    enum AnimationTestResult {
        kAnimationOk = 0,
        kAnimationUnreadable = -1,
        kAnimationFailed = -2,
    };

    static constexpr int kFrames = 100;

    static int RunAtomAnimationTest();

    // Fills W x H atoms, atom y W + x for pixel (x, y) (row 0 the bottom row): start
    // (x + 3W/2, y + 3H/2) in integer halves, target (2 + 4x, 2 + 4y), velocity a hundredth of the
    // way per step, current = start, colour the pixel's components / 255.
    static void BuildGridAtoms(const imaging::Picture& picture, ImageAtom* atoms);
};
