// The BMP reader on sound files of every form it reads. Broken files are in
// BmpBadInputTest.cpp, the writer's output in GraphicsTest.cpp.
#include "platform/Bmp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/Classes.h"
#include "texture/Blok.h"
#include "texture/Fbmp.h"
#include "BmpChecks.h"
#include "TestSupport.h"

using namespace test_support;

namespace {

// Stored rows, each padded with zeros to whole 32-bit words.
Bytes Rows(std::initializer_list<Bytes> rows)
{
    // Rounding the total size is enough to pad each row: the rows before already end on a multiple
    // of four, so only the newest one grows. Two rows of 9 bytes go 9 to 12, then 21 to 24.
    Bytes bytes;
    for (const Bytes& row : rows) {
        bytes.insert(bytes.end(), row.begin(), row.end());
        bytes.resize((bytes.size() + 3) / 4 * 4, 0);
    }
    return bytes;
}

// Stores each word low byte first, so 0xF1A5 becomes the bytes A5 F1. Nothing is padded here; an
// odd number of words has to pass through Rows to end on a 32-bit boundary.
Bytes Words16(std::initializer_list<std::uint16_t> words)
{
    Bytes bytes;
    for (const std::uint16_t word : words) Append(bytes, word, 2);
    return bytes;
}

// Four bytes for each word, low byte first, so the result is already a whole number of 32-bit
// words and Rows adds nothing to it.
Bytes Words32(std::initializer_list<std::uint32_t> words)
{
    Bytes bytes;
    for (const std::uint32_t word : words) Append(bytes, word, 4);
    return bytes;
}

// Sixteen table colours, none of them black, so that black shows a pixel
// that the file did not supply.
const std::vector<std::uint32_t> Colors = {0x102030, 0x112233, 0x445566, 0x778899, 0xAABBCC, 0xDDEEFF,
                                           0x010203, 0x040506, 0x070809, 0x0A0B0C, 0x0D0E0F, 0x101112,
                                           0x131415, 0x161718, 0x191A1B, 0x1C1D1E};
// Must stay below Colors, since globals of one file are initialised in the order they are written
// and this one copies from it. With this table a stored index of 4 or more lies past the end and
// is expected to come out black.
const std::vector<std::uint32_t> Colors4(Colors.begin(), Colors.begin() + 4);

// Table colours by index; -1 stands for black.
std::vector<std::uint32_t> Ix(std::initializer_list<int> indices)
{
    std::vector<std::uint32_t> colors;
    // The negative test comes before the cast, which would turn -1 into a huge index. Other
    // indices must be below 16, because the vector access is unchecked.
    for (const int i : indices) colors.push_back(i < 0 ? 0 : Colors[static_cast<std::size_t>(i)]);
    return colors;
}

// One file and the picture it must decode to. The preview test reuses these cases through
// FormCases, so a new form added there is checked in both ways.
struct TFormCase {
    const char* Name;
    // What a case leaves out keeps the defaults of TBmpFields, so one that names neither header
    // size nor bit count is a 24-bit file with a 40-byte header.
    TBmpFields Fields;
    // One entry for each pixel, width times the absolute height. ExpectPixels compares the counts
    // before it looks at any colour.
    std::vector<std::uint32_t> Expected;  // 0xRRGGBB, top row first
};

// Pixels are listed in file order and the expected colours in picture order. With a positive
// height the first stored row is the bottom one, so the rows {3, 4, 5}, {0, 1, 2} give the indices
// 0 to 5. Narrow fields are expected scaled to 0..255 and rounded: level 3 of 5 bits is 3 * 255 /
// 31 = 24.7, hence 0x19, where copying the top bits down would give 0x18.
std::vector<TFormCase> FormCases()
{
    // The first rle8 case, traced: 2 1 puts two pixels of colour 1 in the bottom row; 0 3 2 3 4 0
    // adds 2, 3, 4 and a pad byte; 0 0 moves to the start of the middle row; 0 2 1 1 steps one
    // right and one up, to x = 1 of the top row; 2 5 writes two pixels of colour 5; 0 1 ends the
    // bitmap, so the final 2 7 must leave no mark. Pixels that were stepped over stay black, which
    // is the whole middle row.
    return {
        // Header forms.
        {"os2 core header, 3-byte table entries", {.HeaderSize = 12, .Width = 3, .Height = 2, .BitCount = 8, .Palette = Colors,
          .Pixels = Rows({{3, 4, 5}, {0, 1, 2}})}, Ix({0, 1, 2, 3, 4, 5})},
        {"os2 core header, 24 bit", {.HeaderSize = 12, .Width = 1, .Height = 2, .BitCount = 24,
          .Pixels = Rows({{0x33, 0x22, 0x11}, {0x66, 0x55, 0x44}})}, {0x445566, 0x112233}},
        {"os2 core header, 16 bit is 5-5-5", {.HeaderSize = 12, .Width = 2, .Height = 1, .BitCount = 16,
          .Pixels = {0x00, 0x7C, 0x1F, 0x00}}, {0xFF0000, 0x0000FF}},
        {"os2 core header, 32 bit", {.HeaderSize = 12, .Width = 1, .Height = 1, .BitCount = 32,
          .Pixels = {0x30, 0x20, 0x10, 0x00}}, {0x102030}},
        {"os2 2.x 64-byte header", {.HeaderSize = 64, .Width = 3, .Height = 1, .BitCount = 4, .Palette = Colors,
          .Pixels = Rows({{0x12, 0x30}})}, Ix({1, 2, 3})},
        {"52-byte header: 4-4-4-4 masks inside", {.HeaderSize = 52, .Width = 1, .Height = 1, .BitCount = 16, .Compression = 3,
          .Masks = {0x0F00, 0x00F0, 0x000F}, .Pixels = Rows({Words16({0xF1A5})})}, {0x11AA55}},
        {"56-byte header: alpha bit fields, bytes R G B A", {.HeaderSize = 56, .Width = 1, .Height = 1, .BitCount = 32,
          .Compression = 6, .Masks = {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000},
          .Pixels = Rows({{0x11, 0x22, 0x33, 0x44}})}, {0x112233}},
        {"108-byte header: masks in the top three bytes", {.HeaderSize = 108, .Width = 1, .Height = 1, .BitCount = 32,
          .Compression = 3, .Masks = {0xFF000000, 0x00FF0000, 0x0000FF00}, .Pixels = Rows({{0x00, 0x33, 0x22, 0x11}})},
         {0x112233}},
        {"124-byte header, short table via colours used", {.HeaderSize = 124, .Width = 3, .Height = 1, .BitCount = 8,
          .ColorsUsed = 2, .Palette = {Colors[0], Colors[1]}, .Pixels = Rows({{0, 1, 2}})}, Ix({0, 1, -1})},
        {"header longer than any known form", {.HeaderSize = 200, .Width = 1, .Height = 1, .BitCount = 24,
          .Pixels = Rows({{0x33, 0x22, 0x11}})}, {0x112233}},

        // Depths.
        {"1 bit, row of two bytes", {.Width = 9, .Height = 2, .BitCount = 1, .Palette = {Colors[0], Colors[1]},
          .Pixels = Rows({{0x7F, 0x00}, {0x80, 0x80}})}, Ix({1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1, 0})},
        {"4 bit, odd width", {.Width = 3, .Height = 2, .BitCount = 4, .Palette = Colors,
          .Pixels = Rows({{0x45, 0xF0}, {0x12, 0x30}})}, Ix({1, 2, 3, 4, 5, 15})},
        {"8 bit", {.Width = 3, .Height = 2, .BitCount = 8, .Palette = Colors, .Pixels = Rows({{3, 4, 5}, {0, 1, 2}})},
         Ix({0, 1, 2, 3, 4, 5})},
        {"8 bit, index beyond the table is black", {.Width = 2, .Height = 1, .BitCount = 8, .ColorsUsed = 4,
          .Palette = Colors4, .Pixels = Rows({{3, 200}})}, Ix({3, -1})},
        {"16 bit without masks is 5-5-5, bit 15 ignored", {.Width = 3, .Height = 1, .BitCount = 16,
          .Pixels = Rows({Words16({0xFC00, 0x03E0, 0x0443})})}, {0xFF0000, 0x00FF00, 0x081019}},
        {"16 bit 5-6-5 masks after the header", {.Width = 3, .Height = 1, .BitCount = 16, .Compression = 3,
          .Masks = {0xF800, 0x07E0, 0x001F}, .Pixels = Rows({Words16({0xFFE0, 0x003F, 0x8410})})},
         {0xFFFF00, 0x0004FF, 0x848284}},
        {"16 bit, zero green mask and a red mask wider than 16 bits", {.Width = 1, .Height = 1, .BitCount = 16,
          .Compression = 3, .Masks = {0x000FF800, 0, 0x001F}, .Pixels = Rows({Words16({0xFFFF})})}, {0xFF00FF}},
        {"24 bit, bottom row first", {.Width = 3, .Height = 2,
          .Pixels = Rows({{1, 2, 3, 4, 5, 6, 7, 8, 9}, {10, 11, 12, 13, 14, 15, 16, 17, 18}})},
         {0x0C0B0A, 0x0F0E0D, 0x121110, 0x030201, 0x060504, 0x090807}},
        {"24 bit, negative height: top row first", {.Width = 3, .Height = -2,
          .Pixels = Rows({{1, 2, 3, 4, 5, 6, 7, 8, 9}, {10, 11, 12, 13, 14, 15, 16, 17, 18}})},
         {0x030201, 0x060504, 0x090807, 0x0C0B0A, 0x0F0E0D, 0x121110}},
        {"32 bit without masks: x byte ignored", {.Width = 2, .Height = 1, .BitCount = 32,
          .Pixels = Rows({{0x33, 0x22, 0x11, 0xFF, 0x66, 0x55, 0x44, 0x00}})}, {0x112233, 0x445566}},
        {"32 bit 10-10-10 masks, top bits ignored", {.Width = 1, .Height = 1, .BitCount = 32, .Compression = 3,
          .Masks = {0x3FF00000, 0x000FFC00, 0x000003FF}, .Pixels = Rows({Words32({0xC0000000 | 0x3FF00000 | 512})})},
         {0xFF0080}},
        {"32 bit 1-, 16- and 15-bit fields, one in the top bit", {.Width = 1, .Height = 1, .BitCount = 32,
          .Compression = 3, .Masks = {0x80000000, 0x7FFF8000, 0x00007FFF},
          .Pixels = Rows({Words32({0x80000000 | (0x8000u << 15) | 0x7FFF})})}, {0xFF80FF}},
        {"32 bit, one 32-bit mask", {.Width = 1, .Height = 1, .BitCount = 32, .Compression = 3,
          .Masks = {0xFFFFFFFF, 0, 0}, .Pixels = Rows({Words32({0x80000000})})}, {0x800000}},
        {"40-byte header, alpha bit fields: four masks follow", {.Width = 1, .Height = 1, .BitCount = 32,
          .Compression = 6, .Masks = {0x0000FF00, 0x00FF0000, 0xFF000000, 0x000000FF},
          .Pixels = Rows({{0x44, 0x11, 0x22, 0x33}})}, {0x112233}},
        {"24 bit with a colour table, skipped", {.Width = 1, .Height = 1, .ColorsUsed = 2,
          .Palette = {Colors[0], Colors[1]}, .Pixels = Rows({{0x33, 0x22, 0x11}})}, {0x112233}},
        {"24 bit with a colour table and an unusable offset", {.Width = 1, .Height = 1, .ColorsUsed = 2,
          .Palette = {Colors[0], Colors[1]}, .Pixels = Rows({{0x33, 0x22, 0x11}}), .PixelOffset = 3},
         {0x112233}},

        // The pixel row offset.
        {"gap before the rows", {.Width = 2, .Height = 1, .BitCount = 8, .ColorsUsed = 4, .Palette = Colors4,
          .Gap = {9, 9, 9, 9, 9, 9}, .Pixels = Rows({{2, 3}})}, Ix({2, 3})},
        {"os2 table shorter than the depth's, told by the offset only", {.HeaderSize = 12, .Width = 2, .Height = 1,
          .BitCount = 8, .Palette = Colors4, .Pixels = Rows({{3, 4}})}, Ix({3, -1})},
        {"offset past the end: rows follow the table", {.Width = 2, .Height = 1, .BitCount = 8, .ColorsUsed = 4,
          .Palette = Colors4, .Pixels = Rows({{1, 2}}), .PixelOffset = 0xFFFFFFF0}, Ix({1, 2})},
        {"offset inside the headers: rows follow the table", {.Width = 2, .Height = 1, .BitCount = 8, .ColorsUsed = 4,
          .Palette = Colors4, .Pixels = Rows({{1, 2}}), .PixelOffset = 20}, Ix({1, 2})},
        {"absurd colours used, clamped to the entries before the offset", {.Width = 2, .Height = 1, .BitCount = 8,
          .ColorsUsed = 0x80000000, .Palette = Colors4, .Pixels = Rows({{3, 4}})}, Ix({3, -1})},

        // Rows that end early.
        {"24 bit cut inside the second stored row", {.Width = 3, .Height = 2,
          .Pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 10, 11, 12, 13}}, {0x0C0B0A, 0, 0, 0x030201, 0x060504, 0x090807}},
        {"8 bit cut inside the first stored row", {.Width = 3, .Height = 2, .BitCount = 8, .Palette = Colors,
          .Pixels = {1, 2}}, Ix({-1, -1, -1, 1, 2, -1})},
        {"16 bit cut inside a pixel", {.Width = 2, .Height = 1, .BitCount = 16, .Pixels = {0x00, 0x7C, 0xFF}},
         {0xFF0000, 0}},
        {"no pixel data at all", {.Width = 2, .Height = 2, .BitCount = 8, .Palette = Colors}, Ix({-1, -1, -1, -1})},

        // RLE8: runs, an absolute run of odd length, end of line, delta, end of bitmap.
        {"rle8, every escape code", {.Width = 5, .Height = 3, .BitCount = 8, .Compression = 1, .Palette = Colors,
          .Pixels = {2, 1, 0, 3, 2, 3, 4, 0, 0, 0, 0, 2, 1, 1, 2, 5, 0, 1, 2, 7}},
         Ix({-1, 5, 5, -1, -1, -1, -1, -1, -1, -1, 1, 1, 2, 3, 4})},
        // RLE4: alternating runs, delta, even and odd absolute runs.
        {"rle4, every escape code", {.Width = 7, .Height = 2, .BitCount = 4, .Compression = 2, .Palette = Colors,
          .Pixels = {3, 0x12, 0, 2, 1, 0, 0, 3, 0x34, 0x50, 0, 0, 0, 5, 0x67, 0x89, 0xA0, 0, 2, 0xBC, 0, 1}},
         Ix({6, 7, 8, 9, 10, 11, 12, 1, 2, 1, -1, 3, 4, 5})},
        {"rle8, run past the right edge is cut, not wrapped", {.Width = 3, .Height = 2, .BitCount = 8,
          .Compression = 1, .Palette = Colors, .Pixels = {5, 1, 0, 0, 1, 2, 0, 1}}, Ix({2, -1, -1, 1, 1, 1})},
        {"rle8, delta past the last row ends the decoding", {.Width = 2, .Height = 2, .BitCount = 8,
          .Compression = 1, .Palette = Colors, .Pixels = {1, 1, 0, 2, 0, 5, 1, 3}}, Ix({-1, -1, 1, -1})},
        {"rle8 without end of bitmap", {.Width = 2, .Height = 2, .BitCount = 8, .Compression = 1, .Palette = Colors,
          .Pixels = {2, 1}}, Ix({-1, -1, 1, 1})},
        {"rle8, absolute run cut by the end of the file", {.Width = 4, .Height = 1, .BitCount = 8, .Compression = 1,
          .Palette = Colors, .Pixels = {0, 4, 1, 2}}, Ix({1, 2, -1, -1})},
        {"rle4, absolute run past the right edge", {.Width = 2, .Height = 1, .BitCount = 4, .Compression = 2,
          .Palette = Colors, .Pixels = {0, 3, 0x12, 0x30, 0, 1}}, Ix({1, 2})},
    };
}

TEST(Bmp, ReadsEveryForm)
{
    // The size checks leave the whole test when they fail. A wrong pixel only leaves ExpectPixels,
    // as an ASSERT returns from the function it stands in, and the remaining forms still run.
    for (const TFormCase& c : FormCases()) {
        SCOPED_TRACE(c.Name);
        const TPixelRows picture = Decode(BuildBmp(c.Fields));
        ASSERT_EQ(picture.Width, c.Fields.Width);
        // A negative height only tells the row order. The decoded picture has the positive number
        // of rows, so -2 is expected back as 2.
        ASSERT_EQ(picture.Height, std::abs(c.Fields.Height));
        ExpectPixels(picture, picture.Width, c.Expected);
    }
}

TEST(Bmp, ZeroWidthOrHeightGivesAnEmptyPicture)
{
    // Only the first element has to name its type; the braces after it are then read as pairs of
    // the same kind.
    for (const auto& [width, height] : {std::pair{0, 5}, {5, 0}, {0, 0}}) {
        // Forty bytes of pixel data are supplied, so the empty result can only come from the zero
        // side and not from a file without rows.
        const TPixelRows picture = Decode(BuildBmp({.Width = width, .Height = height, .Pixels = Bytes(40, 1)}));
        // Both sides are expected as 0 even if just one was zero in the file: 0 x 5 comes back as
        // 0 x 0.
        EXPECT_EQ(picture.Width, 0);
        EXPECT_EQ(picture.Height, 0);
        EXPECT_TRUE(picture.Pixels.empty());
    }
    // A stream without a single byte also gives an empty picture instead of an exception, which
    // would fail the test here.
    EXPECT_TRUE(Decode({}).Pixels.empty());
}

// Offsets count from where the file starts in the stream.
TEST(Bmp, MostlyMissingRowsLoadBlackWhileThePictureStaysSmall)
{
    // 4000 x 4000 needs 48 MB here, under the floor that any file may claim.
    const Bytes file = BuildBmp({.Width = 4000, .Height = 4000, .Pixels = Bytes(3, 0x7F)});
    // The three bytes supplied make up one pixel out of 16 million. A row takes 4000 * 3 = 12000
    // bytes, already a multiple of four, so the whole picture is 48,000,000 bytes.
    const TPixelRows picture = Decode(file);
    ASSERT_EQ(picture.Width, 4000);
    ASSERT_EQ(picture.Height, 4000);
    // The height is positive, so the first stored pixel belongs at the left of the last picture
    // row, while row 0 would be stored last and is absent from the file.
    const std::uint8_t* bottomRow = picture.Row(picture.Height - 1);
    EXPECT_EQ(bottomRow[0], 0x7F) << "the one pixel the file holds";
    // Bytes 0 to 2 are the first pixel; byte 3 starts the second one and is the first that the
    // file does not hold.
    EXPECT_EQ(bottomRow[3], 0);
    EXPECT_EQ(picture.Row(0)[0], 0);
}

// The rows start at 14 + 40 + 16 + 2 = 72 in the file, which is 75 in the stream. Counting 72 from
// the start of the stream would land on the last byte of the colour table and read the indices 0
// and 9 instead of 2 and 3.
TEST(Bmp, FileInTheMiddleOfAStream)
{
    Bytes bytes{7, 7, 7};
    const Bytes bmp = BuildBmp({.Width = 2, .Height = 1, .BitCount = 8, .ColorsUsed = 4, .Palette = Colors4,
                                .Gap = {9, 9}, .Pixels = Rows({{2, 3}})});
    bytes.insert(bytes.end(), bmp.begin(), bmp.end());
    TMemoryStream stream(bytes);
    std::array<std::uint8_t, 3> skipped{};
    // Moves the stream to the B of the file. DecodeBmp has to start at the current position and
    // must not rewind.
    stream.ReadBuffer(skipped.data(), skipped.size());
    ExpectPixels(DecodeBmp(stream), 2, Ix({2, 3}));
}

// Every 5-bit level of each channel of a 5-5-5 file must come back through
// the texture's 8-to-5-bit conversion unchanged, or packing an unpacked
// texture that was saved by a paint program as 16 bit would alter it.
TEST(Bmp, EveryFiveBitLevelSurvivesTheTextureConversion)
{
    // Builds three rows of 32 pixels, one for each channel, with the level equal to the column.
    // The shifts 0, 5 and 10 make them blue, green and red. A row is 64 bytes, so it needs no
    // padding.
    Bytes pixels;
    for (int shift : {0, 5, 10}) {
        for (std::uint16_t level = 0; level < 32; ++level) Append(pixels, static_cast<std::uint32_t>(level << shift), 2);
    }
    // The negative height keeps the stored order, so picture row y is the channel with shift 5 *
    // y, which the check below relies on.
    TMemoryStream stream(BuildBmp({.Width = 32, .Height = -3, .BitCount = 16, .Pixels = pixels}));
    TFBitmap picture;
    picture.LoadFromStream(stream);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 32; ++x) {
            // Comparing the whole packed value also proves that the two other channels stay 0.
            // Level 3 in row 1 must give 3 << 5 = 0x60.
            EXPECT_EQ(ColorToRgb555(picture.ReadPixel(x, y)), x << (5 * y)) << "level " << x << " of channel " << y;
        }
    }
}

// NarrowChannel gives back every value that WidenChannel widened, in every
// depth up to 8 bits.
TEST(Bmp, NarrowingGivesBackEveryWidenedValue)
{
    // Small enough to try in full: 2 + 4 + ... + 256 = 510 pairs of value and depth. At one bit
    // the only values are 0 and 1.
    for (int bits = 1; bits <= 8; ++bits) {
        for (std::uint32_t v = 0; v < 1u << bits; ++v) {
            EXPECT_EQ(NarrowChannel(WidenChannel(v, bits), bits), v) << v << " in " << bits << " bits";
        }
    }
}

// The reader tells the depth of each channel that the file stores, red,
// green and blue, so that packing can judge rounding in it.
struct TDepthCase {
    const char* Name;
    TBmpFields Fields;
    // A channel without any mask bits is expected as 8, and so is one wider than 8 bits, because
    // its values are narrowed to 8 when decoded.
    std::array<std::uint8_t, 3> Depths;
};

TEST(Bmp, TheChannelDepthsOfTheFile)
{
    // The pixel can be 0 in every case, since the depths follow from the header and the masks:
    // 0x07E0 has six bits set and gives 6. Rows pads the single 16-bit word to four bytes.
    const Bytes one16 = Rows({Words16({0})});
    const Bytes one32 = Rows({Words32({0})});
    const TDepthCase cases[] = {
        {"24 bit", {.Width = 1, .Height = 1, .Pixels = Rows({{0, 0, 0}})}, {8, 8, 8}},
        {"8 bit, table entries of 8 bits", {.Width = 1, .Height = 1, .BitCount = 8, .Palette = Colors4,
                                            .Pixels = Rows({{0}})}, {8, 8, 8}},
        {"16 bit without masks: 5-5-5", {.Width = 1, .Height = 1, .BitCount = 16, .Pixels = one16}, {5, 5, 5}},
        {"16 bit 5-6-5", {.Width = 1, .Height = 1, .BitCount = 16, .Compression = 3,
                          .Masks = {0xF800, 0x07E0, 0x001F}, .Pixels = one16}, {5, 6, 5}},
        {"16 bit 4-4-4", {.Width = 1, .Height = 1, .BitCount = 16, .Compression = 3,
                          .Masks = {0x0F00, 0x00F0, 0x000F}, .Pixels = one16}, {4, 4, 4}},
        {"16 bit, zero green mask: counts as 8", {.Width = 1, .Height = 1, .BitCount = 16, .Compression = 3,
                                                  .Masks = {0x7C00, 0, 0x001F}, .Pixels = one16}, {5, 8, 5}},
        {"32 bit without masks", {.Width = 1, .Height = 1, .BitCount = 32, .Pixels = one32}, {8, 8, 8}},
        {"32 bit 10-10-10: narrowed to 8", {.Width = 1, .Height = 1, .BitCount = 32, .Compression = 3,
                                            .Masks = {0x3FF00000, 0x000FFC00, 0x000003FF}, .Pixels = one32}, {8, 8, 8}},
    };
    for (const TDepthCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TMemoryStream stream(BuildBmp(c.Fields));
        EXPECT_EQ(DecodeBmp(stream).ChannelBits, c.Depths);
    }
}

// Every step-th pixel of every step-th row, from the top left, as 0xRRGGBB.
std::vector<std::uint32_t> Sampled(const TPixelRows& picture, std::int64_t step)
{
    // Going through Colours also checks the size of the pixel buffer and that the row padding is
    // 0.
    const std::vector<std::uint32_t> all = Colours(picture);
    std::vector<std::uint32_t> kept;
    for (std::int64_t y = 0; y < picture.Height; y += step) {
        // The colour list has no padding, so a row begins at y * Width. The first column and row
        // are always kept, and a width of 301 at step 3 leaves 101 columns.
        for (std::int64_t x = 0; x < picture.Width; x += step) kept.push_back(all[y * picture.Width + x]);
    }
    return kept;
}

// Pseudo-random bytes, the same on every run.
Bytes Noise(std::size_t count, std::uint32_t seed)
{
    Bytes bytes(count);
    for (auto& b : bytes) {
        // The unsigned product wraps modulo 2 to the 32nd, which is well defined. The byte is
        // taken from bits 16 to 23 because the lowest bits of such a generator repeat after very
        // few steps.
        seed = seed * 1103515245 + 12345;
        b = static_cast<std::uint8_t>(seed >> 16);
    }
    return bytes;
}

// Run-length rows of 301 pixels: runs and absolute runs of every length,
// each row ended by end of line, the last by end of bitmap.
Bytes RleRows(std::int32_t height, bool rle4)
{
    Bytes codes;
    // A run uses at most its length plus two bytes of noise. Lengths average a little over 30, so
    // a row needs about 320 bytes and 400 leaves some to spare. Raising the width or shortening
    // the runs means raising this figure too.
    const Bytes noise = Noise(std::size_t{400} * static_cast<std::size_t>(height), 7);
    std::size_t n = 0;
    for (std::int32_t y = 0; y < height; ++y) {
        for (int x = 0; x < 301;) {
            // Lengths run from 3 to 62 but are cut at the right edge, so the last run of a row can
            // be just 1 or 2 pixels long: at x = 300 it is 1. No run crosses into the next row.
            const int count = std::min(301 - x, 3 + noise[n++] % 60);
            // An absolute run of 1 or 2 would be an escape code.
            if (count < 3 || (noise[n++] & 1) != 0) {
                // In the RLE4 form the one value byte holds two colours that alternate along the
                // run, so the same code serves both depths.
                codes.insert(codes.end(), {static_cast<std::uint8_t>(count), noise[n++]});
            } else {
                // RLE4 packs two pixels into a byte, rounded up: 5 pixels take 3 bytes there and 5
                // bytes in RLE8.
                const int bytes = rle4 ? (count + 1) / 2 : count;
                codes.insert(codes.end(), {0, static_cast<std::uint8_t>(count)});
                for (int i = 0; i < bytes; ++i) codes.push_back(noise[n++ % noise.size()]);
                // Absolute runs are filled up to an even number of bytes. Without this byte the
                // decoder would take each later code from one byte too far on.
                if (bytes & 1) codes.push_back(0);
            }
            x += count;
        }
        // 0 0 ends a line and 0 1 ends the bitmap. The last row gets only the second, so no empty
        // line is opened after it.
        codes.insert(codes.end(), {0, static_cast<std::uint8_t>(y + 1 == height ? 1 : 0)});
    }
    return codes;
}

// A preview holds exactly the pixels of the whole picture that its step
// keeps, in every form the reader reads.
TEST(Bmp, PreviewSamplesThePictureEveryFormAlike)
{
    // The short cases bring every header form and odd file; the large ones added below are big
    // enough for steps greater than 1 at sides up to 128.
    std::vector<std::pair<std::string, TBmpFields>> files;
    for (const TFormCase& c : FormCases()) files.emplace_back(c.Name, c.Fields);
    std::vector<std::uint32_t> palette(256);
    // The factor is odd, so all 256 entries stay different in their low 24 bits. From entry 254 on
    // the product is longer than that, and BuildBmp writes just the low three bytes.
    for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<std::uint32_t>(i * 0x010305);
    for (const std::uint16_t bits : {1, 4, 8, 16, 24, 32}) {
        for (const std::int32_t height : {200, -200}) {
            // Five bytes less than 200 full rows. Padding is at most 3 bytes, so at every depth
            // some real pixels are missing: in 8 bits a row is 301 + 3 bytes and loses 2 pixels.
            // The short row is the top one for height 200 and the bottom one for -200.
            TBmpFields f{.Width = 301, .Height = height, .BitCount = bits,
                         .Pixels = Noise(static_cast<std::size_t>(BytesPerScanLine(301, bits)) * 200 - 5, bits)};
            // A full table of 2, 16 or 256 entries, so that each index in the noise has a colour.
            // Deeper files have no table.
            if (bits <= 8) f.Palette.assign(palette.begin(), palette.begin() + (1 << bits));
            files.emplace_back(std::to_string(bits) + " bit, height " + std::to_string(height) + ", last pixels missing", f);
        }
    }
    for (const bool rle4 : {false, true}) {
        TBmpFields f{.Width = 301, .Height = 200, .BitCount = static_cast<std::uint16_t>(rle4 ? 4 : 8),
                     .Compression = rle4 ? 2u : 1u, .Pixels = RleRows(200, rle4)};
        f.Palette.assign(palette.begin(), palette.begin() + (rle4 ? 16 : 256));
        files.emplace_back(rle4 ? "RLE4" : "RLE8", f);
    }

    for (const auto& [name, fields] : files) {
        const Bytes file = BuildBmp(fields);
        const TPixelRows whole = Decode(file);
        // Side 1 leaves a single pixel, and 1000 is larger than any of the pictures, so the step
        // is 1 and the sample must equal the whole picture.
        for (const std::int32_t side : {1, 2, 7, 128, 1000}) {
            SCOPED_TRACE(name + ", side " + std::to_string(side));
            // Each round needs its own stream, because decoding moves the position on.
            TMemoryStream stream(file);
            const TPicturePreview preview = DecodeBmpPreview(stream, side);
            // The preview states the size of the full picture; the reduced size is that of its
            // Sample.
            ASSERT_EQ(preview.Width, whole.Width);
            ASSERT_EQ(preview.Height, whole.Height);
            // Rounded up so that the longer side fits: 301 pixels at side 128 give (301 + 127) /
            // 128 = 3, and a sample of 101 x 67. Rounding down to 2 would leave 151 columns, more
            // than the side allows.
            const std::int64_t step = (std::max(whole.Width, whole.Height) + side - 1) / side;
            ASSERT_LE(preview.Sample.Width, side);
            ASSERT_LE(preview.Sample.Height, side);
            EXPECT_EQ(Colours(preview.Sample), Sampled(whole, step));
        }
    }
}

}  // namespace

// How many rows a file leaves out or cuts short: every row it does not hold
// in full, also one whose padding alone is missing. RLE files are not counted:
// leaving pixels out is part of their form.
TEST(Bmp, CountsTheRowsTheFileDoesNotSupply)
{
    // A row counts as held once its pixel bytes are there. In 24 bits, 45 bytes are three stored
    // rows of 12 and the 9 pixel bytes of the last, so none is missing; 44 bytes cut the last
    // pixel and make it 1. In 8 bits, 10 bytes are two rows of 4 and 2 of the 3 pixels of the
    // next, so the third and the fourth row are missing.
    struct Case {
        const char* about;
        TBmpFields fields;
        std::int32_t missing;
    };
    // 3 x 4 pixels: 24-bit rows of 9 bytes and 12 stored, 8-bit rows of 3 and 4.
    const Case cases[] = {
        {"every row, 24-bit", {.Width = 3, .Height = 4, .Pixels = Bytes(48, 1)}, 0},
        {"the last row without its padding", {.Width = 3, .Height = 4, .Pixels = Bytes(45, 1)}, 0},
        {"the last row one byte short", {.Width = 3, .Height = 4, .Pixels = Bytes(44, 1)}, 1},
        {"one row of four", {.Width = 3, .Height = 4, .Pixels = Bytes(12, 1)}, 3},
        {"no rows", {.Width = 3, .Height = 4, .Pixels = {}}, 4},
        {"top row first, two rows", {.Width = 3, .Height = -4, .Pixels = Bytes(24, 1)}, 2},
        {"8-bit, every row", {.Width = 3, .Height = 4, .BitCount = 8, .Palette = {0x123456}, .Pixels = Bytes(16, 0)}, 0},
        {"8-bit, two and a half rows", {.Width = 3, .Height = 4, .BitCount = 8, .Palette = {0x123456}, .Pixels = Bytes(10, 0)}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.about);
        EXPECT_EQ(Decode(BuildBmp(c.fields)).MissingRows, c.missing);
    }
}

TEST(Bmp, DescribesTheHeaders)
{
    // Two of the cases supply no pixel rows at all: the description has to come from the headers
    // alone.
    struct Case {
        TBmpFields fields;
        const char* compression;
        const char* header;
    };
    const Case cases[] = {
        {{.Width = 3, .Height = 2, .Pixels = Bytes(24, 0)}, "none", "BITMAPINFOHEADER (40 bytes)"},
        {{.HeaderSize = 12, .Width = 3, .Height = 2, .Pixels = Bytes(24, 0)}, "none", "OS/2 1.x (12 bytes)"},
        {{.HeaderSize = 124, .Width = 3, .Height = -2, .BitCount = 16, .Compression = 3, .Masks = {0xF800, 0x07E0, 0x001F}},
         "bit fields", "BITMAPV5HEADER (124 bytes)"},
        {{.Width = 3, .Height = 2, .BitCount = 8, .Compression = 1, .Palette = {0}}, "RLE8", "BITMAPINFOHEADER (40 bytes)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        TMemoryStream stream(BuildBmp(c.fields));
        const std::optional<TBmpDescription> description = DescribeBmp(stream);
        // Has to end the test on failure, as the lines below dereference the optional.
        ASSERT_TRUE(description);
        EXPECT_EQ(description->Width, 3);
        // Every case is 3 x 2 once the sign is dropped. The height of -2 must be reported as 2,
        // with TopDown carrying the direction.
        EXPECT_EQ(description->Height, 2);
        EXPECT_EQ(description->TopDown, c.fields.Height < 0);
        EXPECT_EQ(description->BitsPerPixel, c.fields.BitCount);
        EXPECT_EQ(description->Compression, c.compression);
        EXPECT_EQ(description->HeaderKind, c.header);
    }
    // Data that is not a BMP gives an empty optional and not an exception, so a caller can use
    // DescribeBmp to ask whether a stream holds a BMP.
    TMemoryStream texture(MakeTexture(1, 1, 0, 0, {0}));
    EXPECT_FALSE(DescribeBmp(texture));
}
