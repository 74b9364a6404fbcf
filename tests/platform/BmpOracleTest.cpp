// ImageMagick as a second decoder: it writes a synthetic picture as BMP files
// of many forms, and every pixel that our reader takes from each file must
// match what ImageMagick itself reads from it.
#include "platform/Bmp.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Classes.h"
#include "ImageMagickOracle.h"
#include "TestSupport.h"

using namespace test_support;

namespace {

// Odd width, so that every depth has row padding; many distinct colours.
constexpr int Width = 13;
constexpr int Height = 7;

Bytes SourcePpm()
{
    const std::string head = "P6\n" + std::to_string(Width) + " " + std::to_string(Height) + "\n255\n";
    Bytes bytes(head.begin(), head.end());
    for (int y = 0; y < Height; ++y) {
        for (int x = 0; x < Width; ++x) {
            bytes.push_back(OracleRed(x, y));
            bytes.push_back(OracleGreen(x, y));
            bytes.push_back(OracleBlue(x, y));
        }
    }
    return bytes;
}

struct TOracleForm {
    const char* Options;  // for convert, before the output file
    const char* Format;   // ImageMagick's name of the BMP variant
    // What the file must turn out to be, so that a change in ImageMagick
    // cannot quietly swap the form under test.
    std::uint32_t HeaderSize;
    std::uint16_t BitCount;
    std::uint32_t Compression;
    // Bits of the red, green and blue fields. ImageMagick widens fields
    // narrower than 8 bits by its own rules (bit copying for 5 bits, a bare
    // shift for 4), which differ from ours at some levels; for those only
    // the field's level is compared.
    std::array<int, 3> FieldBits{8, 8, 8};
};

const TOracleForm Forms[] = {
    {"-type TrueColor", "BMP3", 40, 24, 0},
    {"-type TrueColor", "BMP", 124, 24, 0},
    {"-type TrueColor", "BMP2", 12, 24, 0},
    {"-colors 200 -type Palette -compress None", "BMP3", 40, 8, 0},
    {"-colors 200 -type Palette", "BMP2", 12, 8, 0},
    {"-colors 200 -type Palette -compress RLE", "BMP3", 40, 8, 1},
    {"-colors 200 -type Palette -compress RLE", "BMP", 124, 8, 1},
    {"-colors 16 -type Palette", "BMP3", 40, 4, 0},
    {"-colors 16 -type Palette", "BMP2", 12, 4, 0},
    {"-colors 16 -type Palette", "BMP", 124, 4, 0},
    {"-monochrome", "BMP3", 40, 1, 0},
    {"-define bmp:subtype=RGB555", "BMP", 124, 16, 3, {5, 5, 5}},
    {"-define bmp:subtype=RGB565", "BMP", 124, 16, 3, {5, 6, 5}},
    {"-alpha set -define bmp:subtype=ARGB4444", "BMP", 124, 16, 3, {4, 4, 4}},
    {"-alpha set -define bmp:subtype=ARGB1555", "BMP", 124, 16, 3, {5, 5, 5}},
    {"-alpha set -type TrueColorAlpha", "BMP", 124, 32, 3},
    {"-alpha set -define bmp3:alpha=true", "BMP3", 40, 32, 0},
};

// The level of an n-bit field that an 8-bit channel value was widened from:
// its top n bits, under our rule and each of ImageMagick's alike.
int Level(int value, int bits) { return value >> (8 - bits); }

TEST(BmpOracle, EveryFormMatchesImageMagick)
{
    if (const std::string missing = ImageMagickMissing(); !missing.empty()) GTEST_SKIP() << missing;
    ScratchDir dir;
    const std::string source = dir / "source.ppm";
    WriteFile(source, SourcePpm());

    for (const TOracleForm& form : Forms) {
        const std::string name = std::string(form.Format) + " " + form.Options;
        SCOPED_TRACE(name);
        const std::string bmp = dir / "picture.bmp";
        const std::string rgb = dir / "picture.rgb";
        ASSERT_TRUE(RunCommand(std::string(ImageMagickConvert) + " '" + source + "' " + form.Options + " '" +
                               form.Format + ":" + bmp + "'"));
        ASSERT_TRUE(RunCommand(std::string(ImageMagickConvert) + " '" + bmp + "' -depth 8 'rgb:" + rgb + "'"));

        const Bytes file = ReadFile(bmp);
        ASSERT_GE(file.size(), 30u);
        const std::uint32_t headerSize = GetLE32(file, 14);
        ASSERT_EQ(headerSize, form.HeaderSize);
        ASSERT_EQ(file[headerSize == 12 ? 24 : 28], form.BitCount);
        if (headerSize != 12) {
            ASSERT_EQ(GetLE32(file, 30), form.Compression);
        }

        TMemoryStream stream(file);
        const TPixelRows picture = DecodeBmp(stream);
        ASSERT_EQ(picture.Width, Width);
        ASSERT_EQ(picture.Height, Height);
        const Bytes expected = ReadFile(rgb);
        ASSERT_EQ(expected.size(), static_cast<std::size_t>(Width * Height * 3));
        for (int y = 0; y < Height; ++y) {
            for (int x = 0; x < Width; ++x) {
                const std::uint8_t* ours = picture.Row(y) + 3 * x;
                const std::uint8_t* theirs = expected.data() + (y * Width + x) * 3;
                const std::array<int, 3> ourLevels{Level(ours[2], form.FieldBits[0]), Level(ours[1], form.FieldBits[1]),
                                                   Level(ours[0], form.FieldBits[2])};
                const std::array<int, 3> theirLevels{Level(theirs[0], form.FieldBits[0]),
                                                     Level(theirs[1], form.FieldBits[1]),
                                                     Level(theirs[2], form.FieldBits[2])};
                ASSERT_EQ(ourLevels, theirLevels) << "pixel (" << x << ", " << y << ")";
            }
        }
    }
}

}  // namespace
