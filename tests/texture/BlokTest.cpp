/*
 * Checks the conversions between 15-bit pixel words and 24-bit colours, then the texture header,
 * its payload and the picture names derived from a texture. The colour tests compare the code with
 * a table and with integer formulas, so a slip in either one shows up as a disagreement. The
 * header and payload tests start from bytes built by MakeTexture and read them through a memory
 * stream, header first, because the payload's size follows from it.
 */
#include "texture/Blok.h"

#include <gtest/gtest.h>

#include "platform/Classes.h"
#include "platform/LittleEndian.h"
#include "platform/SysUtils.h"
#include "TestSupport.h"

using namespace test_support;

namespace {

// 5-bit value: what Rgb555ToColor gives, and the 8-bit range that
// ColorToRgb555 turns back into it.
struct Level {
    int eight;
    int low;
    int high;
};
// Indexed by the 5-bit value. The ranges adjoin and cover 0 to 255; the two end ones hold 5
// values, the others 8 or 9.
constexpr Level Levels[32] = {
    {0, 0, 4},       {8, 5, 12},      {16, 13, 20},    {24, 21, 28},    {32, 29, 37},    {41, 38, 45},
    {49, 46, 53},    {57, 54, 61},    {65, 62, 69},    {74, 70, 78},    {82, 79, 86},    {90, 87, 94},
    {98, 95, 102},   {106, 103, 111}, {115, 112, 119}, {123, 120, 127}, {131, 128, 135}, {139, 136, 144},
    {148, 145, 152}, {156, 153, 160}, {164, 161, 168}, {172, 169, 176}, {181, 177, 185}, {189, 186, 193},
    {197, 194, 201}, {205, 202, 209}, {213, 210, 218}, {222, 219, 226}, {230, 227, 234}, {238, 235, 242},
    {246, 243, 250}, {255, 251, 255},
};

// Each channel must be 0 to 31: nothing is masked, so a larger value would spill into its
// neighbour.
std::int16_t Word(int red, int green, int blue) { return static_cast<std::int16_t>((red << 10) | (green << 5) | blue); }

TEST(Rgb555ToColor, WidensEveryLevelOfEveryChannel)
{
    for (int v = 0; v < 32; ++v) {
        // Not the same as v * 255 / 31: for 22 that gives 180, while 22 * 2551 / 310 = 56122 / 310
        // gives 181.
        const int expected = v * 2551 / 310;
        ASSERT_EQ(expected, Levels[v].eight) << v;
        // Red is the top field of the word but the low byte of the colour, so the channel order
        // reverses.
        EXPECT_EQ(Rgb555ToColor(Word(v, 0, 0)), expected) << "red " << v;
        EXPECT_EQ(Rgb555ToColor(Word(0, v, 0)), expected << 8) << "green " << v;
        EXPECT_EQ(Rgb555ToColor(Word(0, 0, v)), expected << 16) << "blue " << v;
    }
}

TEST(ColorToRgb555, NarrowsEveryEightBitValue)
{
    for (int c = 0; c < 256; ++c) {
        // Adding 2551, half the divisor, rounds to nearest: 4 gives 5031 / 5102 = 0, 5 gives 5651
        // / 5102 = 1. 255 gives 31, the table's last index.
        const int expected = (620 * c + 2551) / 5102;
        EXPECT_GE(c, Levels[expected].low);
        EXPECT_LE(c, Levels[expected].high);
        EXPECT_EQ(ColorToRgb555(c), expected << 10) << "red " << c;
        EXPECT_EQ(ColorToRgb555(c << 8), expected << 5) << "green " << c;
        EXPECT_EQ(ColorToRgb555(c << 16), expected) << "blue " << c;
    }
}

TEST(ColourConversions, KnownValues)
{
    // 0xFFFF and 0x8000 show that the word's top bit has no effect, even though it makes the word
    // negative.
    struct {
        std::uint16_t word;
        std::int32_t color;
    } const toColor[] = {
        {0x0000, 0x00000000}, {0x7FFF, 0x00FFFFFF}, {0xFFFF, 0x00FFFFFF}, {0x8000, 0x00000000},
        {0x7C00, 0x000000FF}, {0x03E0, 0x0000FF00}, {0x001F, 0x00FF0000}, {0x4210, 0x00838383},
    };
    for (const auto& c : toColor) EXPECT_EQ(Rgb555ToColor(static_cast<std::int16_t>(c.word)), c.color) << c.word;

    struct {
        std::uint32_t color;
        std::int16_t word;
    } const toWord[] = {
        {0x00FFFFFF, 0x7FFF}, {0x000000FF, 0x7C00}, {0x00FF0000, 0x001F}, {0x00808080, 0x4210},
        {0x00040404, 0x0000}, {0x00050505, 0x0421}, {0x00FAFAFA, 0x7BDE}, {0x00FBFBFB, 0x7FFF},
        {0xFF808080, 0x4210},
    };
    for (const auto& c : toWord) EXPECT_EQ(ColorToRgb555(static_cast<std::int32_t>(c.color)), c.word) << c.color;
}

TEST(ColourConversions, EveryPixelWordSurvivesTheRoundTrip)
{
    for (int word = 0; word < 65536; ++word) {
        // The mask drops the top bit, which a colour can't carry. The rest survives because each
        // widened level lies inside its own narrowing range, as 74 does in 70 to 78.
        ASSERT_EQ(ColorToRgb555(Rgb555ToColor(static_cast<std::int16_t>(word))), word & 0x7FFF) << word;
    }
}

TEST(BlokHeader, IsLittleEndianInTheDocumentedOrder)
{
    const auto bytes = EncodeBlokHeader(MakeBlokHeader(3, 2, 7, -2));
    const Bytes expected = MakeTexture(3, 2, 7, -2, {});
    // Compares only as many bytes as the encoded header has, so the expected texture must be at
    // least that long.
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), expected.begin()));
    const TBlokHeader back = DecodeBlokHeader(bytes);
    EXPECT_EQ(back.Width, 3);
    EXPECT_EQ(back.Height, 2);
    EXPECT_EQ(back.Param1, 7);
    EXPECT_EQ(back.Param2, -2);
    EXPECT_EQ(back.Version, BlokVersion);
}

TEST(ReadBlokHeader, NeedsTheExactMagic)
{
    Bytes file = MakeTexture(1, 1, 0, 0, {0});
    {
        TMemoryStream stream(file);
        EXPECT_TRUE(ReadBlokHeader(stream).has_value());
    }
    file[0] = 'B';
    TMemoryStream upper(file);
    EXPECT_FALSE(ReadBlokHeader(upper).has_value()) << "upper case is no magic";
}

TEST(ReadBlokPayload, TakesTheRowsWithoutPaddingAndIgnoresTrailingBytes)
{
    // The two bytes of 0x1234 differ, so a swapped read would give 0x3412 and fail.
    Bytes file = MakeTexture(3, 2, 0, 0, {0x1234, 2, 3, 4, 5, 6});
    file.push_back(0xEE);
    TMemoryStream stream(file);
    const auto header = ReadBlokHeader(stream);
    ASSERT_TRUE(header);
    const auto payload = ReadBlokPayload(stream, *header, "t");
    ASSERT_EQ(payload.size(), 6u);
    EXPECT_EQ(LittleEndianWord(payload[0]), 0x1234) << "words are little-endian in the file";
    EXPECT_EQ(LittleEndianWord(payload[3]), 4) << "the second row starts after 3 words";
}

TEST(PictureFileName, CarriesBothParametersInDecimal)
{
    EXPECT_EQ(PictureFileName("/maps/wall.tex", 7, -2), "/maps/wall.tex$7$-2.bmp");
    EXPECT_EQ(PictureFileName("wall.tex", 0, 0), "wall.tex$0$0.bmp");
    // INT32_MIN has no positive counterpart in 32 bits, so formatting by negating first would
    // overflow.
    EXPECT_EQ(PictureFileName("w", -1, INT32_MIN), "w$-1$-2147483648.bmp");
}

}  // namespace
