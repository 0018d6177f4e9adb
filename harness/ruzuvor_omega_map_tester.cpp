/*
 * Computes the smooth-region map of one colour plane and saves it as a grey picture. The
 * command-line tool and the fixed experiment differ only in where the picture, plane, window and
 * output name come from. Both end in SaveOmegaMap, which splits the picture into planes, fills the
 * parameter record, runs the map and saves the result.
 */
#include "harness/ruzuvor_omega_map_tester.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <vector>

#include "engines/deconvolution/smooth_region_map.h"
#include "foundation/malloc_array.h"
#include "foundation/my_simple_image_io.h"
#include "harness/kit_picture_planes.h"
#include "platform/console/file_name.h"
#include "platform/imaging/picture.h"

namespace {

constexpr const char kFixedInput[] = "nvblurImage.png";
constexpr const char kFixedOutput[] = "temp8.png";
constexpr int kFixedWindow = 15;

// The decoder tried first for a name: the type its last three characters give.
int FormatOfName(const char* name) {
    std::vector<wchar_t> wide(console::kMaxFileNameChars + 1, L'\0');
    std::mbstate_t state{};
    const char* source = name;
    const size_t converted = std::mbsrtowcs(wide.data(), &source, wide.size(), &state);
    // mbsrtowcs sets source to null only once it has converted the terminator. A source still set
    // means the name filled the buffer and left it unterminated, so it must not be passed on; a
    // sequence invalid in the current locale ends here too.
    if (converted == static_cast<size_t>(-1) || source != nullptr) return imaging::kFormatUnknown;
    return CMySimpleImageIO::GetImageTypeFromExtension(wide.data());
}

// Computes the map of one plane of the picture and saves it as a grey picture.
int SaveOmegaMap(const imaging::Picture& picture, int plane, int windowSize, const char* outputName) {
    const int width = picture.Width(), height = picture.Height();
    // Both sides are widened first, so the pixel count is not formed in int.
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    MallocArray<double> planes = KitPicturePlanes(picture, 3);
    MallocArray<double> map = AllocateMallocArray<double>(count);
    if (!planes || !map) {
        std::printf("Not enough memory for the omega map of a %d x %d picture.\n", width, height);
        return RUzuvorOmegaMapTester::kOmegaFailed;
    }
    // The braces zero the fields that are not set below.
    SmoothRegionMapParams params{};
    // The planes lie one after another, count values each: in a 4 x 3 picture, plane 2 starts at
    // value 24.
    params.image = planes.get() + static_cast<size_t>(plane) * count;
    params.map = map.get();
    params.width = width;
    params.height = height;
    params.windowWidth = windowSize;
    params.windowHeight = windowSize;
    params.structuringSize = RUzuvorOmegaMapTester::StructuringSizeFor(windowSize);
    // A failure here returns before the save, so no output file is touched.
    if (RUzuvorOmegaMap::ComputeSmoothRegionMap(&params, RUzuvorOmegaMapTester::kVarianceThreshold) != 0) {
        std::printf("Cannot compute the omega map of a %d x %d picture.\n", width, height);
        return RUzuvorOmegaMapTester::kOmegaFailed;
    }
    // The save prints its own message when it fails.
    if (CMySimpleImageIO::SaveGrayImageA(map.get(), width, height, outputName, kGraySavePlain) != 0)
        return RUzuvorOmegaMapTester::kOmegaFailed;
    return RUzuvorOmegaMapTester::kOmegaOk;
}

}  // namespace

// The cast drops the fraction: a window of 4 gives 2.4, so 2. The smallest window the tool
// accepts, 2, gives 1, so its disk size is never 0.
int RUzuvorOmegaMapTester::StructuringSizeFor(int windowSize) { return static_cast<int>(windowSize * 0.6); }

int RUzuvorOmegaMapTester::RunOmegaTool(int argumentCount, char** arguments) {
    console::ArgumentValues values;
    if (!values.Read(kOmegaToolArguments, argumentCount, arguments)) return kOmegaBadArguments;
    const char* inputName = arguments[1];
    const char* outputName = arguments[2];
    // The list holds the capitals and then the small letters in the same order, so the remainder
    // joins the two cases: g has index 4, and 4 % 3 = 1 is green.
    const int plane = values.Choice(3) % 3;
    const int windowSize = static_cast<int>(values.Integer(4));

    imaging::Picture picture;
    if (!picture.Load(inputName, FormatOfName(inputName))) {
        std::printf("Cannot open the file %s\n", inputName);
        return kOmegaUnreadable;
    }
    return SaveOmegaMap(picture, plane, windowSize, outputName);
}

int RUzuvorOmegaMapTester::RunOmegaMapTest() {
    imaging::Picture picture;
    // No message is printed here because the loader reports the failure itself.
    if (!LoadKitPicture(kFixedInput, &picture)) return kOmegaUnreadable;
    return SaveOmegaMap(picture, 0, kFixedWindow, kFixedOutput);
}
