/*
 * Checks how atoms, coloured points at fractional positions, are moved and drawn. SplatAtoms
 * clears a canvas of three planes, scales each position from the animation space to the canvas and
 * shares the atom's colour among the pixels around it. CImageAtomAnimation copies the atoms at
 * Init, keeps the current time and moves each atom in a straight line from its start by its
 * velocity.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "harness/image_atom_animation.h"

namespace {

// The fields not set here, such as start and velocity, are zero; the splat tests need only
// position and colour.
ImageAtom AtomAt(double x, double y, double r = 1, double g = 0, double b = 0) {
    ImageAtom a{};
    a.currentX = x;
    a.currentY = y;
    a.red = r;
    a.green = g;
    a.blue = b;
    return a;
}

struct Deposit {
    int x, y;
    double red;
};

TEST(SplatAtoms, SpreadsEachColourBilinearlyAndDropsWhatFallsOutside) {
    const double inf = std::numeric_limits<double>::infinity();
    // At (2.25, 3.5) the column weights are 0.75 and 0.25 and the row weights 0.5 and 0.5, so
    // pixel (2, 3) gets 0.375 and (3, 3) gets 0.125. On the doubled canvas (1.5, 1.5) becomes (3,
    // 3) and falls on a single pixel.
    const struct {
        const char* name;
        std::vector<ImageAtom> atoms;
        int canvasW, canvasH;  // the animation space is 8 x 6
        std::vector<Deposit> red;
    } cases[] = {
        {"between pixels", {AtomAt(2.25, 3.5)}, 8, 6, {{2, 3, 0.375}, {3, 3, 0.125}, {2, 4, 0.375}, {3, 4, 0.125}}},
        {"on a pixel", {AtomAt(5, 4)}, 8, 6, {{5, 4, 1.0}}},
        {"last column", {AtomAt(7, 2)}, 8, 6, {{7, 2, 1.0}}},
        {"half over the left edge", {AtomAt(-0.5, 2)}, 8, 6, {{0, 2, 0.5}}},
        {"outside",
         {AtomAt(8.5, 2), AtomAt(-1, 2), AtomAt(3, 6), AtomAt(1e300, 1), AtomAt(inf, 0), AtomAt(NAN, 0)},
         8,
         6,
         {}},
        {"two on one pixel", {AtomAt(1, 1, 0.25), AtomAt(1, 1, 0.5)}, 8, 6, {{1, 1, 0.75}}},
        {"canvas twice the space", {AtomAt(1.5, 1.5)}, 16, 12, {{3, 3, 1.0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t plane = static_cast<size_t>(c.canvasW) * c.canvasH;
        std::vector<double> canvas(3 * plane, 7.0);  // cleared by the splat
        ASSERT_EQ(
            SplatAtoms(c.atoms.data(), static_cast<int>(c.atoms.size()), 8, 6, c.canvasW, c.canvasH, canvas.data()), 0);
        std::vector<double> expected(3 * plane, 0.0);
        // Green and blue are expected to stay 0, so a colour put in the wrong plane fails too.
        for (const Deposit& d : c.red) expected[d.y * c.canvasW + d.x] = d.red;
        EXPECT_EQ(canvas, expected);
    }
}

TEST(SplatAtoms, AtomsInsideKeepTheirWholeColour) {
    std::vector<ImageAtom> atoms;
    double sums[3] = {};
    for (int i = 0; i < 200; ++i) {
        // Positions stay below 19 and 11, so doubled they stay below 38 and 22, and the right and
        // lower neighbours are still on the 40 x 24 canvas.
        atoms.push_back(AtomAt(std::fmod(i * 0.737, 19.0), std::fmod(i * 0.291, 11.0), 0.01 * (i % 7), 0.02 * (i % 5),
                               0.03 * (i % 3)));
        sums[0] += atoms.back().red;
        sums[1] += atoms.back().green;
        sums[2] += atoms.back().blue;
    }
    const int w = 40, h = 24;  // twice the space of 20 x 12: every atom lands inside
    std::vector<double> canvas(3 * w * h);
    ASSERT_EQ(SplatAtoms(atoms.data(), static_cast<int>(atoms.size()), 20, 12, w, h, canvas.data()), 0);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(std::accumulate(canvas.begin() + c * w * h, canvas.begin() + (c + 1) * w * h, 0.0), sums[c], 1e-12);
    EXPECT_EQ(SplatAtoms(atoms.data(), 1, 0, 12, w, h, canvas.data()), -1);
    EXPECT_EQ(SplatAtoms(atoms.data(), 1, 20, 12, w, 0, canvas.data()), -1);
}

TEST(ImageAtomAnimation, StepsAndTimesMoveTheAtomsAndCopiesLeaveThemAlone) {
    ImageAtom atoms[2] = {};
    atoms[0].startX = 3;
    atoms[0].startY = 1;
    atoms[0].velocityX = -0.01;
    atoms[0].velocityY = 0.01;
    atoms[1].startX = 4;
    atoms[1].startY = 1;
    atoms[1].velocityX = 0.02;
    atoms[1].velocityY = 0.01;
    CImageAtomAnimation animation;
    ASSERT_EQ(animation.Init(8, 4, atoms, 2), 0);
    atoms[0].startX = 100;  // the animation keeps its own copy
    EXPECT_EQ(animation.Time(), 0.0);
    animation.SetTime(0);
    EXPECT_EQ(animation.Atoms()[0].currentX, 3.0);

    for (int i = 0; i < 3; ++i) animation.Step();
    EXPECT_EQ(animation.Time(), 3.0);
    EXPECT_NEAR(animation.Atoms()[0].currentX, 2.97, 1e-14);
    EXPECT_NEAR(animation.Atoms()[1].currentY, 1.03, 1e-14);

    ImageAtom next[2], later[2];
    // The next atoms are those of time 4, one step past the current time 3: 4 + 4 x 0.02 = 4.08.
    animation.GetNextAtoms(next);
    animation.GetAtomsAtTime(10, later);
    EXPECT_NEAR(next[1].currentX, 4.08, 1e-14);
    EXPECT_NEAR(later[0].currentX, 2.9, 1e-14);
    EXPECT_NEAR(later[1].currentY, 1.1, 1e-14);
    EXPECT_EQ(animation.Time(), 3.0);  // neither copy moves the animation
    EXPECT_NEAR(animation.Atoms()[1].currentX, 4.06, 1e-14);

    animation.SetTime(2);
    // This compares exactly with start + time x velocity, while the checks after Step allow for
    // the rounding of repeated additions.
    EXPECT_EQ(animation.Atoms()[1].currentX, 4 + 2 * 0.02);
    std::vector<double> canvas(3 * 8 * 4);
    EXPECT_EQ(animation.Render(8, 4, canvas.data()), 0);
    // A refused Init leaves the animation empty: the two atoms held until now are gone.
    EXPECT_EQ(animation.Init(8, 4, atoms, -1), -1);
    EXPECT_EQ(animation.AtomCount(), 0);
}

}  // namespace
