/*
 * Exercises the Radiance HDR reader and writer through real files in a temporary directory,
 * together with the pixel coding, the array scaling and the colour conversions beside them.
 * Pictures are planar doubles, all red, then all green, then all blue, while the files describe a
 * pixel by four bytes. A round trip writes with ImageDump, checks the coded bytes through
 * SV_HDR_File and then the scaled samples through LoadHdrImage. Other tests build files byte by
 * byte to pin the format and to show that a refused file gives -1 and leaves the outputs alone.
 */
#include <gtest/gtest.h>

#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

#include "foundation/array_normalization.h"
#include "foundation/colour_triples.h"
#include "foundation/radiance_rgbe.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Gives a test a temporary directory and small helpers for paths and byte strings. FilesInDir lets
// a test assert that a write left no extra file beside its target.
class HdrFiles : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so no test goes on with an empty path.
    void SetUp() override { ASSERT_FALSE(temp_.path().empty()); }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    // Copies by iterators, so zero bytes inside the string survive and no terminator is added.
    static Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
    // Takes the first part by value, so a shared header can be extended case after case without
    // changing.
    static Bytes Cat(Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
    // Counts direct entries, subdirectories included, without descending into them; the
    // default-constructed iterator marks the end.
    size_t FilesInDir() const { return size_t(std::distance(fs::directory_iterator(dir_), fs::directory_iterator())); }

    TempDir temp_;
    // Bound to temp_.path(), so temp_ has to stay declared above it: members are initialised in
    // declaration order.
    const fs::path& dir_ = temp_.path();
};

// A width x height x 3 picture with runs, ramps, black pixels and negative samples.
std::vector<double> MakePicture(int width, int height) {
    std::vector<double> image(size_t(width) * height * 3);
    // Distance between the colour planes: with i = y * width + x, red is at i, green at plane + i
    // and blue at 2 * plane + i.
    const size_t plane = size_t(width) * height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const size_t i = size_t(y) * width + x;
            double r, g, b;
            // The row number picks the pattern, so a picture needs at least three rows to hold
            // them all; a picture of one row has the constant colour alone.
            switch (y % 3) {
                case 0:
                    r = 0.7, g = 0.2, b = 0.05;
                    break;  // one colour: runs
                case 1:
                    r = 0.01 * x, g = 1.5 - 0.02 * x, b = 0.3;
                    break;  // ramps: literals
                default:
                    r = (x % 5 == 0) ? 0.0 : 4.0 + x;  // black pixels and values above 1
                    g = (x % 2) ? -0.5 : 0.25;
                    // Integer division gives steps of four equal samples: 0 for x = 0 to 3, 0.001
                    // for x = 4 to 7.
                    b = 1e-3 * (x / 4);
            }
            image[i] = r;
            image[plane + i] = g;
            image[2 * plane + i] = b;
        }
    return image;
}

// Negative samples count in the sum although the coding turns them into zero, because the scaling
// rests on the plain mean of the input. An empty vector would divide zero by zero.
double Mean(const std::vector<double>& v) {
    double sum = 0;
    for (double s : v) sum += s;
    return sum / double(v.size());
}

// Writes, reads back, and checks the pixel bytes exactly and the samples against the
// documented scaling 0.9 * mean / 0.52 within the coding's precision.
void ExpectRoundTrip(const std::string& path, int width, int height) {
    std::vector<double> image = MakePicture(width, height);
    ASSERT_EQ(ImageDump(path.c_str(), image.data(), width, height, 3), 0);

    // Reading the raw quads apart from the scaled load tells an error in the byte coding from one
    // in the scaling.
    SV_HDR_File picture;
    ASSERT_EQ(picture.ReadFile(path.c_str()), 0);
    ASSERT_EQ(picture.GetWidth(), width);
    ASSERT_EQ(picture.GetHeight(), height);
    const size_t plane = size_t(width) * height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const size_t i = size_t(y) * width + x;
            unsigned char coded[4];
            FloatToRgbe(image[i], image[plane + i], image[2 * plane + i], coded);
            const RgbeQuad* q = picture.GetRgbe(x, y);
            ASSERT_EQ((std::vector<int>{q->r, q->g, q->b, q->e}),
                      (std::vector<int>{coded[0], coded[1], coded[2], coded[3]}))
                << "pixel " << x << "," << y;
        }

    double* loaded = nullptr;
    int w = 0, h = 0, c = 0;
    ASSERT_EQ(CHDRIOAgent::LoadHdrImage(path.c_str(), &loaded, &w, &h, &c), 0);
    ASSERT_EQ(w, width);
    ASSERT_EQ(h, height);
    ASSERT_EQ(c, 3);
    // The dump records an exposure of 0.52 / mean, and the load multiplies by 0.9 and divides by
    // that exposure. With a mean of 0.26 the exposure is 2 and a sample comes back times 0.45.
    const double factor = 0.9 * Mean(image) / 0.52;
    for (size_t i = 0; i < plane; ++i) {
        // The three components share the exponent of the largest, so the error scales with that
        // one and not with the component itself. A zero beside 1.0 reads back as half a step, 0.5
        // / 128 or about 0.0039 of the largest, inside the hundredth allowed. The 1e-30 keeps the
        // tolerance above zero.
        const double m = std::max({image[i], image[plane + i], image[2 * plane + i], 0.0});
        for (int k = 0; k < 3; ++k) {
            const double expected = std::max(image[k * plane + i], 0.0) * factor;
            EXPECT_NEAR(loaded[k * plane + i], expected, m * factor / 100 + 1e-30) << i;
        }
    }
    // The load passes ownership of the samples to the caller, who releases them with free.
    std::free(loaded);
}

TEST_F(HdrFiles, RunLengthCodedRoundTrip) {
    const std::string path = Path("rle.hdr");
    ExpectRoundTrip(path, 300, 6);
    const Bytes file = ReadFileBytes(path);
    const std::string header = "-Y 6 +X 300\n";
    const std::string text(file.begin(), file.end());
    const size_t at = text.find(header);
    ASSERT_NE(at, std::string::npos);
    const size_t data = at + header.size();
    // The scanline marker is 2, 2 and then the width as high and low byte: 300 = 1 * 256 + 44.
    EXPECT_EQ((Bytes{file[data], file[data + 1], file[data + 2], file[data + 3]}), (Bytes{2, 2, 1, 44}));
    EXPECT_LT(file.size() - data, size_t(300) * 6 * 4) << "run-length coding saves nothing";
    // The dump is the one entry left, with no temporary file beside it.
    EXPECT_EQ(FilesInDir(), 1u);
}

TEST_F(HdrFiles, FlatRoundTripForNarrowAndVeryWidePictures) {
    // Run-length scanlines cover widths from 8 to 32767, and these widths lie on both sides of
    // that range. 32768 is 128 * 256, and the third byte of a marker has to stay below 128.
    for (int width : {1, 3, 7, 32768}) {
        SCOPED_TRACE(width);
        const std::string path = Path("flat" + std::to_string(width) + ".hdr");
        const int height = width > 8 ? 1 : 4;
        ExpectRoundTrip(path, width, height);
        const Bytes file = ReadFileBytes(path);
        const std::string resolution = "-Y " + std::to_string(height) + " +X " + std::to_string(width) + "\n";
        const std::string text(file.begin(), file.end());
        ASSERT_NE(text.find(resolution), std::string::npos);
        // Flat storage takes exactly four bytes per pixel and no marker: 3 x 4 pixels take 48
        // bytes.
        EXPECT_EQ(file.size() - (text.find(resolution) + resolution.size()), size_t(width) * height * 4);
    }
}

TEST_F(HdrFiles, ReadsFlatScanlinesOfOtherWriters) {
    // Eight pixels wide, stored flat: the reader must not take them for a run-length marker.
    Bytes pixels;
    // The width would allow run-length coding, so the reader can decide only by the first bytes:
    // 128, 7 is not the 2, 2 of a marker.
    for (int x = 0; x < 8; ++x) pixels.insert(pixels.end(), {Bytes::value_type(128 + x), 7, 0, 130});
    const std::string path = Path("flat8.hdr");
    WriteFileBytes(path, Cat(Text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 8\n"), pixels));
    SV_HDR_File picture;
    ASSERT_EQ(picture.ReadFile(path.c_str()), 0);
    for (int x = 0; x < 8; ++x) {
        const RgbeQuad* q = picture.GetRgbe(x, 0);
        EXPECT_EQ(q->r, 128 + x);
        EXPECT_EQ(q->g, 7);
        EXPECT_EQ(q->b, 0);
        EXPECT_EQ(q->e, 130);
    }
}

TEST_F(HdrFiles, WriterHeaderAndScanlineBytes) {
    // 2 x 1, every sample 0.26: exposure 2, written flat.
    const std::string small = Path("small.hdr");
    std::vector<double> grey(6, 0.26);
    // The exposure is 0.52 / 0.26 = 2, and a width of 2 is below the run-length minimum of 8.
    ASSERT_EQ(ImageDump(small.c_str(), grey.data(), 2, 1, 3), 0);
    unsigned char coded[4];
    FloatToRgbe(0.26, 0.26, 0.26, coded);
    const Bytes expected = Cat(Text("#?RADIANCE\n# ImageDump: Tamsel, ver - 0.1\n"
                                    "FORMAT=32-bit_rle_rgbe\nEXPOSURE=          2.0000000000000\n"
                                    "\n-Y 1 +X 2\n"),
                               Bytes{coded[0], coded[1], coded[2], coded[3], coded[0], coded[1], coded[2], coded[3]});
    EXPECT_EQ(ReadFileBytes(small), expected);

    // 8 x 1 of one colour: marker 2, 2, 0, 8, then one run of 8 per component.
    const std::string one = Path("one.hdr");
    std::vector<double> colour(24);
    for (int i = 0; i < 8; ++i) colour[i] = 1.0, colour[8 + i] = 0.5, colour[16 + i] = 0.25;
    ASSERT_EQ(ImageDump(one.c_str(), colour.data(), 8, 1, 3), 0);
    const Bytes file = ReadFileBytes(one);
    // Four marker bytes and four runs of two bytes make up the twelve. A count of 136 is 128 + 8,
    // a run of eight, and 127, 63, 31, 129 is the coding of (1, 0.5, 0.25).
    const Bytes tail(file.end() - 12, file.end());
    EXPECT_EQ(tail, (Bytes{2, 2, 0, 8, 136, 127, 136, 63, 136, 31, 136, 129}));

    // Short runs before a long run, literals in between, a scanline-wide run.
    const Bytes r = {5, 5, 5, 9, 9, 9, 9, 9, 1, 2, 3, 3}, g(12, 0);
    const Bytes b = {7, 7, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    Bytes rgbe;
    // Pixels go in interleaved, but the scanline writer codes all reds first, then greens, blues
    // and exponents. The expected bytes therefore follow r, g, b and the counter x in turn.
    for (int x = 0; x < 12; ++x) rgbe.insert(rgbe.end(), {r[x], g[x], b[x], Bytes::value_type(x)});
    FILE* f = std::fopen(Path("line.bin").c_str(), "wb");
    ASSERT_EQ(WriteRgbeScanlineRle(rgbe.data(), 12, f), 0);
    std::fclose(f);
    // Red gives the runs 131, 5 and 133, 9, then a literal of four, since the closing pair of 3s
    // does not get a run of its own. Green is one run, 140, 0. Blue codes its pair of 7s as the
    // run 130, 7 because it stands directly before a long run, then 138, 1. The exponents all
    // differ and form a literal of twelve.
    EXPECT_EQ(ReadFileBytes(Path("line.bin")), (Bytes{2, 2,   0, 12, 131, 5, 133, 9, 4, 1, 2, 3, 3, 140, 0,  130,
                                                      7, 138, 1, 12, 0,   1, 2,   3, 4, 5, 6, 7, 8, 9,   10, 11}));
}

TEST(RgbeCoding, PixelsCodeByTheRadianceRule) {
    struct Case {
        double r, g, b;
        Bytes coded;
    };
    // The largest component sets the exponent: 1.0 is 0.5 * 2^1, so e = 128 + 1, and its mantissa
    // lands just below 128 and is cut to 127. Negative and NaN components count as zero, a largest
    // value of 1e-33 codes as black, and infinity is held at the top code, 255.
    const Case cases[] = {
        {1.0, 0.5, 0.25, {127, 63, 31, 129}}, {0.0, 0.0, 0.0, {0, 0, 0, 0}},     {-0.5, 1.0, 1.0, {0, 127, 127, 129}},
        {1e-33, 0.0, 0.0, {0, 0, 0, 0}},      {NAN, 1.0, 0.0, {0, 127, 0, 129}}, {INFINITY, 0.0, 0.0, {255, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        unsigned char out[4];
        FloatToRgbe(c.r, c.g, c.b, out);
        EXPECT_EQ(Bytes(out, out + 4), c.coded) << c.r << " " << c.g << " " << c.b;
    }
    // Decoding adds half a step to each byte, then scales by 2^(129 - 128) / 256 = 1 / 128 and by
    // 0.9. A zero byte under a nonzero exponent therefore gives a small positive value, not zero.
    const RgbeQuad q{127, 63, 0, 129};
    float f[3];
    RgbeToFloat(&q, f);
    EXPECT_FLOAT_EQ(f[0], 127.5f * 0.9f / 128);
    EXPECT_FLOAT_EQ(f[1], 63.5f * 0.9f / 128);
    EXPECT_FLOAT_EQ(f[2], 0.5f * 0.9f / 128);
}

TEST_F(HdrFiles, HeaderVariants) {
    // Last EXPOSURE wins; "+X w +Y h" gives width w and height h.
    Bytes scanlines;
    {
        const std::string raw = Path("lines.bin");
        FILE* f = std::fopen(raw.c_str(), "wb");
        std::vector<unsigned char> row(640 * 4, 0);
        // One lit pixel opens the first row and is cleared once that row is written. The other
        // rows are black, so a wrong plane offset or row order would show up as zero in the checks
        // below.
        row[0] = 128, row[1] = 64, row[2] = 32, row[3] = 129;
        for (int y = 0; y < 480; ++y) {
            ASSERT_EQ(WriteRgbeScanlineRle(row.data(), 640, f), 0);
            row[0] = row[1] = row[2] = row[3] = 0;
        }
        std::fclose(f);
        scanlines = ReadFileBytes(raw);
    }
    const std::string path = Path("variants.hdr");
    WriteFileBytes(path, Cat(Text("#?RADIANCE\n  EXPOSURE= 2\t\nEXPOSURE=4\n\n+X 640 +Y 480\n"), scanlines));
    double* image = nullptr;
    int w = 0, h = 0, c = 0;
    ASSERT_EQ(CHDRIOAgent::LoadHdrImage(path.c_str(), &image, &w, &h, &c), 0);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    const double plane = 640.0 * 480.0;
    // Divided by 4 alone; if the two exposure lines were multiplied together, the divisor would be
    // 8.
    EXPECT_FLOAT_EQ(float(image[0]), 128.5f * 0.9f / 128 / 4);
    EXPECT_FLOAT_EQ(float(image[size_t(plane)]), 64.5f * 0.9f / 128 / 4);
    // A zero exponent means black and decodes to exactly zero, without the half step.
    EXPECT_EQ(image[1], 0.0);
    std::free(image);
}

TEST_F(HdrFiles, HeaderLinesAreTrimmedAndLongLinesRefused) {
    const std::string path = Path("lines.txt");
    WriteFileBytes(
        path, Cat(Text(" \tEXPOSURE=3 \r\n\n" + std::string(255, 'a') + "\n"), Text(std::string(256, 'b') + "\nend")));
    FILE* f = std::fopen(path.c_str(), "rb");
    char buffer[256];
    // Ten characters remain once the blanks, the tab and the carriage return around the text are
    // gone.
    EXPECT_EQ(ReadHeaderLine(buffer, 256, f), 10);
    EXPECT_STREQ(buffer, "EXPOSURE=3");
    // An empty line is a valid result of length 0, distinct from the negative failure codes.
    EXPECT_EQ(ReadHeaderLine(buffer, 256, f), 0);
    // 255 characters and the terminator just fill the buffer; the next line is one longer and is
    // refused, not cut.
    EXPECT_EQ(ReadHeaderLine(buffer, 256, f), 255);
    EXPECT_EQ(ReadHeaderLine(buffer, 256, f), -2);
    EXPECT_EQ(ReadHeaderLine(nullptr, 256, f), -1);
    std::fclose(f);
}

// Every bad file gives -1 and leaves the load's outputs untouched.
TEST_F(HdrFiles, CorruptAndTruncatedFilesGiveMinusOne) {
    const Bytes header = Text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n");
    Bytes valid;
    {
        // Width 20 gets run-length scanlines and three rows bring in all the patterns, so the
        // prefixes made from this file end in the header, in markers, in runs and in literals.
        std::vector<double> image = MakePicture(20, 3);
        ASSERT_EQ(ImageDump(Path("valid.hdr").c_str(), image.data(), 20, 3, 3), 0);
        valid = ReadFileBytes(Path("valid.hdr"));
    }
    // More bytes than a tiny picture needs, so that those refusals come from the bad line or count
    // and not from missing data.
    const Bytes plenty(400, 1);
    struct Case {
        const char* name;
        Bytes bytes;
    };
    // A count of 128 + 9 repeats a byte nine times in a scanline of eight, and the marker's width
    // must equal the picture's, so 9 and 7 both fail. The bright pixel decodes to about 1.5e38,
    // which still fits a float, but dividing by 0.0001 takes it past the limit of about 3.4e38.
    std::vector<Case> cases = {
        {"empty", {}},
        {"ends inside the header", Text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n")},
        {"no resolution line", header},
        {"resolution not a number", Cat(Cat(header, Text("-Y two +X 8\n")), plenty)},
        {"unsupported orientation", Cat(Cat(header, Text("+Y 2 +X 8\n")), plenty)},
        {"zero width", Cat(Cat(header, Text("-Y 2 +X 0\n")), plenty)},
        {"negative height", Cat(Cat(header, Text("-Y -2 +X 8\n")), plenty)},
        {"number beyond int", Cat(Cat(header, Text("-Y 99999999999 +X 8\n")), plenty)},
        {"huge picture", Cat(Cat(header, Text("-Y 100000 +X 100000\n")), plenty)},
        {"more rows than data", Cat(Cat(header, Text("-Y 1000 +X 8\n")), Bytes(100, 0))},
        {"scanline length differs", Cat(Cat(header, Text("-Y 1 +X 8\n")), Cat(Bytes{2, 2, 0, 9}, plenty))},
        {"scanline shorter than the width", Cat(Cat(header, Text("-Y 1 +X 8\n")), Cat(Bytes{2, 2, 0, 7}, plenty))},
        {"run past the scanline", Cat(Cat(header, Text("-Y 1 +X 8\n")), Cat(Bytes{2, 2, 0, 8, 128 + 9, 5}, plenty))},
        {"literal past the scanline", Cat(Cat(header, Text("-Y 1 +X 8\n")), Cat(Bytes{2, 2, 0, 8, 9}, plenty))},
        {"count of zero", Cat(Cat(header, Text("-Y 1 +X 8\n")), Cat(Bytes{2, 2, 0, 8, 0}, plenty))},
        {"flat pixels cut short", Cat(Cat(header, Text("-Y 1 +X 3\n")), Bytes(11, 1))},
        {"header line too long", Cat(Text("#?RADIANCE\n" + std::string(300, 'a') + "\n\n-Y 1 +X 1\n"), Bytes(4, 1))},
        {"exposure of zero", Cat(Text("#?RADIANCE\nEXPOSURE=0\n\n-Y 1 +X 1\n"), Bytes{128, 128, 128, 128})},
        // Positive, but the samples divided by it overflow the floats they are kept in.
        {"exposure too small", Cat(Text("#?RADIANCE\nEXPOSURE=1e-50\n\n-Y 1 +X 1\n"), Bytes{128, 128, 128, 128})},
        {"exposure small for a bright pixel",
         Cat(Text("#?RADIANCE\nEXPOSURE=0.0001\n\n-Y 1 +X 1\n"), Bytes{255, 255, 255, 255})},
        {"binary garbage", Bytes(1000, 0xFF)},
    };
    // Every proper prefix of a valid file is a truncated file.
    for (size_t n = 0; n < valid.size(); ++n)
        cases.push_back({"truncated", Bytes(valid.begin(), valid.begin() + long(n))});

    const std::string path = Path("bad.hdr");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " (" + std::to_string(c.bytes.size()) + " bytes)");
        WriteFileBytes(path, c.bytes);
        // Sentinel values show whether the load wrote anything; the pointer is compared, not
        // dereferenced or freed.
        double* image = reinterpret_cast<double*>(0x1);
        int w = -7, h = -7, ch = -7;
        ASSERT_EQ(CHDRIOAgent::LoadHdrImage(path.c_str(), &image, &w, &h, &ch), -1);
        EXPECT_EQ(image, reinterpret_cast<double*>(0x1));
        EXPECT_EQ(w, -7);
        EXPECT_EQ(h, -7);
        EXPECT_EQ(ch, -7);
    }
}

TEST_F(HdrFiles, DamagedBytesNeverBreakTheReader) {
    std::vector<double> image = MakePicture(40, 4);
    const std::string good = Path("good.hdr");
    ASSERT_EQ(ImageDump(good.c_str(), image.data(), 40, 4, 3), 0);
    const Bytes valid = ReadFileBytes(good);
    // A fixed seed makes a failing trial repeatable.
    std::mt19937 random(12345);
    const std::string path = Path("damaged.hdr");
    for (int trial = 0; trial < 300; ++trial) {
        Bytes bytes = valid;
        for (int k = 0; k < 3; ++k) bytes[random() % bytes.size()] = static_cast<unsigned char>(random());
        WriteFileBytes(path, bytes);
        double* loaded = nullptr;
        int w = 0, h = 0, c = 0;
        const int result = CHDRIOAgent::LoadHdrImage(path.c_str(), &loaded, &w, &h, &c);
        // Damage may fall on a pixel value or a header comment, so success is allowed too. What
        // must hold is one of the two result codes and, on success, positive sizes and a buffer
        // that can be freed.
        ASSERT_TRUE(result == 0 || result == -1);
        if (result == 0) {
            EXPECT_GT(w, 0);
            EXPECT_GT(h, 0);
            std::free(loaded);
        }
    }
}

TEST_F(HdrFiles, MissingFilesUnusableArgumentsAndLongNames) {
    double* image = reinterpret_cast<double*>(0x1);
    int w = -7, h = -7, c = -7;
    EXPECT_EQ(CHDRIOAgent::LoadHdrImage(Path("missing.hdr").c_str(), &image, &w, &h, &c), -1);
    EXPECT_EQ(image, reinterpret_cast<double*>(0x1));
    EXPECT_EQ(w, -7);

    std::vector<double> picture = MakePicture(4, 4);
    EXPECT_EQ(ImageDump(Path("no/such/dir/x.hdr").c_str(), picture.data(), 4, 4, 3), -1);
    // Writing needs three channels, so a single one is refused.
    EXPECT_EQ(ImageDump(Path("grey.hdr").c_str(), picture.data(), 4, 4, 1), -1);
    EXPECT_EQ(CHDRIOAgent::SaveHdrImage(Path("empty.hdr").c_str(), picture.data(), 0, 4, 3), -1);

    // A name over 255 characters is refused even where the file system would take it.
    fs::path deep = dir_;
    while (deep.string().size() < 260) deep /= std::string(40, 'd');
    // The directory names are 40 characters each, short enough for the file system, so it is the
    // total length that gets refused.
    fs::create_directories(deep);
    const std::string longName = (deep / "picture.hdr").string();
    EXPECT_EQ(ImageDump(longName.c_str(), picture.data(), 4, 4, 3), -1);
    EXPECT_TRUE(fs::is_empty(deep));
    // A valid file copied to the long name shows that the load objects to the name and not to the
    // content.
    ASSERT_EQ(ImageDump(Path("short.hdr").c_str(), picture.data(), 4, 4, 3), 0);
    fs::copy_file(Path("short.hdr"), longName);
    EXPECT_EQ(CHDRIOAgent::LoadHdrImage(longName.c_str(), &image, &w, &h, &c), -1);
    EXPECT_EQ(w, -7);

    EXPECT_EQ(WriteFloatRgbDump(1, 1, nullptr, Path("dump.bin").c_str()), -1);
    const float rgb[3] = {1, 2, 3};
    ASSERT_EQ(WriteFloatRgbDump(1, 1, rgb, Path("dump.bin").c_str()), 0);
    // 4 bytes in front and three floats of 4 bytes make 16.
    EXPECT_EQ(ReadFileBytes(Path("dump.bin")).size(), 4 + 3 * sizeof(float));
    // The nested tree goes first because FilesInDir counts directories too; short.hdr and dump.bin
    // remain.
    fs::remove_all(dir_ / std::string(40, 'd'));
    EXPECT_EQ(FilesInDir(), 2u) << "a failed write left a file behind";
}

TEST(ArrayNormalization, ModesAndZeroDivisors) {
    struct Case {
        std::vector<double> in;
        int mode;
        std::vector<double> out;
    };
    // Mode 1 divides by the sum, giving 1 / 4 and 3 / 4; mode 2 divides by the largest value,
    // giving 2 / 4 and 4 / 4; mode 0 copies. A sum of zero also gives a plain copy.
    const Case cases[] = {
        {{1, 3}, 1, {0.25, 0.75}}, {{2, 4}, 2, {0.5, 1}},
        {{2, 4}, 0, {2, 4}},       {{-2, -4}, 2, {-2, -4}},  // no positive value: copied, not divided by 0
        {{0, 0}, 1, {0, 0}},
    };
    for (const Case& c : cases) {
        double* src = static_cast<double*>(std::malloc(sizeof(double) * c.in.size()));
        std::copy(c.in.begin(), c.in.end(), src);
        // src comes from malloc, and after this call with a last argument of 1 the test neither
        // reads nor frees it; it frees just the returned array.
        double* out = NormalizeArrayCopy(src, int(c.in.size()), c.mode, 1);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(std::vector<double>(out, out + c.out.size()), c.out);
        std::free(out);
    }
}

TEST(ColourTriples, ConversionsInvertEachOther) {
    const double rgb[3] = {0.8, 0.3, 0.1};
    double there[3], back[3];
    RgbToYuvTriple(rgb, there);
    YuvToRgbTriple(there, back);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], rgb[i], 2e-3);
    RgbToYxy(rgb, there);
    YxyToRgb(there, back);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], rgb[i], 2e-3);
    RgbToMeanDeviationAngle(rgb, there);
    MeanDeviationAngleToRgb(there, back);
    // This pair has to invert almost to rounding, while the two above are held to 2e-3.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], rgb[i], 1e-12);
    const double grey[3] = {0.5, 0.5, 0.5};
    RgbToMeanDeviationAngle(grey, there);
    // Grey has no deviation and so no natural angle; the result is fixed at zero.
    EXPECT_EQ(there[2], 0.0);
}

}  // namespace
