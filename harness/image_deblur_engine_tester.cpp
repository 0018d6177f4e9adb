/*
 * Runs blind deblurring from a command line: it parses the settings, loads the picture, pads it to
 * even sizes, estimates the kernel and restored picture, and saves both. RunTool serves both
 * public tools, and its flag chooses the banner, the deconvolution callback and the routine
 * called. ReadDeblurToolArguments fills only the settings; RunTool adds the sizes and buffers once
 * the picture is known.
 */
#include "harness/image_deblur_engine_tester.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "engines/blind_deblurring/blind_deconvolution_agent.h"
#include "engines/blind_deblurring/image_deblur_engine.h"
#include "foundation/deconv_edge_padder.h"
#include "foundation/help_information_manager.h"
#include "foundation/malloc_array.h"
#include "foundation/my_simple_image_io.h"
#include "platform/console/elapsed_timer.h"
#include "platform/console/written_files.h"

namespace {

const int kBadCommandLine = -1;
const int kUnreadablePicture = -2;
const int kNotSaved = -3;

int RunTool(int argc, char** argv, bool versioned) {
    // Five elements are the program name and the four required arguments, so a shorter command
    // line gets no banner.
    if (argc >= 5 && versioned) std::printf("Deblur executable: V_0.3\n");
    BlindDeblurParams p{};
    if (int refused = CImageDeblurEngineTester::ReadDeblurToolArguments(argc, argv, &p)) return refused;

    int w = 0, h = 0, channels = 0;
    MallocArray<double> picture(CMySimpleImageIO::LoadImagePlanes(argv[1], &w, &h, &channels));
    if (!picture) {
        std::printf("Cannot open the file %s\n", argv[1]);
        return kUnreadablePicture;
    }
    // Even sizes: the last column or row repeated.
    const int pw = w + w % 2, ph = h + h % 2;
    // A kernel too large for the picture is refused before anything of its size is allocated.
    if (!CImageDeblurEngine::LevelFitsItsKernel(0, pw, ph, p.kernelWidth, p.kernelHeight)) return kBadCommandLine;
    // Padded planes have rows of pw values and loaded ones rows of w, so the two need separate
    // strides, and the copy back after the run goes row by row.
    const size_t plane = static_cast<size_t>(pw) * ph, source = static_cast<size_t>(w) * h;
    std::vector<double> image(plane * channels);
    for (int c = 0; c < channels; ++c) {
        ReplicatePadParams pad{picture.get() + c * source, image.data() + c * plane, w, h, 0, w % 2, 0, h % 2};
        if (CMyDeconvEdgePadder::PadReplicate(&pad) != 0) return kBadCommandLine;
    }
    std::vector<double> output(image.size()), kernel(static_cast<size_t>(p.kernelWidth) * p.kernelHeight, 0.0);
    // The record points into these local vectors, which must stay alive and keep their size until
    // the routine has returned.
    p.image = image.data();
    p.width = pw;
    p.height = ph;
    p.channels = channels;
    p.output = output.data();
    p.kernel = kernel.data();
    p.deconvolve = versioned ? &CBlindDeconvolutionAgent::DeconvolveChannel : nullptr;

    const console::ElapsedTimer timer;
    const int result = versioned ? CImageDeblurEngine::RunMultiScaleBlindDeblur(&p)
                                 : CImageDeblurEngine::RunMultiScaleBlindDeblurWithEngine(&p);
    // Only a negative result counts as failure. The time is printed in either case, but a failure
    // returns before anything is saved.
    if (result < 0) std::printf("error in running deblur.\n");
    std::printf("time cost : %f\n", timer.Seconds());
    if (result < 0) return result;

    // The restored picture at its own size; the saves print their own message when they fail.
    for (int c = 0; c < channels; ++c)
        for (int y = 0; y < h; ++y)
            std::memcpy(picture.get() + c * source + static_cast<size_t>(y) * w,
                        output.data() + c * plane + static_cast<size_t>(y) * pw, sizeof(double) * w);
    // A kernel picture that cannot be written fails the run, which then leaves no output either.
    console::WrittenFiles written;
    if (CMySimpleImageIO::SaveImagePlanesA(picture.get(), w, h, channels, argv[2]) < 0) return kNotSaved;
    written.Add(argv[2]);
    if (CMySimpleImageIO::SaveGrayImageA(kernel.data(), p.kernelWidth, p.kernelHeight, "outKernel.png",
                                         kGraySaveStretch) < 0)
        return kNotSaved;
    // Reached only when both saves succeeded. The kernel picture needs no entry in the list, as no
    // later step can fail.
    written.Keep();
    return 0;
}

}  // namespace

int CImageDeblurEngineTester::ReadDeblurToolArguments(int argc, char** argv, BlindDeblurParams* p) {
    console::ArgumentValues values;
    if (!values.Read(kDeblurToolArguments, argc, argv)) return kBadCommandLine;
    // The indices are positions in argv, with the picture at 1 and the output name at 2.
    p->kernelWidth = static_cast<int>(values.Integer(3));
    p->kernelHeight = static_cast<int>(values.Integer(4));
    p->multiScaleRatio = values.Number(5, 0.618);
    if (p->multiScaleRatio < 0.49) {
        std::printf("multiScaleRatio < 0.5, program terminated.\n");
        return kBadCommandLine;
    }
    // The ratio check comes first because the level count depends on the ratio. A 29 x 21 kernel
    // at 0.618 gives ln(14.5) / ln(1 / 0.618) + 1, about 6.56, hence 6 levels.
    p->levels = BlindDeblurLevelCount(p->kernelWidth, p->kernelHeight, p->multiScaleRatio);
    if (p->levels < 1) return kBadCommandLine;  // it said why
    // The default 0.01 thus reaches the routine as 0.005.
    p->noiseStrength = values.Number(6, 0.01) * 0.5;
    p->deblurStrength = values.Number(7, 0.2);
    p->kernelCutRatio = values.Number(8, 1.0 / 15.0);
    const double defaults[5] = {0.0, 0.0, 0.5, 2.0, 1.2};
    // The five weights occupy arguments 9 to 13, which is why the next setting is read from 14.
    for (int i = 0; i < 5; ++i) p->layerWeights[i] = values.Number(9 + i, defaults[i]);
    p->modelUnfitStrength = values.Number(14, 7.0);
    return 0;
}

int CImageDeblurEngineTester::RunDeblurTool(int argc, char** argv) { return RunTool(argc, argv, false); }

int CImageDeblurEngineTester::RunVersionedDeblurTool(int argc, char** argv) { return RunTool(argc, argv, true); }
