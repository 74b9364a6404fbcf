// What the conversions warn of, and that warning changes nothing they write.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/Classes.h"
#include "platform/LittleEndian.h"
#include "TestSupport.h"
#include "texture/Blok.h"
#include "texture/Fbmp.h"

using namespace test_support;

namespace {

constexpr std::int32_t Width = 5;  // odd, so that picture rows carry padding
constexpr std::int32_t Height = 3;
const std::string Texture = "wall.tex";
const std::string Picture = "wall.tex$7$-2.bmp";

// Exact 5-bit colours, none with bit 15.
std::vector<std::uint16_t> PlainWords()
{
    std::vector<std::uint16_t> words;
    for (int i = 0; i < Width * Height; ++i) words.push_back(static_cast<std::uint16_t>(i * 0x0421 + 0x0123));
    return words;
}

void EditPicture(const std::string& path, const std::function<void(TFBitmap&)>& edit)
{
    TFBitmap picture;
    picture.LoadFromFile(path);
    edit(picture);
    picture.SaveToFile(path);
}

struct Case {
    const char* about;
    std::vector<std::uint16_t> words;           // of the texture that is unpacked
    std::function<void(const std::string&)> edit;  // of the picture file, before packing
    std::int64_t bit15;                         // unpack's count
    std::int64_t inexact;                       // pack's counts
    std::int32_t missingRows;
    std::int64_t changed;
    const char* rectangle;                      // of the changed pixels
    std::vector<std::uint16_t> packed;          // the words pack writes
};

std::vector<Case> Cases()
{
    const std::vector<std::uint16_t> plain = PlainWords();
    std::vector<std::uint16_t> flagged = plain;
    for (const int i : {1, 7, 13}) flagged[i] |= 0x8000;

    std::vector<std::uint16_t> edited = plain;
    for (int y = 1; y <= 2; ++y) {
        for (int x = 1; x <= 3; ++x) edited[y * Width + x] = 0x1234;
    }
    std::vector<std::uint16_t> black = plain;
    for (int i = 0; i < 2 * Width; ++i) black[i] = 0;

    return {
        {"an exact round trip", plain, [](const std::string&) {}, 0, 0, 0, 0, "", plain},
        {"bit 15 in three words", flagged, [](const std::string&) {}, 3, 0, 0, 3, "x 1 to 3, y 0 to 2", plain},
        {"an edit in a known rectangle, in exact colours", plain,
         [](const std::string& path) {
             EditPicture(path, [](TFBitmap& p) {
                 for (int y = 1; y <= 2; ++y) {
                     for (int x = 1; x <= 3; ++x) p.WritePixel(x, y, Rgb555ToColor(0x1234));
                 }
             });
         },
         0, 0, 0, 6, "x 1 to 3, y 1 to 2", edited},
        {"two colours off the 5-bit levels that round back to the same words", plain,
         [](const std::string& path) {
             EditPicture(path, [](TFBitmap& p) {
                 for (const int x : {0, 4}) p.WritePixel(x, 2, Rgb555ToColor(0x0123 + (2 * Width + x) * 0x0421) + 1);
             });
         },
         0, 2, 0, 0, "", plain},
        {"a picture whose top two rows are missing from the file", plain,
         [](const std::string& path) {
             // The file holds its rows bottom first: cut it after the first row.
             SetFileLength(path, 54 + BytesPerScanLine(Width, 24));
         },
         0, 0, 2, 10, "x 0 to 4, y 0 to 1", black},
    };
}

TEST(Warnings, CountWhatAConversionCannotKeepAndWriteTheSameBytes)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.about);
        ScratchDir dir;
        WriteFile(dir / Texture, MakeTexture(Width, Height, 7, -2, c.words));
        TBlokConverter converter;
        TStringList msgBox;
        ASSERT_TRUE(converter.Unpack(dir / Texture, msgBox));
        EXPECT_EQ(converter.Warnings().Bit15Pixels, c.bit15);

        c.edit(dir / Picture);
        ASSERT_TRUE(converter.Pack(dir / Picture, msgBox));
        EXPECT_EQ(msgBox.Lines(), (std::vector<std::string>{Picture, Texture}));
        const TConversionWarnings& warnings = converter.Warnings();
        EXPECT_EQ(warnings.Bit15Pixels, 0);
        EXPECT_EQ(warnings.InexactPixels, c.inexact);
        EXPECT_EQ(warnings.MissingRows, c.missingRows);
        ASSERT_TRUE(warnings.Changed);
        EXPECT_EQ(warnings.Changed->Count, c.changed);
        if (c.changed != 0) {
            EXPECT_EQ(RectangleText(*warnings.Changed), c.rectangle);
        }
        EXPECT_EQ(ReadFile(dir / Texture), MakeTexture(Width, Height, 7, -2, c.packed));
        EXPECT_EQ(warnings.Lines().empty(), c.bit15 == 0 && c.inexact == 0 && c.missingRows == 0 && c.changed == 0);
    }
}

TEST(Warnings, TheirSentences)
{
    TConversionWarnings warnings;
    warnings.Bit15Pixels = 3;
    warnings.InexactPixels = 2;
    warnings.MissingRows = 4;
    warnings.Changed = TPayloadDifference{.Count = 6, .Left = 1, .Top = 1, .Right = 3, .Bottom = 2};
    EXPECT_EQ(warnings.Lines(), (std::vector<std::string>{
                                    "3 pixels use bit 15, which a BMP cannot keep; packing writes them without it",
                                    "2 pixels are not exact 5-bit colours and are rounded",
                                    "the picture ends early: 4 rows are packed black",
                                    "6 pixels changed, in x 1 to 3, y 1 to 2",
                                }));
}

// Packing where no texture is yet, or over one of another size, compares no
// pixels; a size change is named.
TEST(Warnings, PackingOverNoTextureOrAnotherSize)
{
    ScratchDir dir;
    WriteFile(dir / Texture, MakeTexture(Width, Height, 7, -2, PlainWords()));
    TBlokConverter converter;
    TStringList msgBox;
    ASSERT_TRUE(converter.Unpack(dir / Texture, msgBox));
    std::filesystem::remove(dir / Texture);
    ASSERT_TRUE(converter.Pack(dir / Picture, msgBox));
    EXPECT_FALSE(converter.Warnings().Changed);
    EXPECT_TRUE(converter.Warnings().Lines().empty());

    WriteFile(dir / Texture, MakeTexture(2, 2, 7, -2, {0, 0, 0, 0}));
    ASSERT_TRUE(converter.Pack(dir / Picture, msgBox));
    EXPECT_FALSE(converter.Warnings().Changed);
    EXPECT_EQ(converter.Warnings().Lines(),
              std::vector<std::string>{"the texture's size changed from 2 x 2 pixels"});
}

// Every field of a difference: how many words, their rectangle, and where the
// first is with both its words.
void ExpectDifference(const TPayloadDifference& difference, std::int64_t count, const std::string& rectangle,
                      std::int32_t firstX, std::int32_t firstY, std::uint16_t firstOld, std::uint16_t firstNew)
{
    EXPECT_EQ(difference.Count, count);
    EXPECT_EQ(RectangleText(difference), rectangle);
    EXPECT_EQ(difference.FirstX, firstX);
    EXPECT_EQ(difference.FirstY, firstY);
    EXPECT_EQ(difference.FirstOld, firstOld);
    EXPECT_EQ(difference.FirstNew, firstNew);
}

// The old texture is read in bands of words that need not end with a row:
// 1000 x 300 words put a band's end in row 262, between columns 143 and 144.
TEST(Warnings, PackingOverALargeTextureComparesItAcrossItsBands)
{
    constexpr std::int32_t wide = 1000;
    constexpr std::int32_t tall = 300;
    ScratchDir dir;
    WriteFile(dir / Texture, MakeTexture(wide, tall, 7, -2, std::vector<std::uint16_t>(wide * tall, 0)));
    TBlokConverter converter;
    TStringList msgBox;
    ASSERT_TRUE(converter.Unpack(dir / Texture, msgBox));
    std::vector<std::uint16_t> old(wide * tall, 0);
    for (const int index : {262 * wide + 143, 262 * wide + 144, 263 * wide + 500}) old[index] = 0x0001;
    WriteFile(dir / Texture, MakeTexture(wide, tall, 7, -2, old));

    ASSERT_TRUE(converter.Pack(dir / Picture, msgBox));
    ASSERT_TRUE(converter.Warnings().Changed);
    ExpectDifference(*converter.Warnings().Changed, 3, "x 143 to 500, y 262 to 263", 143, 262, 0x0001, 0);
}

TEST(Warnings, ComparePayloadsFindsTheFirstDifferenceAndTheRectangle)
{
    const std::vector<std::uint16_t> old(12, 0x1111);
    std::vector<std::uint16_t> now = old;
    now[1 * 4 + 2] = LittleEndianWord(0x8000);
    now[2 * 4 + 0] = LittleEndianWord(0x2222);
    ExpectDifference(ComparePayloads(old.data(), now.data(), 4, 3), 2, "x 0 to 2, y 1 to 2", 2, 1, 0x1111, 0x8000);
    EXPECT_EQ(ComparePayloads(old.data(), old.data(), 4, 3).Count, 0);
}

}  // namespace

namespace {

// The pack loop converts with the marked table: it must give ColorToRgb555's
// words, and mark exactly the channels that do not come back unchanged.
TEST(Warnings, TheMarkedTableAgreesWithTheConversions)
{
    for (int c = 0; c < 256; ++c) {
        const std::int32_t grey = c | c << 8 | c << 16;
        const auto& tables = blok_detail::ChannelToWord;
        const unsigned marked = tables[0][c] | tables[1][c] | tables[2][c];
        EXPECT_EQ(marked & 0x7FFF, static_cast<unsigned>(ColorToRgb555(grey))) << c;
        EXPECT_EQ((marked & blok_detail::RoundedMark) != 0, Rgb555ToColor(ColorToRgb555(grey)) != grey) << c;
    }
}

}  // namespace
