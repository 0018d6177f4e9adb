/*
 * Turns each pixel of a picture into a moving atom and saves the flight as numbered frames.
 * BuildGridAtoms sets the start, target and speed of the atoms, the animation takes its own copy,
 * and the loop renders, steps and saves into one reused canvas.
 */
#include "harness/image_atom_animation_tester.h"

#include <cstdio>

#include "foundation/malloc_array.h"
#include "foundation/my_simple_image_io.h"
#include "harness/kit_picture_planes.h"

namespace {

constexpr const char kInputName[] = "aniIn.png";

}  // namespace

void CImageAtomAnimationTester::BuildGridAtoms(const imaging::Picture& picture, ImageAtom* atoms) {
    const int width = picture.Width(), height = picture.Height();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            ImageAtom& atom = atoms[static_cast<size_t>(y) * width + x];
            // The halving is integer division, so atoms start on whole pixels: a width of 5 gives
            // the offset 7 on a canvas 20 wide.
            atom.startX = x + 3 * width / 2;
            atom.startY = y + 3 * height / 2;
            // Targets lie 4 apart, at 2, 6, 10 and so on up to 4 * width - 2, so the whole grid
            // stays on the canvas.
            atom.targetX = 2 + 4 * x;
            atom.targetY = 2 + 4 * y;
            // The numerator is a double, so the division keeps fractions: for a width of 10 and x
            // = 0 the atom goes from 15 to 2 at -0.13 per step.
            atom.velocityX = (atom.targetX - atom.startX) / kFrames;
            atom.velocityY = (atom.targetY - atom.startY) / kFrames;
            atom.currentX = atom.startX;
            atom.currentY = atom.startY;
            const imaging::Colour colour = picture.GetPixel(x, y);
            atom.red = colour.red / 255.0;
            atom.green = colour.green / 255.0;
            atom.blue = colour.blue / 255.0;
        }
}

int CImageAtomAnimationTester::RunAtomAnimationTest() {
    imaging::Picture picture;
    if (!LoadKitPicture(kInputName, &picture)) return kAnimationUnreadable;
    const int width = picture.Width(), height = picture.Height();
    // The picture holds at most imaging::kMaxPixels pixels, so 4W, 4H and W x H fit in an int.
    const int canvasWidth = 4 * width, canvasHeight = 4 * height;
    const int count = width * height;

    MallocArray<ImageAtom> atoms = AllocateMallocArray<ImageAtom>(static_cast<size_t>(count));
    const size_t plane = static_cast<size_t>(canvasWidth) * static_cast<size_t>(canvasHeight);
    MallocArray<double> canvas = AllocateMallocArray<double>(3 * plane);
    CImageAtomAnimation animation;
    if (!atoms || !canvas) {
        std::printf("Not enough memory to animate %s on a %d x %d canvas.\n", kInputName, canvasWidth, canvasHeight);
        return kAnimationFailed;
    }
    BuildGridAtoms(picture, atoms.get());
    // The animation space equals the canvas size, so rendering scales by 1 and positions are
    // canvas pixels.
    if (animation.Init(canvasWidth, canvasHeight, atoms.get(), count) != 0) {
        std::printf("Not enough memory to animate %s on a %d x %d canvas.\n", kInputName, canvasWidth, canvasHeight);
        return kAnimationFailed;
    }
    animation.SetTime(0.0);

    for (int k = 1; k <= kFrames; ++k) {
        std::printf("time %04d\n", k);
        char name[32];
        std::snprintf(name, sizeof name, "aniOut%04d.png", k);
        if (animation.Render(canvasWidth, canvasHeight, canvas.get()) != 0) {
            std::printf("Cannot render %s.\n", name);
            return kAnimationFailed;
        }
        // The canvas already holds this frame, so moving the atoms before the save does not alter
        // the saved picture.
        animation.Step();
        // The save prints its own message when it fails.
        if (CMySimpleImageIO::SaveImagePlanesA(canvas.get(), canvasWidth, canvasHeight, 3, name) != 0)
            return kAnimationFailed;
    }
    return kAnimationOk;
}
