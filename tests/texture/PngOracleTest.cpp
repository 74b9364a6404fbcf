// ImageMagick as a second decoder: it writes one synthetic picture with
// alpha as PNG files of many kinds, and every file must pack to the words
// that ImageMagick's own reading of it gives: its colour through the
// texture's 8-to-5-bit scale, bit 15 from its alpha by the documented rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Classes.h"
#include "platform/LittleEndian.h"
#include "texture/Blok.h"
#include "texture/Fbmp.h"
#include "ImageMagickOracle.h"
#include "TestSupport.h"

using namespace test_support;

namespace {

// Odd width; many distinct colours; alpha of both mapped values and others.
constexpr int Width = 13;
constexpr int Height = 7;

Bytes SourcePam()
{
    const std::string head = "P7\nWIDTH " + std::to_string(Width) + "\nHEIGHT " + std::to_string(Height) +
                             "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    constexpr std::uint8_t alphas[] = {255, 128, 0, 200, 50, 255, 191};
    Bytes bytes(head.begin(), head.end());
    for (int y = 0; y < Height; ++y) {
        for (int x = 0; x < Width; ++x) {
            bytes.push_back(OracleRed(x, y));
            bytes.push_back(OracleGreen(x, y));
            bytes.push_back(OracleBlue(x, y));
            bytes.push_back(alphas[(x + y) % 7]);
        }
    }
    return bytes;
}

struct TOracleKind {
    const char* Options;  // for convert, before the output file
    // What the file must turn out to be, so that a change in ImageMagick
    // cannot quietly swap the kind under test.
    std::uint8_t BitDepth;
    std::uint8_t ColorType;
    std::uint8_t Interlace;
    bool Transparency;  // a tRNS chunk
};

const TOracleKind Kinds[] = {
    {"-alpha off -monochrome", 1, 0, 0, false},
    {"-alpha off -colorspace Gray -depth 2 -type Grayscale", 2, 0, 0, false},
    {"-alpha off -colorspace Gray -colors 16 -depth 4 -type Grayscale", 4, 0, 0, false},
    {"-alpha off -colorspace Gray -define png:color-type=0 -define png:bit-depth=8", 8, 0, 0, false},
    {"-alpha off -colorspace Gray -define png:color-type=0 -define png:bit-depth=16", 16, 0, 0, false},
    {"-colorspace Gray -define png:color-type=4 -define png:bit-depth=8", 8, 4, 0, false},
    {"-colorspace Gray -define png:color-type=4 -define png:bit-depth=16", 16, 4, 0, false},
    {"-alpha off -colors 100 -define png:color-type=3", 8, 3, 0, false},
    {"-colors 100 -type PaletteAlpha", 8, 3, 0, true},
    {"-alpha off -type Palette -colors 200 -interlace PNG", 8, 3, 1, false},
    {"-alpha off -define png:color-type=2 -define png:bit-depth=8", 8, 2, 0, false},
    {"-alpha off -define png:color-type=2 -define png:bit-depth=16", 16, 2, 0, false},
    {"-define png:color-type=6 -define png:bit-depth=8", 8, 6, 0, false},
    {"-define png:color-type=6 -define png:bit-depth=16 -interlace PNG", 16, 6, 1, false},
};

bool HasChunk(const Bytes& file, const std::string& type)
{
    return std::search(file.begin(), file.end(), type.begin(), type.end()) != file.end();
}

TEST(PngOracle, EveryKindPacksToWhatImageMagickReads)
{
    if (const std::string missing = ImageMagickMissing(); !missing.empty()) GTEST_SKIP() << missing;
    ScratchDir dir;
    const std::string source = dir / "source.pam";
    WriteFile(source, SourcePam());

    for (const TOracleKind& kind : Kinds) {
        SCOPED_TRACE(kind.Options);
        const std::string png = dir / "picture.png";
        const std::string rgba = dir / "picture.rgba";
        ASSERT_TRUE(
            RunCommand(std::string(ImageMagickConvert) + " '" + source + "' " + kind.Options + " 'PNG:" + png + "'"));
        ASSERT_TRUE(RunCommand(std::string(ImageMagickConvert) + " '" + png + "' -depth 8 'rgba:" + rgba + "'"));

        const Bytes file = ReadFile(png);
        ASSERT_GE(file.size(), 33u);
        ASSERT_EQ(file[24], kind.BitDepth);
        ASSERT_EQ(file[25], kind.ColorType);
        ASSERT_EQ(file[28], kind.Interlace);
        ASSERT_EQ(HasChunk(file, "tRNS"), kind.Transparency);

        TMemoryStream stream(file);
        TFBitmap picture;
        picture.LoadFromStream(stream);
        ASSERT_EQ(picture.Width(), Width);
        ASSERT_EQ(picture.Height(), Height);
        const TPackedTexture packed = PackPicture(picture, 0, 0);
        const Bytes expected = ReadFile(rgba);
        ASSERT_EQ(expected.size(), static_cast<std::size_t>(Width * Height * 4));
        for (int i = 0; i < Width * Height; ++i) {
            const std::uint8_t* theirs = expected.data() + 4 * i;
            const auto colour = static_cast<std::int32_t>(theirs[0] | theirs[1] << 8 | theirs[2] << 16);
            const auto word = static_cast<std::uint16_t>(static_cast<std::uint16_t>(ColorToRgb555(colour)) |
                                                         (theirs[3] < Bit15Threshold ? 0x8000 : 0));
            ASSERT_EQ(LittleEndianWord(packed.Payload[static_cast<std::size_t>(i)]), word)
                << "pixel (" << i % Width << ", " << i / Width << ")";
        }
    }
}

}  // namespace
