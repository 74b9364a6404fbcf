// The PNG reader: every kind a paint program saves, one row each, with the
// colours and the alpha it must give; damaged and hostile files, one row per
// defect, with the error each must raise before the picture is allocated;
// and the preview's sample of an interlaced file. The writer: its files read
// back as written, by this reader and by ImageMagick.
#include "platform/Png.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Classes.h"
#include "platform/SysUtils.h"
#include "BmpChecks.h"
#include "ImageMagickOracle.h"
#include "PngBuilder.h"
#include "TestSupport.h"

using namespace test_support;

namespace {

TPixelRows DecodePngBytes(const Bytes& bytes)
{
    TMemoryStream stream(bytes);
    return DecodePng(stream);
}

// The picture's alpha, top row first.
std::vector<std::uint8_t> AlphaOf(const TPixelRows& picture)
{
    std::vector<std::uint8_t> alpha;
    for (std::int32_t y = 0; y < picture.Height; ++y) {
        alpha.insert(alpha.end(), picture.AlphaRow(y), picture.AlphaRow(y) + picture.Width);
    }
    return alpha;
}

// A 9 x 9 picture whose every pixel differs: (x, y) is red 20x + 1, green
// 20y + 2, blue x + y + 3.
constexpr std::uint32_t Ramp(int x, int y)
{
    return static_cast<std::uint32_t>((20 * x + 1) << 16 | (20 * y + 2) << 8 | (x + y + 3));
}

std::vector<Bytes> RampRows()
{
    std::vector<Bytes> rows(9);
    for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 9; ++x) {
            const std::uint32_t c = Ramp(x, y);
            rows[static_cast<std::size_t>(y)].insert(rows[static_cast<std::size_t>(y)].end(),
                                                     {static_cast<std::uint8_t>(c >> 16),
                                                      static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c)});
        }
    }
    return rows;
}

std::vector<std::uint32_t> RampColours()
{
    std::vector<std::uint32_t> colours;
    for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 9; ++x) colours.push_back(Ramp(x, y));
    }
    return colours;
}

// Grey 16-bit samples 0x0100 × (x + 3y) + x, 5 x 3, interlaced: each pixel
// two bytes, high byte first.
Bytes Grey16Interlaced()
{
    std::vector<Bytes> rows(3);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            rows[static_cast<std::size_t>(y)].insert(rows[static_cast<std::size_t>(y)].end(),
                                                     {static_cast<std::uint8_t>(x + 3 * y), static_cast<std::uint8_t>(x)});
        }
    }
    return BuildPng({.Width = 5, .Height = 3, .BitDepth = 16, .ColorType = 0, .Interlace = 1,
                     .Scanlines = Adam7Scanlines(rows, 2)});
}

struct TKindCase {
    const char* Kind;
    Bytes File;
    std::int32_t Width;
    std::vector<std::uint32_t> Colours;  // 0xRRGGBB, top row first
    std::vector<std::uint8_t> Alpha;     // empty: the picture has no alpha plane
};

std::vector<TKindCase> KindCases()
{
    // gAMA 1/2.2, cHRM of sRGB, sRGB perceptual: none of them may change a colour.
    Bytes gama, chrm;
    AppendBE32(gama, 45455);
    for (const std::uint32_t v : {31270u, 32900u, 64000u, 33000u, 30000u, 60000u, 15000u, 6000u}) AppendBE32(chrm, v);
    Bytes iccp{'i', 'c', 'c', 0, 0};
    const Bytes profile = Deflate(Bytes(200, 0x42));
    iccp.insert(iccp.end(), profile.begin(), profile.end());
    const Bytes plainRgb = Unfiltered({{0x12, 0x34, 0x56, 0x80, 0x81, 0x7F, 0xFF, 0x00, 0x01}});

    return {
        {"greyscale, 1 bit", BuildPng({.Width = 3, .Height = 2, .BitDepth = 1, .ColorType = 0,
                                        .Scanlines = Unfiltered({{0xA0}, {0x40}})}),
         3, {0xFFFFFF, 0x000000, 0xFFFFFF, 0x000000, 0xFFFFFF, 0x000000}, {}},
        {"greyscale, 2 bits", BuildPng({.Width = 3, .Height = 2, .BitDepth = 2, .ColorType = 0,
                                         .Scanlines = Unfiltered({{0x18}, {0xC4}})}),
         3, {0x000000, 0x555555, 0xAAAAAA, 0xFFFFFF, 0x000000, 0x555555}, {}},
        {"greyscale, 4 bits", BuildPng({.Width = 3, .Height = 2, .BitDepth = 4, .ColorType = 0,
                                         .Scanlines = Unfiltered({{0x1F, 0x70}, {0x08, 0xE0}})}),
         3, {0x111111, 0xFFFFFF, 0x777777, 0x000000, 0x888888, 0xEEEEEE}, {}},
        {"greyscale, 8 bits", BuildPng({.Width = 3, .Height = 2, .ColorType = 0,
                                         .Scanlines = Unfiltered({{0x00, 0x80, 0xFF}, {0x12, 0x34, 0x56}})}),
         3, {0x000000, 0x808080, 0xFFFFFF, 0x121212, 0x343434, 0x565656}, {}},
        // High byte first; rounded to the nearer 8-bit level: 0x0080 is below
        // the middle between 0 and 1 (128.5), 0x0081 above it.
        {"greyscale, 16 bits", BuildPng({.Width = 3, .Height = 2, .BitDepth = 16, .ColorType = 0,
                                          .Scanlines = Unfiltered({{0x00, 0x80, 0x00, 0x81, 0xFF, 0xFF},
                                                                   {0x12, 0x34, 0xAB, 0xCD, 0x7F, 0x80}})}),
         3, {0x000000, 0x010101, 0xFFFFFF, 0x121212, 0xABABAB, 0x7F7F7F}, {}},
        {"greyscale, 16 bits, interlaced", Grey16Interlaced(), 5,
         {0x000000, 0x010101, 0x020202, 0x030303, 0x040404, 0x030303, 0x040404, 0x050505, 0x060606, 0x070707,
          0x060606, 0x070707, 0x080808, 0x090909, 0x0A0A0A},
         {}},
        {"greyscale with a tRNS colour key", BuildPng({.Width = 3, .Height = 2, .ColorType = 0,
                                                        .Transparency = {0x00, 0x80},
                                                        .Scanlines = Unfiltered({{0x00, 0x80, 0xFF}, {0x80, 0x10, 0x20}})}),
         3, {0x000000, 0x808080, 0xFFFFFF, 0x808080, 0x101010, 0x202020}, {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0xFF}},
        {"greyscale and alpha, 8 bits",
         BuildPng({.Width = 3, .Height = 2, .ColorType = 4,
                   .Scanlines = Unfiltered({{0x10, 0xFF, 0x20, 0x80, 0x30, 0x00}, {0x40, 0xC0, 0x50, 0xBF, 0x60, 0x01}})}),
         3, {0x101010, 0x202020, 0x303030, 0x404040, 0x505050, 0x606060}, {0xFF, 0x80, 0x00, 0xC0, 0xBF, 0x01}},
        {"greyscale and alpha, 16 bits",
         BuildPng({.Width = 3, .Height = 1, .BitDepth = 16, .ColorType = 4,
                   .Scanlines = Unfiltered({{0x12, 0x34, 0xFF, 0xFF, 0x00, 0x81, 0x80, 0x80, 0xFF, 0xFF, 0x00, 0x00}})}),
         3, {0x121212, 0x010101, 0xFFFFFF}, {0xFF, 0x80, 0x00}},
        {"palette, 2 bits, no tRNS",
         BuildPng({.Width = 3, .Height = 2, .BitDepth = 2, .ColorType = 3,
                   .Palette = {0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0x10, 0x20, 0x30},
                   .Scanlines = Unfiltered({{0x18}, {0xF0}})}),
         3, {0xFF0000, 0x00FF00, 0x0000FF, 0x102030, 0x102030, 0xFF0000}, {}},
        {"palette, 8 bits, tRNS shorter than the palette",
         BuildPng({.Width = 3, .Height = 2, .ColorType = 3,
                   .Palette = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99}, .Transparency = {0x80, 0x00},
                   .Scanlines = Unfiltered({{0, 1, 2}, {2, 1, 0}})}),
         3, {0x112233, 0x445566, 0x778899, 0x778899, 0x445566, 0x112233}, {0x80, 0x00, 0xFF, 0xFF, 0x00, 0x80}},
        {"RGB, 8 bits",
         BuildPng({.Width = 3, .Height = 2,
                   .Scanlines = Unfiltered({{0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF},
                                            {0x12, 0x34, 0x56, 0xAB, 0xCD, 0xEF, 0x80, 0x81, 0x7F}})}),
         3, {0xFF0000, 0x00FF00, 0x0000FF, 0x123456, 0xABCDEF, 0x80817F}, {}},
        {"RGB, 16 bits",
         BuildPng({.Width = 3, .Height = 1, .BitDepth = 16,
                   .Scanlines = Unfiltered({{0xFF, 0xFF, 0x00, 0x00, 0x00, 0x81, 0x12, 0x34, 0xAB, 0xCD, 0x7F, 0x80,
                                             0x00, 0x80, 0x80, 0x80, 0xFF, 0x00}})}),
         3, {0xFF0001, 0x12AB7F, 0x0080FE}, {}},
        {"RGB with a tRNS colour key",
         BuildPng({.Width = 3, .Height = 1, .Transparency = {0, 0x12, 0, 0x34, 0, 0x56},
                   .Scanlines = Unfiltered({{0x12, 0x34, 0x56, 0x12, 0x34, 0x57, 0, 0, 0}})}),
         3, {0x123456, 0x123457, 0x000000}, {0x00, 0xFF, 0xFF}},
        {"RGBA, 8 bits",
         BuildPng({.Width = 3, .Height = 1, .ColorType = 6,
                   .Scanlines = Unfiltered({{0x10, 0x20, 0x30, 0xFF, 0x40, 0x50, 0x60, 0x80, 0x70, 0x80, 0x90, 0x00}})}),
         3, {0x102030, 0x405060, 0x708090}, {0xFF, 0x80, 0x00}},
        {"RGBA, 16 bits",
         BuildPng({.Width = 2, .Height = 1, .BitDepth = 16, .ColorType = 6,
                   .Scanlines = Unfiltered({{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xFF, 0xFF, 0x00, 0x81, 0x00, 0x80,
                                             0xFF, 0xFF, 0x80, 0x80}})}),
         2, {0x12569A, 0x0100FF}, {0xFF, 0x80}},
        {"RGB, 8 bits, interlaced", BuildPng({.Width = 9, .Height = 9, .Interlace = 1,
                                               .Scanlines = Adam7Scanlines(RampRows(), 3)}),
         9, RampColours(), {}},
        {"gAMA, cHRM and sRGB: colours as stored",
         BuildPng({.Width = 3, .Height = 1, .Extra = {{"gAMA", gama}, {"cHRM", chrm}, {"sRGB", {0}}},
                   .Scanlines = plainRgb}),
         3, {0x123456, 0x80817F, 0xFF0001}, {}},
        {"iCCP: colours as stored",
         BuildPng({.Width = 3, .Height = 1, .Extra = {{"gAMA", gama}, {"iCCP", iccp}}, .Scanlines = plainRgb}), 3,
         {0x123456, 0x80817F, 0xFF0001}, {}},
    };
}

TEST(PngKinds, EveryKindGivesItsColoursAndAlpha)
{
    for (const TKindCase& c : KindCases()) {
        SCOPED_TRACE(c.Kind);
        const TPixelRows picture = DecodePngBytes(c.File);
        ASSERT_EQ(picture.Width, c.Width);
        ASSERT_EQ(picture.Height, static_cast<std::int32_t>(c.Colours.size()) / c.Width);
        ExpectPixels(picture, c.Width, c.Colours);
        ASSERT_EQ(picture.HasAlpha(), !c.Alpha.empty());
        if (picture.HasAlpha()) {
            EXPECT_EQ(AlphaOf(picture), c.Alpha);
        }
    }
}

// The reader tells the depth of the greys it widens, so that packing can
// judge rounding in it; palette entries have 8 bits, and 16-bit samples are
// narrowed to 8.
TEST(PngKinds, GreysOfFewerThan8BitsKeepTheirDepth)
{
    // One grey pixel of that depth.
    const auto grey = [](std::uint8_t depth, Bytes samples) {
        return BuildPng({.Width = 1, .Height = 1, .BitDepth = depth, .ColorType = 0, .Scanlines = Unfiltered({samples})});
    };
    struct {
        const char* kind;
        Bytes file;
        std::array<std::uint8_t, 3> depths;
    } const cases[] = {
        {"greyscale, 1 bit", grey(1, {0x80}), {1, 1, 1}},
        {"greyscale, 2 bits", grey(2, {0x40}), {2, 2, 2}},
        {"greyscale, 4 bits", grey(4, {0x10}), {4, 4, 4}},
        {"greyscale, 8 bits", grey(8, {0x10}), {8, 8, 8}},
        {"greyscale, 16 bits", grey(16, {0x10, 0x80}), {8, 8, 8}},
        {"palette, 4 bits", BuildPng({.Width = 1, .Height = 1, .BitDepth = 4, .ColorType = 3, .Palette = {1, 2, 3},
                                       .Scanlines = Unfiltered({{0x00}})}),
         {8, 8, 8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(DecodePngBytes(c.file).ChannelBits, c.depths);
    }
}

// The pictures the writer's tests write, each read from a file built here:
// RGB and RGBA on an odd width (row padding), and noise that deflate cannot
// shrink, whose compressed data takes more than one IDAT chunk.
struct TWrittenCase {
    const char* Kind;
    TPngFields Source;
    bool SeveralIdat;
};

std::vector<TWrittenCase> WrittenCases()
{
    return {
        {"RGB", {.Width = 9, .Height = 9, .Scanlines = Unfiltered(RampRows())}, false},
        {"RGBA", {.Width = 9, .Height = 9, .ColorType = 6, .Scanlines = Unfiltered(NoiseRows(9, 9, 4))}, false},
        {"RGBA, several IDAT chunks",
         {.Width = 640, .Height = 480, .ColorType = 6, .Scanlines = Unfiltered(NoiseRows(640, 480, 4))}, true},
    };
}

// The writer's file of the case's picture, checked for the form every such
// file has: IHDR, the IDAT chunks, IEND and nothing else; 8 bits, RGB or
// RGBA as the picture has alpha.
Bytes WrittenFile(const TWrittenCase& c, const TPixelRows& picture)
{
    TMemoryStream file;
    EncodePng(picture, file);
    const Bytes& bytes = file.Bytes();
    EXPECT_GT(bytes.size(), 26u);
    if (bytes.size() > 26) {
        EXPECT_EQ(bytes[24], 8) << "bit depth";
        EXPECT_EQ(bytes[25], c.Source.ColorType) << "colour type";
    }
    const std::vector<std::string> chunks = PngChunkTypes(bytes);
    EXPECT_GE(chunks.size(), 3u);
    if (chunks.size() >= 3) {
        EXPECT_EQ(chunks.front(), "IHDR");
        EXPECT_EQ(chunks.back(), "IEND");
        EXPECT_EQ(std::count(chunks.begin(), chunks.end(), "IDAT"), static_cast<std::ptrdiff_t>(chunks.size() - 2));
        EXPECT_EQ(chunks.size() > 3, c.SeveralIdat) << chunks.size() - 2 << " IDAT chunks";
    }
    return bytes;
}

// The picture's samples in red, green, blue, alpha order, alpha 255 where it
// has none.
Bytes Rgba(const TPixelRows& picture)
{
    Bytes rgba(4 * static_cast<std::size_t>(picture.Width) * static_cast<std::size_t>(picture.Height));
    std::uint8_t* target = rgba.data();
    for (std::int32_t y = 0; y < picture.Height; ++y) {
        for (std::int32_t x = 0; x < picture.Width; ++x, target += 4) {
            const std::uint8_t* p = picture.Row(y) + 3 * x;
            target[0] = p[2];
            target[1] = p[1];
            target[2] = p[0];
            target[3] = picture.HasAlpha() ? picture.AlphaRow(y)[x] : 255;
        }
    }
    return rgba;
}

// Names the first pixel whose samples differ.
void ExpectSameRgba(const Bytes& actual, const Bytes& expected, std::int32_t width)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); i += 4) {
        const Bytes ours(actual.begin() + static_cast<std::ptrdiff_t>(i), actual.begin() + static_cast<std::ptrdiff_t>(i + 4));
        const Bytes theirs(expected.begin() + static_cast<std::ptrdiff_t>(i), expected.begin() + static_cast<std::ptrdiff_t>(i + 4));
        ASSERT_EQ(ours, theirs) << "pixel (" << i / 4 % static_cast<std::size_t>(width) << ", "
                                << i / 4 / static_cast<std::size_t>(width) << ")";
    }
}

TEST(PngWriter, FilesReadBackAsWritten)
{
    for (const TWrittenCase& c : WrittenCases()) {
        SCOPED_TRACE(c.Kind);
        const TPixelRows picture = DecodePngBytes(BuildPng(c.Source));
        const TPixelRows back = DecodePngBytes(WrittenFile(c, picture));
        EXPECT_EQ(back.HasAlpha(), picture.HasAlpha());
        ExpectSameRgba(Rgba(back), Rgba(picture), picture.Width);
    }
}

// ImageMagick as a second decoder of the writer's files.
TEST(PngWriter, ImageMagickReadsWhatWasWritten)
{
    if (const std::string missing = ImageMagickMissing(); !missing.empty()) GTEST_SKIP() << missing;
    ScratchDir dir;
    for (const TWrittenCase& c : WrittenCases()) {
        SCOPED_TRACE(c.Kind);
        const TPixelRows picture = DecodePngBytes(BuildPng(c.Source));
        const std::string png = dir / "picture.png";
        const std::string rgba = dir / "picture.rgba";
        WriteFile(png, WrittenFile(c, picture));
        ASSERT_TRUE(RunCommand(std::string(ImageMagickConvert) + " 'PNG:" + png + "' -depth 8 'rgba:" + rgba + "'"));
        ExpectSameRgba(ReadFile(rgba), Rgba(picture), picture.Width);
    }
}

// The preview's sample of an interlaced file: every third pixel of every
// third row, whichever pass brings it.
TEST(PngPreview, SamplesEveryNthPixelOfAnInterlacedFile)
{
    TMemoryStream stream(BuildPng({.Width = 9, .Height = 9, .Interlace = 1, .Scanlines = Adam7Scanlines(RampRows(), 3)}));
    const TPicturePreview preview = DecodePngPreview(stream, 3);
    EXPECT_EQ(preview.Width, 9);
    EXPECT_EQ(preview.Height, 9);
    std::vector<std::uint32_t> expected;
    for (int y = 0; y < 9; y += 3) {
        for (int x = 0; x < 9; x += 3) expected.push_back(Ramp(x, y));
    }
    ExpectPixels(preview.Sample, 3, expected);
}

// The sound file that most defects start from: RGB, 8 bits, 3 x 2.
TPngFields Sound()
{
    return {.Width = 3, .Height = 2, .Scanlines = Unfiltered({Bytes(9, 0x40), Bytes(9, 0x80)})};
}

// A sound file with one change made to its bytes or its fields.
Bytes Edited(const std::function<void(TPngFields&)>& edit)
{
    TPngFields fields = Sound();
    edit(fields);
    return BuildPng(fields);
}

// The sound file cut short at `at`.
Bytes Cut(std::size_t at)
{
    Bytes bytes = BuildPng(Sound());
    bytes.resize(at);
    return bytes;
}

// Offsets in the sound file: signature 8, IHDR chunk 25, then IDAT's length,
// type and data.
constexpr std::size_t IhdrEnd = 8 + 25;
constexpr std::size_t IdatData = IhdrEnd + 8;

// Signature, IHDR and IEND.
Bytes WithoutIdat()
{
    Bytes bytes = Cut(IhdrEnd);
    const Bytes end = PngChunk("IEND", {});
    bytes.insert(bytes.end(), end.begin(), end.end());
    return bytes;
}

// Signature and IEND.
Bytes WithoutIhdr()
{
    Bytes bytes = Cut(PngSignature.size());
    const Bytes end = PngChunk("IEND", {});
    bytes.insert(bytes.end(), end.begin(), end.end());
    return bytes;
}

Bytes WithByteFlipped(std::size_t at)
{
    Bytes bytes = BuildPng(Sound());
    bytes[at] ^= 0x01;
    return bytes;
}

struct TBadCase {
    const char* Defect;
    Bytes File;
    std::string Message;  // of EInvalidGraphic
};

std::vector<TBadCase> BadCases()
{
    const std::string notValid = "PNG image is not valid: ";
    // A grey 8-bit picture of one row: 1 + width bytes of rows. One byte of
    // deflate data may claim 1032 of them, the most deflate can give.
    const auto wideRow = [](std::uint32_t width, std::size_t idatBytes) {
        return BuildPng({.Width = width, .Height = 1, .ColorType = 0, .Idat = Bytes(idatBytes, 0)});
    };
    const auto bigOneBit = [](std::uint32_t width, std::uint32_t height, std::size_t idatBytes) {
        return BuildPng({.Width = width, .Height = height, .BitDepth = 1, .ColorType = 0, .Idat = Bytes(idatBytes, 0xFF)});
    };
    const auto oneColumn = [](std::uint32_t height) {
        return BuildPng({.Width = 1, .Height = height, .BitDepth = 1, .ColorType = 0, .Idat = Bytes(1, 0)});
    };
    return {
        {"a CRC error in IHDR", WithByteFlipped(IhdrEnd - 1), notValid + "a chunk's CRC does not match its data"},
        {"a CRC error in IDAT, the last chunk before IEND", WithByteFlipped(BuildPng(Sound()).size() - 13),
         notValid + "a chunk's CRC does not match its data"},
        {"no IDAT chunk", WithoutIdat(), notValid + "it holds no image data (IDAT chunk)"},
        {"the file cut inside IDAT", Cut(IdatData + 4), notValid + "the file ends inside a chunk"},
        {"the file cut before IEND", Cut(BuildPng(Sound()).size() - 12),
         notValid + "the file ends before its IEND chunk"},
        {"the signature alone", Cut(8), notValid + "the file ends before its IEND chunk"},
        {"IEND where IHDR belongs", WithoutIhdr(), notValid + "it does not start with an IHDR chunk"},
        {"filter type 5", Edited([](TPngFields& f) { f.Scanlines[0] = 5; }), notValid + "a row has an unknown filter type"},
        {"deflate data that is no deflate stream", Edited([](TPngFields& f) { f.Idat = Bytes(40, 0xFF); }),
         notValid + "its compressed image data is damaged"},
        {"deflate data of one row where two are claimed",
         Edited([](TPngFields& f) { f.Idat = Deflate(Unfiltered({Bytes(9, 0x40)})); }),
         notValid + "its image data ends before the picture does"},
        {"bit depth 4 for RGB", Edited([](TPngFields& f) { f.BitDepth = 4; }),
         notValid + "its bit depth does not fit its colour type"},
        {"width 0", Edited([](TPngFields& f) { f.Width = 0; }), notValid + "its size of 0 x 2 pixels is invalid"},
        // Boundary pairs: the last claim that passes the checks before
        // allocation (and then fails on its data), beside the first refused.
        {"1032 bytes of row from one byte of deflate data", wideRow(1031, 1),
         notValid + "its image data ends before the picture does"},
        {"1033 bytes of row from one byte of deflate data", wideRow(1032, 1),
         notValid + "its 1 byte of image data cannot hold 1032 x 1 pixels"},
        {"the most pixels a picture may have", oneColumn(1073741823),
         notValid + "its 1 byte of image data cannot hold 1 x 1073741823 pixels"},
        {"one pixel more", oneColumn(1073741824), "PNG image is too large: 1 x 1073741824 pixels"},
        // Beyond 64 MiB of 24-bit rows, a byte of image data for every 1024
        // bytes of them: 4096 x 5462 pixels take 67117056 bytes, which need
        // 65544. A 1-bit file stores 24 pixels in the bytes of one loaded.
        {"4096 x 5462 from 65544 bytes of image data", bigOneBit(4096, 5462, 65544),
         notValid + "its compressed image data is damaged"},
        {"4096 x 5462 from 65543 bytes", bigOneBit(4096, 5462, 65543),
         notValid + "its 65543 bytes of image data cannot hold 4096 x 5462 pixels"},
        {"32767 x 32767 from 130000 bytes, within deflate's own limit", bigOneBit(32767, 32767, 130000),
         notValid + "its 130000 bytes of image data cannot hold 32767 x 32767 pixels"},
    };
}

TEST(BadPng, EachDefectRaisesItsError)
{
    for (const TBadCase& c : BadCases()) {
        SCOPED_TRACE(c.Defect);
        ExpectError<EInvalidGraphic>([&] { DecodePngBytes(c.File); }, c.Message);
    }
}

}  // namespace
