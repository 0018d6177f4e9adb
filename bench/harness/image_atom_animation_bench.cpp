// The particle animation of a 256 x 256 picture (65536 atoms on a 1024 x 1024 canvas of three
// planes): 100 frames of rendering and stepping, as the fly-apart experiment runs them without
// saving the frames.
#include <benchmark/benchmark.h>

#include <vector>

#include "harness/image_atom_animation.h"
#include "harness/image_atom_animation_tester.h"
#include "platform/imaging/picture.h"

namespace {

void BM_AtomAnimation100Frames(benchmark::State& state) {
    const int side = 256;
    imaging::Picture picture;
    picture.Create24(side, side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            picture.SetPixel(x, y, {static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>(x ^ y)});
    std::vector<ImageAtom> atoms(side * side);
    CImageAtomAnimationTester::BuildGridAtoms(picture, atoms.data());
    const int canvasSide = 4 * side;
    std::vector<double> canvas(3 * static_cast<size_t>(canvasSide) * canvasSide);
    CImageAtomAnimation animation;
    for (auto _ : state) {
        animation.Init(canvasSide, canvasSide, atoms.data(), side * side);
        animation.SetTime(0.0);
        for (int k = 1; k <= CImageAtomAnimationTester::kFrames; ++k) {
            animation.Render(canvasSide, canvasSide, canvas.data());
            animation.Step();
        }
        benchmark::DoNotOptimize(canvas[canvas.size() / 2]);
    }
    state.counters["frames/s"] =
        benchmark::Counter(CImageAtomAnimationTester::kFrames, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_AtomAnimation100Frames)->Unit(benchmark::kMillisecond);

}  // namespace
