// Whole-image non-blind deconvolution: kernel preparation, padded per-channel deconvolution by
// the high-order prior engine, kernel refinement and ringing layers.
#include "engines/deconvolution/image_deconvolution_entry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engines/deconvolution/deconvolution_servant.h"
#include "engines/deconvolution/image_deconvolution_engine_high_order.h"
#include "engines/kernel_estimation/image_kernel_estimation_engine.h"
#include "foundation/kernel_generation.h"
#include "foundation/malloc_array.h"
#include "foundation/my_bilateral_filtering.h"
#include "platform/console/timed_stage.h"

namespace {

// Failures are negative and success is 0; most callers test for nonzero, while
// DeconvolveAndRemoveRinging tests the main pass for a negative value.
const int kBadRecord = -1;
const int kBadKernel = -2;
const int kNoMemory = -4;

// Sum of absolute differences below which a 19 x 7 kernel counts as the reference kernel.
const double kSubstitutionDistance = 3.0;

// Guards the public entry points that take a record. The padding fields are not looked at here:
// PaddedPlanes checks them, and only for the modes that reuse them.
bool RecordUsable(const NonBlindDeconvParams* p) {
    return p && p->input && p->output && p->kernel && p->width > 0 && p->height > 0 &&
           (p->channels == 1 || p->channels == 3) && p->kernelWidth > 0 && p->kernelHeight > 0;
}

// Whether a share asks for timing lines, and the label they start with ("" when none).
bool ShowsProgress(const ChannelDeconvolutionShare* share) { return share && share->progressLabel; }
// Gives "" rather than null, so the "%s" in the stage titles always receives a valid string.
const char* LabelOf(const ChannelDeconvolutionShare* share) { return ShowsProgress(share) ? share->progressLabel : ""; }

// The record's padding as its padMode asks: a copy of the kept padding, or a new one (kept in the
// record for PadComputeAndKeep).
int PaddedPlanes(NonBlindDeconvParams* p, MallocArray<double>* planes, int* width, int* height,
                 const ChannelDeconvolutionShare* share) {
    const size_t n = static_cast<size_t>(p->channels);
    // The caller gets its own copy, so freeing the planes at the end of a call leaves the record's
    // padding usable for the next one.
    if (p->padMode == PadReuse || p->padMode == PadReuseAndKeep) {
        if (!p->paddedImage || p->paddedWidth < 1 || p->paddedHeight < 1) {
            std::printf("Cannot reuse the padding: the record holds none.\n");
            return kBadRecord;
        }
        const size_t count = static_cast<size_t>(p->paddedWidth) * p->paddedHeight * n;
        *planes = AllocateMallocArray<double>(count);
        if (!*planes) return kNoMemory;
        std::memcpy(planes->get(), p->paddedImage, count * sizeof(double));
        *width = p->paddedWidth;
        *height = p->paddedHeight;
        return 0;
    }
    // The target pointer and the target size start empty and are read back after
    // PadForDeconvolution.
    DeconvPadParams pad{p->input, nullptr, p->kernel,      p->width,        p->height,      p->channels,
                        0,        0,       p->kernelWidth, p->kernelHeight, p->boundaryType};
    console::TimedStage stage(ShowsProgress(share));
    stage.Begin("%s: padding the image", LabelOf(share));
    if (int failed = stage.End(CDeconvolutionServant::PadForDeconvolution(&pad))) return failed;
    // From here the planes own the buffer that the padding step allocated, and every later return
    // frees it.
    planes->reset(pad.target);
    *width = pad.targetWidth;
    *height = pad.targetHeight;
    // The working planes die with the call, so the record needs a second buffer. It is released
    // into the record only once filled, and from then on whoever holds the record must free it.
    if (p->padMode == PadComputeAndKeep) {
        const size_t count = static_cast<size_t>(*width) * *height * n;
        MallocArray<double> kept = AllocateMallocArray<double>(count);
        if (!kept) return kNoMemory;
        std::memcpy(kept.get(), planes->get(), count * sizeof(double));
        p->paddedImage = kept.release();
        p->paddedWidth = *width;
        p->paddedHeight = *height;
    }
    return 0;
}

// The engine every channel of a call goes through.
std::unique_ptr<CImageDeconvolutionEngineHighOrder> NewEngine(int width, int height, const double* kernel, int kW,
                                                              int kH, double localPriorWeight, int* failure) {
    // The engine starts without a plane because DeconvolvePlanes sets one per channel. The size
    // given here is the padded one. On failure the result is null and *failure holds the code.
    auto engine = std::make_unique<CImageDeconvolutionEngineHighOrder>();
    *failure = engine->Initialize(nullptr, width, height, 0);
    if (*failure == 0) *failure = engine->SetKernel(kernel, kW, kH);
    if (*failure < 0) {
        std::printf("Cannot deconvolve a %d x %d padded image with a %d x %d kernel.\n", width, height, kW, kH);
        if (*failure == -1) *failure = kBadRecord;
        return nullptr;
    }
    engine->SetLocalPriorParameters(localPriorWeight, 15, 15, 0.000144, 9);
    // By the natural prior's formula these values give an offset of 0.5 * 1.0 - 0.5 * (0.0001 *
    // 0.5) = 0.499975. At a gradient of 0.5 both pieces then equal 0.5: 1.0 * 0.5 on one side,
    // 0.0001 * 0.25 + 0.499975 on the other.
    engine->SetNaturalPriorParameters(0.0001, 0.5, 1.0);
    return engine;
}

// Whether share holds a map of every channel for the engine's plane and kernel sizes.
bool HoldsMaps(const ChannelDeconvolutionShare* share, const CImageDeconvolutionEngineHighOrder& engine, int channels) {
    // Only sizes are compared, not pixels: a share must not be carried over to another image of
    // the same size, or that image would be deconvolved with foreign maps. A fresh share has no
    // maps and fails the first test.
    if (!share || share->maps.size() != static_cast<size_t>(channels) || share->paddedWidth != engine.width ||
        share->paddedHeight != engine.height || share->kernelWidth != engine.kernelWidth ||
        share->kernelHeight != engine.kernelHeight)
        return false;
    const size_t plane = static_cast<size_t>(engine.width) * engine.height;
    // A run that stopped halfway leaves empty maps behind. Their size differs from the plane's, so
    // such a share is refused and computed again.
    for (const std::vector<double>& map : share->maps)
        if (map.size() != plane) return false;
    return true;
}

// Every padded channel deconvolved with weight into result (padded size), the smooth-region maps
// taken from share when it holds them for these sizes, else computed and kept there.
int DeconvolvePlanes(CImageDeconvolutionEngineHighOrder* engine, const double* planes, int channels, double weight,
                     double* result, ChannelDeconvolutionShare* share) {
    const size_t plane = static_cast<size_t>(engine->width) * engine->height;
    // Decided once, before the share is touched: the sizes written below would otherwise make a
    // half-filled share look closer to a match while the loop is running.
    const bool reuse = HoldsMaps(share, *engine, channels);
    if (share && !reuse) {
        // All maps are emptied before the new sizes are recorded, so old maps can never be paired
        // with them. If the second of three channels fails, the third map is still empty and
        // HoldsMaps rejects the share.
        share->maps.assign(static_cast<size_t>(channels), std::vector<double>());
        share->paddedWidth = engine->width;
        share->paddedHeight = engine->height;
        share->kernelWidth = engine->kernelWidth;
        share->kernelHeight = engine->kernelHeight;
    }
    console::TimedStage stage(ShowsProgress(share));
    for (int c = 0; c < channels; ++c) {
        stage.Begin("%s: channel %d of %d", LabelOf(share), c + 1, channels);
        const double* input = planes + c * plane;
        // With a kept map the engine is given the map together with the plane; otherwise SetInput
        // leaves one in smoothMap, which is saved below.
        const int set =
            reuse ? engine->SetInputWithSmoothRegionMap(input, share->maps[c].data()) : engine->SetInput(input);
        if (set < 0 || engine->SetHighOrderMode(129) < 0) return stage.End(kBadRecord);
        // Copied out now, while the engine still holds this channel's map; the next channel goes
        // through the same engine.
        if (share && !reuse) share->maps[c].assign(engine->smoothMap, engine->smoothMap + plane);
        if (int failed = engine->Deconvolve(weight)) return stage.End(failed);
        // One engine serves the channels in turn, so each result must be copied out before the
        // next input is set.
        std::memcpy(result + c * plane, engine->GetResult(), plane * sizeof(double));
        stage.End(0);
    }
    return 0;
}

// Source and target swap roles compared with padding: the padded planes are the input and the
// record's output, at its original size, is the target. The kernel size and boundary type are
// passed as 0.
int Crop(const double* padded, int paddedWidth, int paddedHeight, const NonBlindDeconvParams* p) {
    DeconvPadParams crop{padded, p->output, p->kernel, paddedWidth, paddedHeight, p->channels, p->width, p->height,
                         0,      0,         0};
    return CDeconvolutionServant::CropDeconvolved(&crop);
}

// layer = (smooth((a - b) / 2 + 0.5) - 0.5) * 4, the smoothing guided by its own input.
int RingingLayerOfPlane(const double* result, const double* base, int width, int height, double* layer) {
    const size_t n = static_cast<size_t>(width) * height;
    std::vector<double> d(n);
    // Differences from -1 to 1 land in 0 to 1, with 0.5 meaning no difference. The filter's range
    // sigma of 0.2 therefore corresponds to a difference of 0.4 between the images.
    for (size_t i = 0; i < n; ++i) d[i] = (result[i] - base[i]) * 0.5 + 0.5;
    BilateralFilterParams filter{};
    filter.input = d.data();
    filter.guide = d.data();
    filter.output = layer;
    filter.width = width;
    filter.height = height;
    filter.unitScale = 1.0;
    filter.sigmaSpatial = 3.0;
    filter.sigmaRange = 0.2;
    if (int failed = CMyBilateralFiltering::FilterCrossFast(&filter)) return failed;
    // Removing the 0.5 and multiplying by 4 gives twice the smoothed difference, not the
    // difference itself. For a flat area with result 0.6 and base 0.5, d is 0.55 and the layer is
    // 0.05 * 4 = 0.2.
    for (size_t i = 0; i < n; ++i) layer[i] = (layer[i] - 0.5) * 4.0;
    return 0;
}

}  // namespace

// A kernel of any size but 19 x 7 is only copied and bordered, without being normalised. A 19 x 7
// one is compared with the reference table, possibly blended with the replacement, and scaled to
// sum 1. The outputs are written only on success.
int CImageDeconvolutionEntry::PrepareKernel(const double* kernel, int kW, int kH, std::vector<double>* prepared,
                                            int* pw, int* ph) {
    std::vector<double> k(kernel, kernel + static_cast<size_t>(kW) * kH);
    if (kW == 19 && kH == 7) {
        double s = 0.0, S = 0.0;
        for (int i = 0; i < 133; ++i) {
            s += k[i];
            S += CImageDeconvolutionEntry::kReferenceKernel[i];
        }
        // s is a divisor below. The negated comparison also catches NaN, and isfinite catches
        // infinite sums.
        if (!(std::fabs(s) > 1e-10) || !std::isfinite(s)) {
            std::printf("Cannot deconvolve: the kernel's values sum to %g.\n", s);
            return kBadKernel;
        }
        double distance = 0.0;
        for (int i = 0; i < 133; ++i) {
            // Scaling to the reference's sum makes the distance compare shapes rather than
            // brightness. The reference sums to 3585, so a kernel summing to 1 is multiplied by
            // 3585 before its entries are compared.
            k[i] *= S / s;
            distance += std::fabs(k[i] - CImageDeconvolutionEntry::kReferenceKernel[i]);
        }
        if (distance < kSubstitutionDistance) {
            // The replacement table is 20 wide, so the kernel gets one more column before the two
            // can be added entry by entry (20 * 7 = 140).
            MallocArray<double> wide(PadCenteredFloor(k.data(), 19, 7, 20, 7, 0));
            if (!wide) return kNoMemory;
            k.assign(wide.get(), wide.get() + 140);
            // The replacement's entries sum to about 1. For a kernel that came in summing to 1,
            // this adds about 7170 to the 3585 already there, so the replacement makes up two
            // thirds of the blend. The factor uses the original sum s, so the proportion depends
            // on the scale of the incoming kernel.
            for (int i = 0; i < 140; ++i) k[i] += S / s * 2.0 * CImageDeconvolutionEntry::kReplacementKernel[i];
            kW = 20;
        }
        // Undoes the scaling to the reference's sum, whether or not the blend took place.
        double sum = 0.0;
        for (double v : k) sum += v;
        for (double& v : k) v /= sum;
    }
    // Every kernel grows by two columns and two rows: 19 x 7 becomes 21 x 9, and a blended one 22
    // x 9. Callers must use *pw and *ph from here on, not the size they passed in.
    MallocArray<double> bordered(PadCentered(k.data(), kW, kH, kW + 2, kH + 2, 0));
    if (!bordered) return kNoMemory;
    prepared->assign(bordered.get(), bordered.get() + static_cast<size_t>(kW + 2) * (kH + 2));
    *pw = kW + 2;
    *ph = kH + 2;
    return 0;
}

bool CopyDeconvFileName(char (&field)[kDeconvFileNameSize], const char* name) {
    // Cleared first, so a refused name leaves an empty string and not the previous name. A name
    // must be shorter than the field to leave room for its terminator.
    field[0] = '\0';
    if (!name || std::strlen(name) >= kDeconvFileNameSize) {
        std::printf("File name %.40s%s is longer than %d characters.\n", name ? name : "(null)",
                    name && std::strlen(name) > 40 ? "..." : "", kDeconvFileNameSize - 1);
        return false;
    }
    std::memcpy(field, name, std::strlen(name) + 1);
    return true;
}

int CImageDeconvolutionEntry::Deconvolve(NonBlindDeconvParams* params, int mode) {
    return Deconvolve(params, mode, nullptr);
}

// Mode 1 deconvolves once, mode 2 refines the kernel in between; any other mode runs neither and
// returns 0 once the kernel is prepared.
int CImageDeconvolutionEntry::Deconvolve(NonBlindDeconvParams* params, int mode, ChannelDeconvolutionShare* share) {
    if (!RecordUsable(params)) return kBadRecord;
    std::vector<double> kernel;
    int kW = 0, kH = 0;
    if (int failed = PrepareKernel(params->kernel, params->kernelWidth, params->kernelHeight, &kernel, &kW, &kH))
        return failed;
    // The prepared kernel lives in a local vector, so it is set on a copy; the caller's record
    // keeps its own kernel pointer and size.
    NonBlindDeconvParams copy = *params;
    copy.kernel = kernel.data();
    copy.kernelWidth = kW;
    copy.kernelHeight = kH;
    int result = 0;
    if (mode == 1) result = DeconvolveChannels(&copy, share);
    else if (mode == 2) result = DeconvolveWithKernelRefinement(&copy, share);
    // The padding was stored in the copy and must be handed back, even after a failure, or a
    // buffer allocated before the failing step would have no owner.
    if (params->padMode == PadComputeAndKeep || params->padMode == PadReuseAndKeep) {
        params->paddedImage = copy.paddedImage;
        params->paddedWidth = copy.paddedWidth;
        params->paddedHeight = copy.paddedHeight;
    }
    return result;
}

int CImageDeconvolutionEntry::DeconvolveChannels(NonBlindDeconvParams* p) { return DeconvolveChannels(p, nullptr); }

// Takes the kernel exactly as the record has it, without PrepareKernel. Deconvolve calls it with a
// prepared kernel, ComputeRingingLayer with the record's own.
int CImageDeconvolutionEntry::DeconvolveChannels(NonBlindDeconvParams* p, ChannelDeconvolutionShare* share) {
    if (!RecordUsable(p)) return kBadRecord;
    MallocArray<double> planes;
    int pw = 0, ph = 0;
    if (int failed = PaddedPlanes(p, &planes, &pw, &ph, share)) return failed;
    int failure = 0;
    auto engine = NewEngine(pw, ph, p->kernel, p->kernelWidth, p->kernelHeight, p->localPriorWeight, &failure);
    if (!engine) return failure;
    const size_t plane = static_cast<size_t>(pw) * ph;
    // Results are collected at padded size, and the record's output is written only by the crop at
    // the end, so a failed channel leaves it untouched.
    MallocArray<double> result = AllocateMallocArray<double>(plane * p->channels);
    if (!result) return kNoMemory;
    if (int failed = DeconvolvePlanes(engine.get(), planes.get(), p->channels, p->weight, result.get(), share))
        return failed;
    return Crop(result.get(), pw, ph, p);
}

int CImageDeconvolutionEntry::DeconvolveWithKernelRefinement(NonBlindDeconvParams* p) {
    return DeconvolveWithKernelRefinement(p, nullptr);
}

// Both passes deconvolve the same padded planes with kernels of the same size: the second takes
// the first one's smooth-region maps.
int CImageDeconvolutionEntry::DeconvolveWithKernelRefinement(NonBlindDeconvParams* p,
                                                             ChannelDeconvolutionShare* share) {
    // Deconvolves once with a stronger weight, re-estimates the kernel from that result and
    // deconvolves the same padded input again. It always pads for itself and ignores padMode and
    // any padding in the record.
    if (!RecordUsable(p)) return kBadRecord;
    ChannelDeconvolutionShare own;
    // Without a caller's share a local one carries the maps from the first pass to the second.
    if (!share) share = &own;
    const char* label = share->progressLabel;
    console::TimedStage stage(ShowsProgress(share));
    DeconvPadParams pad{p->input, nullptr, p->kernel,      p->width,        p->height,      p->channels,
                        0,        0,       p->kernelWidth, p->kernelHeight, p->boundaryType};
    stage.Begin("%s: padding the image", LabelOf(share));
    if (int failed = stage.End(CDeconvolutionServant::PadForDeconvolution(&pad))) return failed;
    MallocArray<double> planes(pad.target);
    const int pw = pad.targetWidth, ph = pad.targetHeight;
    int failure = 0;
    // Both passes use a local prior weight of 1000.0 here, not the record's localPriorWeight.
    auto engine = NewEngine(pw, ph, p->kernel, p->kernelWidth, p->kernelHeight, 1000.0, &failure);
    if (!engine) return failure;
    const size_t plane = static_cast<size_t>(pw) * ph;
    MallocArray<double> result = AllocateMallocArray<double>(plane * p->channels);
    if (!result) return kNoMemory;
    const std::string firstPass = label ? std::string(label) + ", first pass" : std::string();
    // The label points into a local string, so the caller's label is put back right after the
    // pass, before the failure check. Otherwise the share would leave this function with a
    // dangling pointer.
    share->progressLabel = label ? firstPass.c_str() : nullptr;
    const int first = DeconvolvePlanes(engine.get(), planes.get(), p->channels, p->weight * 4.0, result.get(), share);
    share->progressLabel = label;
    if (first) return first;

    const int n = p->kernelWidth * p->kernelHeight;
    std::vector<double> kernel(p->kernel, p->kernel + n);
    stage.Begin("%s: re-estimating the kernel", LabelOf(share));
    // The same vector is passed twice, so the estimate replaces the starting kernel in place,
    // while p->kernel stays as it was.
    if (int failed = stage.End(CImageKernelEstimationEngine::EstimateBlurKernel(
            planes.get(), result.get(), pw, ph, p->channels, kernel.data(), p->kernelWidth, p->kernelHeight,
            kernel.data(), 0.1, 0.7)))
        return failed;
    const double largest = *std::max_element(kernel.begin(), kernel.end());
    double sum = 0.0;
    for (double& v : kernel) {
        // Drops entries of at most a tenth of the largest, then rescales the rest to sum 1. With
        // 0.2, 0.05 and 0.01 the limit is 0.02: the last becomes 0, the sum is 0.25 and the others
        // become 0.8 and 0.2.
        if (!(v > 0.1 * largest)) v = 0.0;
        sum += v;
    }
    for (double& v : kernel) v /= sum;
    // The new kernel must keep the old size, because HoldsMaps compares kernel sizes and would
    // otherwise have the maps computed again.
    if (int failed = engine->SetKernel(kernel.data(), p->kernelWidth, p->kernelHeight)) return failed;

    // Starts again from the padded input, not from the first result, which is overwritten. The
    // weight is now the record's own instead of four times it.
    if (int failed = DeconvolvePlanes(engine.get(), planes.get(), p->channels, p->weight, result.get(), share))
        return failed;
    return Crop(result.get(), pw, ph, p);
}

int CImageDeconvolutionEntry::ComputeRingingLayer(const NonBlindDeconvParams* params, double factor, double* layer) {
    if (!RecordUsable(params)) return kBadRecord;
    // A copy is needed because the record is const. The reuse modes still work, since the copy
    // points at the same padding.
    NonBlindDeconvParams copy = *params;
    if (copy.padMode == PadComputeAndKeep) copy.padMode = 0;  // nothing would take the kept copy
    return ComputeRingingLayer(&copy, factor, layer, nullptr);
}

// params->output must already hold a finished deconvolution: it is the base the new one is
// compared with. layer needs room for width * height * channels values.
int CImageDeconvolutionEntry::ComputeRingingLayer(NonBlindDeconvParams* params, double factor, double* layer,
                                                  ChannelDeconvolutionShare* share) {
    if (!RecordUsable(params) || !layer) return kBadRecord;
    const size_t count = static_cast<size_t>(params->width) * params->height * params->channels;
    MallocArray<double> output = AllocateMallocArray<double>(count);
    if (!output) return kNoMemory;
    NonBlindDeconvParams copy = *params;
    // The second deconvolution differs from the base in its weight and goes to a temporary buffer,
    // so the base survives for the comparison.
    copy.weight = params->weight * factor;
    copy.output = output.get();
    const int deconvolved = DeconvolveChannels(&copy, share);
    if (params->padMode == PadComputeAndKeep) {  // kept even when a later step failed: the caller frees it
        params->paddedImage = copy.paddedImage;
        params->paddedWidth = copy.paddedWidth;
        params->paddedHeight = copy.paddedHeight;
    }
    if (deconvolved) return deconvolved;
    console::TimedStage stage(ShowsProgress(share));
    stage.Begin("%s: smoothing the differences", LabelOf(share));
    const size_t plane = static_cast<size_t>(params->width) * params->height;
    for (int c = 0; c < params->channels; ++c)
        if (int failed = RingingLayerOfPlane(output.get() + c * plane, params->output + c * plane, params->width,
                                             params->height, layer + c * plane))
            return stage.End(failed);
    return stage.End(0);
}

int CImageDeconvolutionEntry::DeconvolveAndRemoveRinging(const NonBlindDeconvParams* record, int mode,
                                                         const double ringingWeights[4], bool progress) {
    if (!RecordUsable(record) || !ringingWeights) return kBadRecord;
    NonBlindDeconvParams plain = *record;
    // The caller's padding is left out of this run altogether, neither read nor replaced, whatever
    // padMode the record asks for.
    plain.paddedImage = nullptr;
    plain.paddedWidth = plain.paddedHeight = 0;
    plain.padMode = 0;
    int result = 0;
    {
        // This share ends with the block, so its maps, made with the prepared kernel, are freed
        // before the layers begin.
        ChannelDeconvolutionShare share;
        share.progressLabel = progress ? "Deconvolution" : nullptr;
        result = Deconvolve(&plain, mode, &share);
        if (result < 0) return result;
    }

    // The layers deconvolve the record's kernel as given: their own padding, computed by the
    // first and reused by the others, and their own maps.
    NonBlindDeconvParams layered = plain;
    layered.padMode = PadComputeAndKeep;
    MallocArray<double> padding;
    ChannelDeconvolutionShare share;
    const size_t count = static_cast<size_t>(record->width) * record->height * record->channels;
    std::vector<std::vector<double>> layers(4);
    const double factors[4] = {2.0, 4.0, 8.0, 16.0};
    std::string label;
    for (int k = 0; k < 4; ++k) {
        // A weight of practically zero, or NaN, costs no deconvolution. Its layer stays empty, so
        // the subtraction loop at the end passes over it.
        if (!(std::fabs(ringingWeights[k]) > 1e-10)) continue;
        label = "Ringing layer of factor " + std::to_string(static_cast<int>(factors[k]));
        share.progressLabel = progress ? label.c_str() : nullptr;
        layers[k].resize(count);
        const int failed = ComputeRingingLayer(&layered, factors[k], layers[k].data(), &share);
        // True only after the first layer actually computed, even if earlier factors were skipped.
        // The buffer is taken over before the failure check so that it is freed either way;
        // layered keeps pointing at it for the later layers.
        if (layered.padMode == PadComputeAndKeep) {
            padding.reset(layered.paddedImage);
            layered.padMode = PadReuse;
        }
        if (failed) return failed;
    }
    // Subtracted only when every layer is finished, because each one is measured against
    // record->output and an earlier subtraction would shift that base. A failed layer thus leaves
    // the plain deconvolution in place. With a weight of 0.5 and a layer value of 0.2, a pixel
    // drops by 0.1.
    for (int k = 0; k < 4; ++k)
        for (size_t i = 0; i < layers[k].size(); ++i) record->output[i] -= ringingWeights[k] * layers[k][i];
    return result;
}

int CImageDeconvolutionEntry::ComputeRingingLayerOfPair(const double* a, const double* b, int width, int height,
                                                        double* layer) {
    if (!a || !b || !layer || width < 1 || height < 1) return kBadRecord;
    // The arguments are swapped: a is the base, so the layer is positive where b is brighter. One
    // plane per call.
    return RingingLayerOfPlane(b, a, width, height, layer);
}

// clang-format off
const double CImageDeconvolutionEntry::kReferenceKernel[19 * 7] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 23,  // row 0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 18, 137, 27,  // row 1
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 23, 155, 123, 0, 0,  // row 2
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 59, 164, 159, 0, 0, 0, 0,  // row 3
    0, 0, 0, 0, 0, 0, 0, 0, 0, 55, 164, 200, 155, 0, 0, 0, 0, 0, 0,  // row 4
    51, 32, 0, 0, 73, 110, 178, 223, 218, 164, 59, 0, 0, 0, 0, 0, 0, 0, 0,  // row 5
    0, 255, 237, 218, 182, 123, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // row 6
};

// Entries are fractions summing to about 1, unlike the reference table with values up to 255;
// PrepareKernel brings them to the same scale before adding.
const double CImageDeconvolutionEntry::kReplacementKernel[20 * 7] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.0057,  // row 0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.0044, 0.0335, 0.0067,  // row 1
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.0057, 0.0379, 0.0301, 0, 0,  // row 2
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.0144, 0.0402, 0.0389, 0.001, 0, 0, 0,  // row 3
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.0134, 0.0402, 0.0489, 0.0379, 0, 0, 0, 0, 0, 0,  // row 4
    0, 0.0124, 0.0077, 0.0077, 0.0111, 0.0178, 0.0268, 0.0435, 0.0546, 0.0533, 0.0402, 0.0144, 0, 0, 0, 0, 0, 0, 0, 0,  // row 5
    0.0245, 0.0657, 0.0623, 0.0579, 0.0533, 0.0446, 0.0301, 0.0134, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // row 6
};
// clang-format on
