// Textures through PNG pictures: every pixel word comes back, bit 15
// included; the alpha of an edited picture gives bit 15 by the documented
// rule, with a warning for any other alpha; and the converter writes and
// reads PNG pictures as it does BMPs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Classes.h"
#include "platform/LittleEndian.h"
#include "platform/Png.h"
#include "texture/BatchEngine.h"
#include "texture/Blok.h"
#include "texture/Fbmp.h"
#include "PngBuilder.h"
#include "TestSupport.h"

using namespace test_support;

namespace {

// The texture unpacked to a PNG file in memory.
Bytes UnpackToPng(const Bytes& textureFile)
{
    TMemoryStream texture(textureFile);
    const std::optional<TBlokHeader> header = ReadBlokHeader(texture);
    TFBitmap picture;
    std::int64_t bit15 = 0;
    UnpackTexture(texture, *header, "t.tex", TPictureFormat::Png, picture, bit15);
    TMemoryStream file;
    picture.SaveToStream(file, TPictureFormat::Png);
    return file.Bytes();
}

TPackedTexture PackPng(const Bytes& png)
{
    TMemoryStream file(png);
    TFBitmap picture;
    picture.LoadFromStream(file);
    return PackPicture(picture, 0, 0);
}

std::uint8_t ColourType(const Bytes& png) { return png.at(25); }

// Every one of the 65,536 words, on an odd width so that the colour rows
// have padding: the words come back as they were, bit 15 included.
TEST(PngRoundTrip, EveryWordComesBack)
{
    constexpr std::int32_t Width = 257;
    constexpr std::int32_t Height = 256;
    std::vector<std::uint16_t> words(Width * Height);
    for (std::size_t i = 0; i < words.size(); ++i) words[i] = static_cast<std::uint16_t>(i * 40503);
    const Bytes png = UnpackToPng(MakeTexture(Width, Height, 0, 0, words));
    EXPECT_EQ(ColourType(png), 6) << "RGBA";

    const TPackedTexture packed = PackPng(png);
    ASSERT_EQ(packed.Header.Width, Width);
    ASSERT_EQ(packed.Header.Height, Height);
    EXPECT_EQ(packed.InexactPixels, 0);
    EXPECT_EQ(packed.OtherAlphaPixels, 0);
    std::vector<bool> seen(65536);
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::uint16_t word = LittleEndianWord(packed.Payload[i]);
        ASSERT_EQ(word, words[i]) << "pixel (" << i % Width << ", " << i / Width << ")";
        seen[word] = true;
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 65536) << "every word was in the texture";
}

TEST(PngRoundTrip, ATextureWithoutBit15GivesAnRgbPicture)
{
    const Bytes png = UnpackToPng(MakeTexture(3, 1, 0, 0, {0x0000, 0x7FFF, 0x1234}));
    EXPECT_EQ(ColourType(png), 2) << "RGB";
    const TPackedTexture packed = PackPng(png);
    EXPECT_EQ(LittleEndianWord(packed.Payload[1]), 0x7FFF);
}

// Alpha as an editor may leave it: the two values of the mapping, the
// threshold between them (the last alpha read as set beside the first read
// as clear), and the ends.
TEST(PngAlpha, GivesBit15ByTheNearerValueAndCountsTheOthers)
{
    struct TAlphaCase {
        std::uint8_t Alpha;
        bool Bit15;
    };
    const TAlphaCase cases[] = {
        {255, false}, {128, true}, {191, true}, {192, false}, {0, true}, {254, false}, {127, true},
    };
    // Pure red, each pixel with its case's alpha.
    Bytes row(4 * std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        row[4 * i] = 0xFF;
        row[4 * i + 3] = cases[i].Alpha;
    }
    const auto width = static_cast<std::uint32_t>(std::size(cases));
    const TPackedTexture packed =
        PackPng(BuildPng({.Width = width, .Height = 1, .ColorType = 6, .Scanlines = Unfiltered({row})}));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(LittleEndianWord(packed.Payload[i]), cases[i].Bit15 ? 0xFC00 : 0x7C00) << "alpha " << int(cases[i].Alpha);
    }
    EXPECT_EQ(packed.OtherAlphaPixels, 5);

    TConversionWarnings warnings;
    warnings.OtherAlphaPixels = packed.OtherAlphaPixels;
    EXPECT_EQ(warnings.Lines(), std::vector<std::string>{"5 pixels have an alpha that is neither 255 nor 128: read as "
                                                         "bit 15 set below 192, clear from 192 up"});
}

// The converter, a batch of one file: unpack writes NAME$P1$P2.png beside the
// texture, without the BMP's bit 15 warning; pack reads it by its content,
// whatever its extension's case; a texture name with "$" is warned of.
TEST(PngConverter, UnpacksAndPacksByTheConvention)
{
    ScratchDir dir;
    const Bytes texture = MakeTexture(2, 2, 7, -2, {0x8001, 0x0002, 0x7FFF, 0xFFFF});
    WriteFile(dir / "w.tex", texture);
    TBatchSettings settings;
    settings.Operation = TBatchOperation::Unpack;
    settings.PictureFormat = TPictureFormat::Png;
    struct TReports final : TBatchObserver {
        void FileDone(const TBatchFile&, const TFileReport& report) override { Reports.push_back(report); }
        std::vector<TFileReport> Reports;
    } unpacked;
    RunBatch({{dir / "w.tex", dir / "", true, {}}}, settings, unpacked);
    ASSERT_EQ(unpacked.Reports.size(), 1u);
    EXPECT_EQ(unpacked.Reports[0].Plan.OutputPath, dir / "w.tex$7$-2.png");
    EXPECT_TRUE(unpacked.Reports[0].Warnings.Lines().empty());

    WriteFile(dir / "a$b.tex", texture);
    TReports dollar;
    RunBatch({{dir / "a$b.tex", dir / "", true, {}}}, settings, dollar);
    ASSERT_EQ(dollar.Reports.size(), 1u);
    EXPECT_EQ(dollar.Reports[0].Warnings.Lines(),
              std::vector<std::string>{
                  "the name holds a \"$\": its picture packs to the name before the first \"$\", not back to this one"});

    std::filesystem::rename(dir.Path() / "w.tex$7$-2.png", dir.Path() / "w.tex$7$-2.PNG");
    std::filesystem::remove(dir.Path() / "w.tex");
    TStringList lines;
    TBlokConverter converter;
    EXPECT_TRUE(converter.Pack(dir / "w.tex$7$-2.PNG", lines));
    EXPECT_EQ(ReadFile(dir / "w.tex"), texture);
}

}  // namespace
