// What the conversions warn of, and that warning changes nothing they write.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/Classes.h"
#include "platform/LittleEndian.h"
#include "BmpBuilder.h"
#include "PngBuilder.h"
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

// The forms in which paint programs save 16-bit BMP pictures: the masks of
// red, green and blue (and of alpha, which the reader ignores), as a
// BITMAPINFOHEADER or, as GIMP writes them, a BITMAPV5HEADER.
struct TSixteenBitForm {
    std::uint32_t HeaderSize = 40;
    std::uint32_t Compression = 3;     // BI_BITFIELDS; BI_RGB (0) is X1R5G5B5 without masks
    std::vector<std::uint32_t> Masks;  // red, green, blue[, alpha]
    std::uint16_t SetBits = 0;         // set in every pixel: A1R5G5B5's alpha
};
const TSixteenBitForm X1R5G5B5{.Masks = {0x7C00, 0x03E0, 0x001F}};
const TSixteenBitForm A1R5G5B5{.HeaderSize = 124, .Masks = {0x7C00, 0x03E0, 0x001F, 0x8000}, .SetBits = 0x8000};
const TSixteenBitForm R5G6B5{.HeaderSize = 124, .Masks = {0xF800, 0x07E0, 0x001F}};
const TSixteenBitForm Plain16{.Compression = 0, .Masks = {}};
const TSixteenBitForm X4R4G4B4{.Masks = {0x0F00, 0x00F0, 0x000F}};

// A texture's words as a 16-bit picture, bottom row first, each channel the
// texture's colour said in the channel's depth as GIMP's export writes it:
// (int) (v / 255.0 × (2^bits − 1) + 0.5). changeAt, when not negative, gets
// `changed` instead in the pixel of that index.
test_support::Bytes SixteenBitPicture(const std::vector<std::uint16_t>& words, const TSixteenBitForm& form,
                                      int changeAt = -1, std::uint16_t changed = 0)
{
    const std::vector<std::uint32_t> masks = form.Masks.empty() ? X1R5G5B5.Masks : form.Masks;
    test_support::Bytes pixels;
    for (int y = Height - 1; y >= 0; --y) {
        for (int x = 0; x < Width; ++x) {
            const int index = y * Width + x;
            const std::uint16_t word = words[static_cast<std::size_t>(index)];
            std::uint32_t pixel = form.SetBits;
            for (int channel = 0; channel < 3; ++channel) {
                const std::uint32_t mask = masks[static_cast<std::size_t>(channel)];
                const int bits = std::popcount(mask);
                const int level = (word >> (10 - 5 * channel)) & 31;
                const double v = blok_detail::FiveToEight[level];
                const auto stored = static_cast<std::uint32_t>(v / 255.0 * ((1 << bits) - 1) + 0.5);
                pixel |= stored << std::countr_zero(mask);
            }
            test_support::Append(pixels, index == changeAt ? changed : pixel, 2);
        }
        pixels.resize((pixels.size() + 3) / 4 * 4, 0);
    }
    return test_support::BuildBmp({.HeaderSize = form.HeaderSize, .Width = Width, .Height = Height,
                                   .BitCount = 16, .Compression = form.Compression, .Masks = form.Masks,
                                   .Pixels = pixels});
}

struct Case {
    const char* about;
    std::vector<std::uint16_t> words;           // of the texture that is unpacked
    std::function<void(const std::string&)> edit;  // of the picture file, before packing
    std::int64_t bit15;                         // unpack's count
    std::int64_t inexact;                       // pack's counts
    std::int32_t missingRows;
    std::int64_t changed;
    const char* place;                          // of the changed pixels
    std::int64_t bit15Cleared;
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
    std::vector<std::uint16_t> onePixel = plain;
    onePixel[7] = 0x1234;
    const auto paintOne = [](const std::string& path) {
        EditPicture(path, [](TFBitmap& p) { p.WritePixel(2, 1, Rgb555ToColor(0x1234)); });
    };
    // Saves the picture in a 16-bit form; changeAt and changed as for SixteenBitPicture.
    const auto saveAs = [plain](const TSixteenBitForm& form, int changeAt = -1, std::uint16_t changed = 0) {
        return [=](const std::string& path) { WriteFile(path, SixteenBitPicture(plain, form, changeAt, changed)); };
    };
    // Pixel 0 is red 0, green 9, blue 3: green 9 is 18 in 6 bits, and 19
    // packs to 9 as well, rounded. R5G6B5 words: red << 11, green << 5, blue.
    constexpr std::uint16_t oddGreen = (19 << 5) | 3;

    return {
        {"an exact round trip", plain, [](const std::string&) {}, 0, 0, 0, 0, "", 0, plain},
        {"bit 15 in three words, which the BMP drops: cleared, no colour changed", flagged,
         [](const std::string&) {}, 3, 0, 0, 0, "", 3, plain},
        {"bit 15 in three words, and one of them painted over", flagged, paintOne, 3, 0, 0, 1, "at x 2, y 1", 3,
         onePixel},
        {"an edit in a known rectangle, in exact colours", plain,
         [](const std::string& path) {
             EditPicture(path, [](TFBitmap& p) {
                 for (int y = 1; y <= 2; ++y) {
                     for (int x = 1; x <= 3; ++x) p.WritePixel(x, y, Rgb555ToColor(0x1234));
                 }
             });
         },
         0, 0, 0, 6, "in x 1 to 3, y 1 to 2", 0, edited},
        {"an edit of one pixel", plain, paintOne, 0, 0, 0, 1, "at x 2, y 1", 0, onePixel},
        {"two colours off the 5-bit levels that round back to the same words", plain,
         [](const std::string& path) {
             EditPicture(path, [](TFBitmap& p) {
                 for (const int x : {0, 4}) p.WritePixel(x, 2, Rgb555ToColor(0x0123 + (2 * Width + x) * 0x0421) + 1);
             });
         },
         0, 2, 0, 0, "", 0, plain},
        {"a picture whose top two rows are missing from the file", plain,
         [](const std::string& path) {
             // The file holds its rows bottom first: cut it after the first row.
             SetFileLength(path, 54 + BytesPerScanLine(Width, 24));
         },
         0, 0, 2, 10, "in x 0 to 4, y 0 to 1", 0, black},
        // 16-bit pictures: judged in their own depth, not in the 8 bits the
        // reader widens them to, which are not the texture's levels.
        {"saved as X1R5G5B5", plain, saveAs(X1R5G5B5), 0, 0, 0, 0, "", 0, plain},
        {"saved as A1R5G5B5, with its alpha bit", plain, saveAs(A1R5G5B5), 0, 0, 0, 0, "", 0, plain},
        {"saved as a 16-bit BMP without masks, which is 5-5-5", plain, saveAs(Plain16), 0, 0, 0, 0, "", 0, plain},
        {"saved as R5G6B5, greens as a rounding paint program writes them", plain, saveAs(R5G6B5), 0, 0, 0, 0, "",
         0, plain},
        {"saved as R5G6B5, one green odd where no 5-bit level is", plain, saveAs(R5G6B5, 0, oddGreen), 0, 1, 0, 0,
         "", 0, plain},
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
            EXPECT_EQ(PlaceText(*warnings.Changed), c.place);
        }
        EXPECT_EQ(warnings.Changed->Bit15Cleared, c.bit15Cleared);
        EXPECT_EQ(ReadFile(dir / Texture), MakeTexture(Width, Height, 7, -2, c.packed));
        EXPECT_EQ(warnings.Lines().size(), (c.inexact != 0) + (c.missingRows != 0) + (c.changed != 0) +
                                               std::size_t{c.bit15Cleared != 0});
    }
}

struct SentenceCase {
    const char* about;
    TConversionWarnings warnings;
    std::vector<std::string> lines;
};

std::vector<SentenceCase> SentenceCases()
{
    TConversionWarnings one;
    one.Bit15Pixels = 1;
    one.InexactPixels = 1;
    one.MissingRows = 1;
    one.OtherAlphaPixels = 1;
    one.Changed = TPayloadDifference{.Count = 1, .Left = 4, .Top = 2, .Right = 4, .Bottom = 2, .Bit15Cleared = 1};
    TConversionWarnings more;
    more.Bit15Pixels = 3;
    more.InexactPixels = 2;
    more.MissingRows = 4;
    more.OtherAlphaPixels = 5;
    more.Changed = TPayloadDifference{.Count = 6, .Left = 1, .Top = 1, .Right = 3, .Bottom = 2, .Bit15Cleared = 2};
    TConversionWarnings row;
    row.Changed = TPayloadDifference{.Count = 2, .Left = 1, .Top = 0, .Right = 3, .Bottom = 0};
    TConversionWarnings column;
    column.Changed = TPayloadDifference{.Count = 3, .Left = 4, .Top = 0, .Right = 4, .Bottom = 2};
    TConversionWarnings cleared;
    cleared.Changed = TPayloadDifference{.Count = 0, .Bit15Cleared = 3};
    TConversionWarnings unchanged;
    unchanged.Changed = TPayloadDifference{};
    return {
        {"one of each: the singular, and one pixel's place", one,
         {"1 pixel uses bit 15, which a BMP cannot keep; packing writes it without the bit",
          "1 pixel is not an exact 5-bit colour and is rounded", "the picture ends early: 1 row is packed black",
          "1 pixel has an alpha that is neither 255 nor 128: read as bit 15 set below 192, clear from 192 up",
          "1 pixel changed, at x 4, y 2", "1 pixel had bit 15 set in the texture and is written without it"}},
        {"more of each: the plural, and a rectangle", more,
         {"3 pixels use bit 15, which a BMP cannot keep; packing writes them without it",
          "2 pixels are not exact 5-bit colours and are rounded", "the picture ends early: 4 rows are packed black",
          "5 pixels have an alpha that is neither 255 nor 128: read as bit 15 set below 192, clear from 192 up",
          "6 pixels changed, in x 1 to 3, y 1 to 2",
          "2 pixels had bit 15 set in the texture and are written without it"}},
        {"changes in one row: its y once", row, {"2 pixels changed, in x 1 to 3, y 0"}},
        {"changes in one column: its x once", column, {"3 pixels changed, in x 4, y 0 to 2"}},
        {"bit 15 cleared where no colour changed: that alone", cleared,
         {"3 pixels had bit 15 set in the texture and are written without it"}},
        {"no pixel changed", unchanged, {}},
    };
}

TEST(Warnings, TheirSentences)
{
    for (const SentenceCase& c : SentenceCases()) {
        SCOPED_TRACE(c.about);
        EXPECT_EQ(c.warnings.Lines(), c.lines);
    }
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
void ExpectDifference(const TPayloadDifference& difference, std::int64_t count, const std::string& place,
                      std::int32_t firstX, std::int32_t firstY, std::uint16_t firstOld, std::uint16_t firstNew)
{
    EXPECT_EQ(difference.Count, count);
    EXPECT_EQ(PlaceText(difference), place);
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
    ExpectDifference(*converter.Warnings().Changed, 3, "in x 143 to 500, y 262 to 263", 143, 262, 0x0001, 0);
}

TEST(Warnings, ComparePayloadsFindsTheFirstDifferenceAndTheRectangle)
{
    const std::vector<std::uint16_t> old(12, 0x1111);
    std::vector<std::uint16_t> now = old;
    now[1 * 4 + 2] = LittleEndianWord(0x8000);
    now[2 * 4 + 0] = LittleEndianWord(0x2222);
    ExpectDifference(ComparePayloads(old.data(), now.data(), 4, 3), 2, "in x 0 to 2, y 1 to 2", 2, 1, 0x1111, 0x8000);
    EXPECT_EQ(ComparePayloads(old.data(), old.data(), 4, 3).Count, 0);
}

// A word that only loses bit 15 is no changed pixel; one that also changes
// colour is both; one that gains bit 15 is a changed pixel.
TEST(Warnings, ComparePayloadsCountsBit15ClearedApart)
{
    std::vector<std::uint16_t> old, now;
    for (const std::uint16_t word : {0x8111, 0x8111, 0x0111, 0x0111, 0x8111}) old.push_back(LittleEndianWord(word));
    for (const std::uint16_t word : {0x0111, 0x0222, 0x8111, 0x0111, 0x8111}) now.push_back(LittleEndianWord(word));
    const TPayloadDifference difference = ComparePayloads(old.data(), now.data(), 5, 1);
    ExpectDifference(difference, 2, "in x 1 to 2, y 0", 1, 0, 0x8111, 0x0222);
    EXPECT_EQ(difference.Bit15Cleared, 2);

    now[1] = LittleEndianWord(0x0111);
    now[2] = LittleEndianWord(0x0111);
    const TPayloadDifference onlyCleared = ComparePayloads(old.data(), now.data(), 5, 1);
    EXPECT_EQ(onlyCleared.Count, 0);
    EXPECT_EQ(onlyCleared.Bit15Cleared, 2);
}

// The pack loop converts with the marked tables: in every depth they must
// give ColorToRgb555's words; in 8 bits they mark exactly the channels that
// do not come back unchanged.
TEST(Warnings, TheMarkedTablesAgreeWithTheConversions)
{
    for (int c = 0; c < 256; ++c) {
        const std::int32_t grey = c | c << 8 | c << 16;
        for (int bits = 1; bits <= blok_detail::MaxChannelBits; ++bits) {
            const auto& tables = blok_detail::ChannelToWord[static_cast<std::size_t>(bits - 1)];
            const unsigned marked = tables[0][c] | tables[1][c] | tables[2][c];
            EXPECT_EQ(marked & 0x7FFF, static_cast<unsigned>(ColorToRgb555(grey))) << c << " in " << bits << " bits";
        }
        const auto& eight = blok_detail::ChannelToWord[7];
        const unsigned marked = eight[0][c] | eight[1][c] | eight[2][c];
        EXPECT_EQ((marked & blok_detail::RoundedMark) != 0, Rgb555ToColor(ColorToRgb555(grey)) != grey) << c;
    }
}

// A value of a channel of n bits is kept when the 5-bit level it packs to,
// the texture's colour for that level said in n bits (rounded to the
// nearest), is the value itself; worked out here in floating point.
TEST(Warnings, EachDepthKeepsTheValuesWhoseLevelSaysThemBack)
{
    for (int bits = 1; bits <= blok_detail::MaxChannelBits; ++bits) {
        const int max = (1 << bits) - 1;
        for (int v = 0; v <= max; ++v) {
            const std::uint8_t c = WidenChannel(static_cast<std::uint32_t>(v), bits);
            const int level = ColorToRgb555(c) >> 10;
            const long said = std::lround((Rgb555ToColor(static_cast<std::int16_t>(level << 10)) & 0xFF) * max / 255.0);
            EXPECT_EQ(blok_detail::KeptInDepth(c, bits), said == v) << v << " in " << bits << " bits";
        }
    }
    // 5 bits and fewer: every value; 6 bits: these 32, one for each level.
    for (int bits = 1; bits <= 5; ++bits) {
        for (int v = 0; v < 1 << bits; ++v) EXPECT_TRUE(blok_detail::KeptInDepth(WidenChannel(v, bits), bits)) << v;
    }
    std::vector<int> keptSix;
    for (int v = 0; v < 64; ++v) {
        if (blok_detail::KeptInDepth(WidenChannel(static_cast<std::uint32_t>(v), 6), 6)) keptSix.push_back(v);
    }
    EXPECT_EQ(keptSix, (std::vector<int>{0,  2,  4,  6,  8,  10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30,
                                         32, 34, 37, 39, 41, 42, 45, 47, 49, 51, 53, 55, 57, 59, 61, 63}));
}

// The count of rounded pixels of a picture file, judged in the depth in which
// the file stores its channels.
struct DepthCase {
    const char* about;
    test_support::Bytes file;
    std::int64_t rounded;
};

// One row of 16-bit pixels.
test_support::Bytes SixteenBitRow(const TSixteenBitForm& form, const std::vector<std::uint16_t>& pixels)
{
    test_support::Bytes bytes;
    for (const std::uint16_t pixel : pixels) test_support::Append(bytes, pixel, 2);
    bytes.resize((bytes.size() + 3) / 4 * 4, 0);
    return test_support::BuildBmp({.HeaderSize = form.HeaderSize, .Width = static_cast<std::int32_t>(pixels.size()),
                                   .Height = 1, .BitCount = 16, .Compression = form.Compression,
                                   .Masks = form.Masks, .Pixels = bytes});
}

// Every value of each channel of the masks, one pixel each.
std::vector<std::uint16_t> EveryValue(const std::vector<std::uint32_t>& masks, std::uint16_t setBits = 0)
{
    std::vector<std::uint16_t> pixels;
    for (std::size_t channel = 0; channel < 3; ++channel) {
        const std::uint32_t mask = masks[channel];
        for (std::uint32_t v = 0; v <= mask >> std::countr_zero(mask); ++v) {
            pixels.push_back(static_cast<std::uint16_t>(setBits | v << std::countr_zero(mask)));
        }
    }
    return pixels;
}

// R5G6B5 pixels of the given greens.
std::vector<std::uint16_t> Greens(std::initializer_list<int> greens)
{
    std::vector<std::uint16_t> pixels;
    for (const int green : greens) pixels.push_back(static_cast<std::uint16_t>(green << 5));
    return pixels;
}

// One row of 24-bit pixels of the given greys.
test_support::Bytes Greys24(std::initializer_list<std::uint8_t> greys)
{
    test_support::Bytes bytes;
    for (const std::uint8_t grey : greys) bytes.insert(bytes.end(), {grey, grey, grey});
    bytes.resize((bytes.size() + 3) / 4 * 4, 0);
    return test_support::BuildBmp({.Width = static_cast<std::int32_t>(greys.size()), .Height = 1, .Pixels = bytes});
}

// One row of 32-bit pixels of 10-10-10 bit fields, each channel the value.
test_support::Bytes TenBitGreys(std::initializer_list<std::uint32_t> values)
{
    test_support::Bytes bytes;
    for (const std::uint32_t v : values) test_support::Append(bytes, v << 20 | v << 10 | v, 4);
    return test_support::BuildBmp({.Width = static_cast<std::int32_t>(values.size()), .Height = 1, .BitCount = 32,
                                   .Compression = 3, .Masks = {0x3FF00000, 0x000FFC00, 0x000003FF},
                                   .Pixels = bytes});
}

// One row of greys, as a PNG of the given depth; samples as PNG stores them.
test_support::Bytes GreyPng(std::uint8_t depth, std::uint32_t width, const test_support::Bytes& samples)
{
    return test_support::BuildPng({.Width = width, .Height = 1, .BitDepth = depth, .ColorType = 0,
                                   .Scanlines = test_support::Unfiltered({samples})});
}

std::vector<DepthCase> DepthCases()
{
    return {
        // 8 bits: kept when the texture unpacks to the colour itself. 24 is
        // level 3's colour, 25 is a 5-bit file's level 3.
        {"24-bit, the texture's colour and one off it", Greys24({24, 25}), 1},
        {"16 bits without masks, 5-5-5: every value", SixteenBitRow(Plain16, EveryValue(X1R5G5B5.Masks)), 0},
        {"X1R5G5B5: every value", SixteenBitRow(X1R5G5B5, EveryValue(X1R5G5B5.Masks)), 0},
        {"A1R5G5B5 with the alpha bit set: every value",
         SixteenBitRow(A1R5G5B5, EveryValue(X1R5G5B5.Masks, 0x8000)), 0},
        {"R5G6B5: every value, half the greens rounded", SixteenBitRow(R5G6B5, EveryValue(R5G6B5.Masks)), 32},
        {"R5G6B5: greens 34 and 37 kept, 35 and 36 between them rounded",
         SixteenBitRow(R5G6B5, Greens({34, 35, 36, 37})), 2},
        {"R5G6B5: green 42 kept, 43 rounded", SixteenBitRow(R5G6B5, Greens({42, 43})), 1},
        {"R5G6B5: greens 0 and 2 kept, 1 and 33 rounded", SixteenBitRow(R5G6B5, Greens({0, 1, 2, 33})), 2},
        {"X4R4G4B4: every value, of fewer levels than 5 bits", SixteenBitRow(X4R4G4B4, EveryValue(X4R4G4B4.Masks)),
         0},
        // 10-bit channels are narrowed to 8 bits and judged in those: 96 and
        // 100 widen to 24 and 25.
        {"32-bit 10-10-10: judged in 8 bits", TenBitGreys({96, 100}), 1},
        {"PNG grey of 4 bits: every value", GreyPng(4, 16, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}), 0},
        {"PNG grey of 2 bits: every value", GreyPng(2, 4, {0x1B}), 0},
        {"PNG grey of 8 bits: 16 kept, 17 rounded", GreyPng(8, 2, {16, 17}), 1},
        // 16-bit samples are narrowed to 8 bits and judged in those: 0x1080
        // narrows to 16, the colour of level 2, though it is not 16 × 257.
        {"PNG grey of 16 bits: judged in 8 bits", GreyPng(16, 3, {0x10, 0x10, 0x11, 0x11, 0x10, 0x80}), 1},
    };
}

TEST(Warnings, RoundingIsJudgedInTheDepthOfThePicturesFile)
{
    for (const DepthCase& c : DepthCases()) {
        SCOPED_TRACE(c.about);
        TMemoryStream stream(c.file);
        TFBitmap picture;
        picture.LoadFromStream(stream);
        EXPECT_EQ(PackPicture(picture, 0, 0).InexactPixels, c.rounded);
    }
}

}  // namespace
