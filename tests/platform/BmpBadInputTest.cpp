// Hostile BMP files, one row per defect: each gives its error, class and
// message, or the picture that the reader makes of it; never a crash, a hang
// or an allocation the file's own bytes do not justify.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "platform/Bmp.h"
#include "platform/Classes.h"
#include "platform/Graphics.h"
#include "platform/PixelBuffer.h"
#include "platform/SysUtils.h"
#include "BmpChecks.h"
#include "TestSupport.h"

using namespace test_support;

namespace {

// What DecodeBmp gives for a file.
struct TBmpOutcome {
    enum TKind {
        ReadError,       // EReadError "Stream read error"
        InvalidGraphic,  // EInvalidGraphic "Bitmap image is not valid"
        Picture,
    } Kind;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::vector<std::uint32_t> Pixels{};  // 0xRRGGBB, top row first
};

const TBmpOutcome ReadError{TBmpOutcome::ReadError};
const TBmpOutcome InvalidGraphic{TBmpOutcome::InvalidGraphic};
// Width or height 0: nothing is decoded and the picture is 0 x 0.
const TBmpOutcome EmptyPicture{TBmpOutcome::Picture};

constexpr std::uint32_t K = 0x000000;  // black: table colour 0, and every pixel the file does not supply
constexpr std::uint32_t W = 0xFFFFFF;  // table colour 1
constexpr std::uint32_t R = 0xFF0000;  // table colour 2
constexpr std::uint32_t G = 0x00FF00;  // table colour 3

// A picture of two rows, as they appear on screen.
TBmpOutcome Picture(std::vector<std::uint32_t> top, const std::vector<std::uint32_t>& bottom)
{
    const auto width = static_cast<std::int32_t>(top.size());
    top.insert(top.end(), bottom.begin(), bottom.end());
    return {TBmpOutcome::Picture, width, 2, std::move(top)};
}

// A 4 x 2 picture of one colour.
TBmpOutcome Filled(std::uint32_t color) { return Picture({color, color, color, color}, {color, color, color, color}); }

// A row's file: made from fields by the builder, or bytes as they stand.
struct TCaseFile {
    TCaseFile(const TBmpFields& fields) : Bytes(BuildBmp(fields)) {}
    TCaseFile(test_support::Bytes bytes) : Bytes(std::move(bytes)) {}
    test_support::Bytes Bytes;
};

struct TBmpCase {
    const char* Defect;
    TCaseFile File;
    TBmpOutcome Outcome;
};

constexpr std::uint32_t BI_RLE8 = 1;
constexpr std::uint32_t BI_RLE4 = 2;
constexpr std::uint32_t BI_BITFIELDS = 3;

// The sound file that most defects start from: 4 x 2 pixels at 8 bits per
// pixel, a table of black and white, every pixel white.
TBmpFields Plain()
{
    return {.Width = 4, .Height = 2, .BitCount = 8, .Palette = {K, W}, .Pixels = Bytes(8, 1)};
}

template <typename Edit>
TBmpFields Plain(Edit edit)
{
    TBmpFields f = Plain();
    edit(f);
    return f;
}

// An RLE picture of 4 x 2 pixels with the given compressed rows.
TBmpFields Rle(std::uint32_t compression, Bytes rows)
{
    return {.Width = 4,
            .Height = 2,
            .BitCount = static_cast<std::uint16_t>(compression == BI_RLE8 ? 8 : 4),
            .Compression = compression,
            .Palette = {K, W, R, G},
            .Pixels = std::move(rows)};
}

TBmpFields Sized(std::int32_t width, std::int32_t height, std::uint16_t bitCount = 24)
{
    return {.Width = width, .Height = height, .BitCount = bitCount, .Pixels = Bytes(64, 0x55)};
}

// 4 x 2 pixels, each 0xA5A5 or 0xA5A5A5A5, with masks after the header.
TBmpFields BitFields(std::uint16_t bitCount, std::vector<std::uint32_t> masks)
{
    return {.Width = 4, .Height = 2, .BitCount = bitCount, .Compression = BI_BITFIELDS, .Masks = std::move(masks),
            .Pixels = Bytes(32, 0xA5)};
}

TBmpFields WithHeaderSize(std::uint32_t size)
{
    return Plain([size](TBmpFields& f) { f.HeaderSize = size; });
}

Bytes Cut(const TBmpFields& fields, std::size_t size)
{
    Bytes bytes = BuildBmp(fields);
    bytes.resize(size);
    return bytes;
}

TBmpFields WithBitCount(std::uint16_t bitCount)
{
    return Plain([bitCount](TBmpFields& f) { f.BitCount = bitCount; });
}

// The plain file with its table size stated and the pixel row offset given.
TBmpFields WithRowOffset(std::uint32_t offset)
{
    return Plain([offset](TBmpFields& f) {
        f.ColorsUsed = 2;
        f.PixelOffset = offset;
    });
}

std::vector<TBmpCase> BmpCases()
{
    constexpr std::array<std::uint8_t, 5> fiveBytes{'B', 'M', 0, 0, 0};
    constexpr std::array<std::uint8_t, 20> notBm{'M', 'B', 20, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 1, 0};
    static_assert(fiveBytes.size() == 5 && notBm.size() == 20);
    const auto plainSize = static_cast<std::uint32_t>(BuildBmp(WithRowOffset(0)).size());

    return {
        // Sound files that the defects below start from.
        {"sound: the plain file", Plain(), Filled(W)},
        {"sound: RLE8", Rle(BI_RLE8, {4, 1, 0, 0, 4, 2, 0, 1}), Picture({R, R, R, R}, {W, W, W, W})},
        {"sound: RLE4", Rle(BI_RLE4, {4, 0x12, 0, 0, 4, 0x30, 0, 1}), Picture({G, K, G, K}, {W, R, W, R})},
        // 0xA5A5 is red 9, green 13, blue 5 of 31.
        {"sound: 5-5-5 bit fields", BitFields(16, {0x7C00, 0x03E0, 0x001F}), Filled(0x4A6B29)},
        {"sound: os2 core header", WithHeaderSize(12), Filled(W)},

        // Files that end early.
        {"5 bytes", Bytes(fiveBytes.begin(), fiveBytes.end()), ReadError},
        {"13 bytes", Cut(Plain(), 13), ReadError},
        {"file header only", Cut(Plain(), 14), ReadError},
        {"ends inside the 40-byte info header", Cut(Plain(), 30), ReadError},
        {"ends inside the os2 core header", Cut(WithHeaderSize(12), 24), ReadError},
        {"ends inside a 124-byte header", Cut(WithHeaderSize(124), 100), ReadError},
        {"ends inside the masks", Cut(BitFields(16, {0xF800, 0x07E0, 0x001F}), 14 + 40 + 8), ReadError},
        {"ends inside the colour table", Cut(Plain([](TBmpFields& f) {
             f.Palette = {K, W, R, G};
             f.PixelOffset = 0;
         }), 14 + 40 + 8), ReadError},
        {"20 bytes not starting with BM", Bytes(notBm.begin(), notBm.end()), InvalidGraphic},

        // Run-length data that does not fit the picture. Runs are cut at the
        // right edge, never wrapped to the next row; what the data does not
        // reach stays black.
        {"RLE8 run longer than the row", Rle(BI_RLE8, {9, 1, 0, 1}), Picture({K, K, K, K}, {W, W, W, W})},
        {"RLE8 run longer than the picture", Rle(BI_RLE8, {255, 1, 255, 2, 0, 1}), Picture({K, K, K, K}, {W, W, W, W})},
        {"RLE8 absolute run longer than the row", Rle(BI_RLE8, {0, 6, 1, 2, 3, 1, 2, 3, 0, 1}),
         Picture({K, K, K, K}, {W, R, G, W})},
        // 255 indexes and a padding byte.
        {"RLE8 absolute run longer than the picture",
         Rle(BI_RLE8,
             [] {
                 Bytes b{0, 255};
                 b.resize(2 + 256, 2);
                 b.insert(b.end(), {0, 1});
                 return b;
             }()),
         Picture({K, K, K, K}, {R, R, R, R})},
        {"RLE4 run longer than the row", Rle(BI_RLE4, {9, 0x12, 0, 1}), Picture({K, K, K, K}, {W, R, W, R})},
        // The run wants 100 bytes; the 4 that are there, end of bitmap
        // included, are taken as indexes.
        {"RLE4 absolute run longer than the picture", Rle(BI_RLE4, {0, 200, 0x12, 0x31, 0, 1}),
         Picture({K, K, K, K}, {W, R, G, W})},
        {"RLE8 delta past the right edge", Rle(BI_RLE8, {0, 2, 10, 0, 1, 1, 0, 1}), Filled(K)},
        // A move or an end of line past the last row ends the decoding.
        {"RLE8 delta past the bottom edge", Rle(BI_RLE8, {0, 2, 0, 5, 1, 1, 0, 1}), Filled(K)},
        {"RLE8 end of line past the bottom", Rle(BI_RLE8, {0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 0, 1}), Filled(K)},
        {"RLE8 delta cut after its escape", Rle(BI_RLE8, {0, 2}), Filled(K)},
        // Data that ends early keeps what it decoded.
        {"RLE8 without end of bitmap", Rle(BI_RLE8, {4, 1, 0, 0, 4, 2}), Picture({R, R, R, R}, {W, W, W, W})},
        {"RLE8 absolute run cut short", Rle(BI_RLE8, {0, 4, 1, 2}), Picture({K, K, K, K}, {W, R, K, K})},
        // An absolute run of n 4-bit indexes takes (n + 1) / 2 bytes, padded to
        // an even count: the padding is easy to get wrong for odd n. The green
        // top row shows that the codes after the run are read where they are.
        {"RLE4 absolute run of 3", Rle(BI_RLE4, {0, 3, 0x12, 0x30, 0, 0, 4, 0x33, 0, 1}),
         Picture({G, G, G, G}, {W, R, G, K})},
        {"RLE4 absolute run of 5", Rle(BI_RLE4, {0, 5, 0x12, 0x31, 0x20, 0, 0, 0, 4, 0x33, 0, 1}),
         Picture({G, G, G, G}, {W, R, G, W})},
        {"RLE4 absolute run of 9", Rle(BI_RLE4, {0, 9, 0x12, 0x31, 0x23, 0x12, 0x30, 0, 0, 0, 4, 0x33, 0, 1}),
         Picture({G, G, G, G}, {W, R, G, W})},
        {"RLE with 24 bits per pixel", [] {
             TBmpFields f = Rle(BI_RLE8, {4, 1, 0, 1});
             f.BitCount = 24;
             return f;
         }(), InvalidGraphic},
        {"RLE with a negative height", [] {
             TBmpFields f = Rle(BI_RLE8, {4, 1, 0, 0, 4, 2, 0, 1});
             f.Height = -2;
             return f;
         }(), InvalidGraphic},
        {"RLE8 at 4 bits per pixel", Plain([](TBmpFields& f) {
             f.BitCount = 4;
             f.Compression = BI_RLE8;
         }), InvalidGraphic},
        {"RLE4 at 8 bits per pixel", Plain([](TBmpFields& f) { f.Compression = BI_RLE4; }), InvalidGraphic},

        // Sizes.
        {"3000000 x 2000000", Sized(3000000, 2000000), InvalidGraphic},
        {"negative width", Sized(-4, 2), InvalidGraphic},
        {"height INT_MIN", Sized(4, INT_MIN), InvalidGraphic},
        {"zero width", Sized(0, 2), EmptyPicture},
        {"zero width, INT_MAX rows", Sized(0, INT_MAX), EmptyPicture},
        {"row stride past 32 bits", Sized(INT_MAX, 1, 32), InvalidGraphic},
        {"row stride past 32 bits, 1 bit per pixel", Sized(INT_MAX, 1, 1), InvalidGraphic},
        {"one pixel more than the largest picture",
         Sized(static_cast<std::int32_t>(MaxPicturePixels + 1), 1), InvalidGraphic},
        {"2^31-1 by 2^31-1", Sized(INT_MAX, -INT_MAX), InvalidGraphic},
        // 75 MB of picture, above the floor that any file may claim, in a
        // file of 70 bytes.
        {"5000 x 5000 in a few bytes", Plain([](TBmpFields& f) {
             f.Width = 5000;
             f.Height = 5000;
         }), InvalidGraphic},

        // Colour tables. An index beyond the table is black; a table size
        // above the depth's is cut to the entries before the pixel rows.
        {"palette index beyond the colour table", Plain([](TBmpFields& f) {
             f.ColorsUsed = 2;
             f.Pixels = {1, 2, 200, 255, 1, 1, 1, 1};
         }), Picture({W, W, W, W}, {W, K, K, K})},
        {"colours used above 2^bpp", Plain([](TBmpFields& f) { f.ColorsUsed = 1000; }), Filled(W)},
        {"colours used 2^31", Plain([](TBmpFields& f) { f.ColorsUsed = 0x80000000u; }), Filled(W)},
        {"colours used 2^32 - 1", Plain([](TBmpFields& f) { f.ColorsUsed = 0xFFFFFFFFu; }), Filled(W)},
        // Without a usable offset the table's size comes from the header.
        {"absurd colours used, no usable offset: 256 entries wanted", Plain([](TBmpFields& f) {
             f.ColorsUsed = 0x80000000u;
             f.PixelOffset = 0;
         }), ReadError},
        {"24 bit, colour table of 2^31 entries to skip", Plain([](TBmpFields& f) {
             f.BitCount = 24;
             f.ColorsUsed = 0x80000000u;
             f.PixelOffset = 0;
         }), ReadError},

        // Bit-field masks. A mask with gaps is read as the span from its
        // lowest to its highest bit; bits above a 16-bit pixel are dropped.
        {"masks all zero", BitFields(16, {0, 0, 0}), Filled(K)},
        // Red 5 bits of 9, green 10 bits of 301, blue 5 bits of 5.
        {"masks overlapping", BitFields(16, {0x7C00, 0x7FE0, 0x001F}), Filled(0x4A4B29)},
        // Red 7 bits of 37, green 7 bits of 82, blue 1 bit of 1.
        {"masks not contiguous", BitFields(16, {0x5500, 0x00AA, 0x0001}), Filled(0x4AA5FF)},
        {"masks wider than 16 bits", BitFields(16, {0xFFFF0000u, 0x0000FF00u, 0x000000FFu}), Filled(0x00A5A5)},
        {"masks of 32 bits each", BitFields(32, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}), Filled(0xA5A5A5)},
        {"bit fields with 8 bits per pixel", BitFields(8, {0xE0, 0x1C, 0x03}), InvalidGraphic},
        {"bit fields with 24 bits per pixel", BitFields(24, {0xFF0000, 0x00FF00, 0x0000FF}), InvalidGraphic},

        // Header fields.
        {"0 bits per pixel", WithBitCount(0), InvalidGraphic},
        {"2 bits per pixel", WithBitCount(2), InvalidGraphic},
        {"7 bits per pixel", WithBitCount(7), InvalidGraphic},
        {"15 bits per pixel", WithBitCount(15), InvalidGraphic},
        {"30000 bits per pixel", WithBitCount(30000), InvalidGraphic},
        {"planes 0", Plain([](TBmpFields& f) { f.Planes = 0; }), InvalidGraphic},
        {"planes 2", Plain([](TBmpFields& f) { f.Planes = 2; }), InvalidGraphic},
        {"os2 core header, planes 0", Plain([](TBmpFields& f) {
             f.HeaderSize = 12;
             f.Planes = 0;
         }), InvalidGraphic},
        {"compression 4 (jpeg)", Plain([](TBmpFields& f) { f.Compression = 4; }), InvalidGraphic},
        {"compression 5 (png)", Plain([](TBmpFields& f) { f.Compression = 5; }), InvalidGraphic},
        {"os2 2.x header, compression 3 is huffman", Plain([](TBmpFields& f) {
             f.HeaderSize = 64;
             f.BitCount = 16;
             f.Compression = BI_BITFIELDS;
         }), InvalidGraphic},
        {"header size 0", WithHeaderSize(0), InvalidGraphic},
        {"header size 13", WithHeaderSize(13), InvalidGraphic},
        {"header size 11", WithHeaderSize(11), InvalidGraphic},
        {"header size 39", WithHeaderSize(39), InvalidGraphic},
        // An unknown size of 56 or more: its fields past 56 bytes are skipped.
        {"header size 66", WithHeaderSize(66), Filled(W)},
        {"header size larger than the file", WithHeaderSize(0x7FFFFFF0u), ReadError},
        {"header size larger than the file, above 2^31", WithHeaderSize(0xFFFFFFF0u), ReadError},

        // The pixel row offset. Where it cannot be honoured the rows follow
        // the table, whose size then comes from the header alone: 256 entries
        // at 8 bits, more than these files hold.
        {"pixel rows past the end", Plain([](TBmpFields& f) { f.PixelOffset = 0x10000000u; }), ReadError},
        {"pixel rows inside the headers", Plain([](TBmpFields& f) { f.PixelOffset = 20; }), ReadError},
        {"pixel rows at offset 0", Plain([](TBmpFields& f) { f.PixelOffset = 0; }), ReadError},
        // With the table size stated the rows follow it instead.
        {"pixel rows at offset 0, table size stated", WithRowOffset(0), Filled(W)},
        // Boundary pair: an offset at the very end of the file leaves no rows;
        // one past it is unusable and the rows follow the table.
        {"pixel rows at the end of the file", WithRowOffset(plainSize), Filled(K)},
        {"pixel rows one byte past the end of the file", WithRowOffset(plainSize + 1), Filled(W)},
    };
}

// Checks that `action` raises the error of `kind`, with its message.
template <typename Action>
void ExpectBmpError(Action action, TBmpOutcome::TKind kind)
{
    if (kind == TBmpOutcome::ReadError) {
        ExpectError<EReadError>(action, SReadError);
    } else {
        ExpectError<EInvalidGraphic>(action, SInvalidBitmap);
    }
}

TEST(BmpBadInput, GivesTheStatedErrorOrPicture)
{
    for (const TBmpCase& c : BmpCases()) {
        SCOPED_TRACE(c.Defect);
        const Bytes& file = c.File.Bytes;
        if (c.Outcome.Kind != TBmpOutcome::Picture) {
            ExpectBmpError([&] { Decode(file); }, c.Outcome.Kind);
            continue;
        }
        try {
            const TPixelRows picture = Decode(file);
            EXPECT_EQ(picture.Width, c.Outcome.Width);
            EXPECT_EQ(picture.Height, c.Outcome.Height);
            ExpectPixels(picture, picture.Width, c.Outcome.Pixels);
        } catch (const Exception& e) {
            ADD_FAILURE() << typeid(e).name() << ": " << e.Message();
        }
    }
}

// The picture may take 64 MiB whatever its file holds, and above that 32
// bytes for each byte of pixel data the file supplies: stored rows, or RLE
// codes up to where the decoding stops. Each bound as a pair of claims, the
// last one accepted beside the first refused; a file accepted loads with the
// rows it lacks black.
struct TBoundCase {
    const char* Claim;
    Bytes File;
    bool Loads;
    std::uint8_t Bottom = 0;  // when it loads: the first byte of its bottom row
};

// 16384 pixels a row: 49152 bytes of picture.
constexpr std::int32_t BoundWidth = 16384;
constexpr std::int64_t BoundStride = BytesPerScanLine(BoundWidth, 24);
constexpr std::int64_t Floor = std::int64_t{64} << 20;
constexpr std::int64_t FloorRows = Floor / BoundStride;  // 1365 rows; 1366 take 64 MiB and 24 KiB

Bytes Rows24(std::int64_t height, std::size_t suppliedBytes)
{
    return BuildBmp({.Width = BoundWidth, .Height = static_cast<std::int32_t>(height), .Pixels = Bytes(suppliedBytes, 0x7F)});
}

// An RLE8 picture whose codes are `codeBytes` long: runs of white that paint
// the bottom row and then run past its right edge, and end of bitmap.
Bytes Rle8Codes(std::int64_t height, std::size_t codeBytes)
{
    Bytes codes;
    for (std::size_t i = 0; i + 2 < codeBytes; i += 2) codes.insert(codes.end(), {255, 1});
    codes.insert(codes.end(), {0, 1});
    return BuildBmp({.Width = BoundWidth,
                     .Height = static_cast<std::int32_t>(height),
                     .BitCount = 8,
                     .Compression = BI_RLE8,
                     .Palette = {K, W},
                     .Pixels = std::move(codes)});
}

std::vector<TBoundCase> BoundCases()
{
    // 2048 rows take 96 MiB: they need 3 MiB of pixel data.
    constexpr std::int64_t rows = 2048;
    constexpr auto needed = static_cast<std::size_t>(rows * BoundStride / 32);
    static_assert(rows * BoundStride > Floor && rows * BoundStride % 32 == 0);
    return {
        {"24 bit, 3 bytes of rows, picture at the floor", Rows24(FloorRows, 3), true, 0x7F},
        {"24 bit, 3 bytes of rows, one row over the floor", Rows24(FloorRows + 1, 3), false},
        {"24 bit, rows of 1/32 of the picture", Rows24(rows, needed), true, 0x7F},
        {"24 bit, rows one byte short of 1/32 of the picture", Rows24(rows, needed - 1), false},
        {"RLE8, end of bitmap first, picture at the floor", Rle8Codes(FloorRows, 2), true, 0},
        {"RLE8, end of bitmap first, one row over the floor", Rle8Codes(FloorRows + 1, 2), false},
        {"RLE8, codes of 1/32 of the picture", Rle8Codes(rows, needed), true, 0xFF},
        {"RLE8, codes two bytes short of 1/32 of the picture", Rle8Codes(rows, needed - 2), false},
    };
}

TEST(BmpBadInput, ClaimsNoMorePictureThanItsFileCanFill)
{
    for (const TBoundCase& c : BoundCases()) {
        SCOPED_TRACE(c.Claim);
        if (!c.Loads) {
            ExpectBmpError([&] { Decode(c.File); }, TBmpOutcome::InvalidGraphic);
            continue;
        }
        const TPixelRows picture = Decode(c.File);
        ASSERT_EQ(picture.Width, BoundWidth);
        EXPECT_EQ(picture.Row(picture.Height - 1)[0], c.Bottom) << "the bottom row";
        EXPECT_EQ(picture.Row(0)[0], 0) << "a row the file lacks";
    }
}

// The hostile files of a bug report: each claims gigabytes from a few
// megabytes and is refused before anything is reserved for it.
TEST(BmpBadInput, HostileClaimsAreRefused)
{
    // 1 x 1073741823, top row first, 4 MiB of rows of zeros: 4 GiB of picture.
    const Bytes tall = BuildBmp({.Width = 1, .Height = -1073741823, .Pixels = Bytes(4 << 20, 0)});
    // 32768 x 32767 RLE8, end of bitmap first, in 3 MiB.
    Bytes eobFirst{0, 1};
    eobFirst.resize(3 << 20, 0);
    const Bytes wide = BuildBmp(
        {.Width = 32768, .Height = 32767, .BitCount = 8, .Compression = BI_RLE8, .Palette = {K, W}, .Pixels = eobFirst});
    for (const Bytes* file : {&tall, &wide}) {
        ExpectBmpError([&] { Decode(*file); }, TBmpOutcome::InvalidGraphic);
        TMemoryStream stream(*file);
        ExpectBmpError([&] { DecodeBmpPreview(stream, 128); }, TBmpOutcome::InvalidGraphic);
    }
}

// A stream that claims to be `size` bytes long: its bytes, then zeros. It
// counts what the reader takes from it.
class TLongStream final : public TStream {
public:
    TLongStream(Bytes bytes, std::int64_t size) : FBytes(std::move(bytes)), FSize(size) {}

    std::size_t Read(void* buffer, std::size_t count) override
    {
        count = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(count), FSize - FPosition));
        auto* target = static_cast<std::uint8_t*>(buffer);
        for (std::size_t i = 0; i < count; ++i, ++FPosition) {
            target[i] = FPosition < static_cast<std::int64_t>(FBytes.size()) ? FBytes[FPosition] : 0;
        }
        return count;
    }
    std::size_t Write(const void*, std::size_t) override { return 0; }
    std::int64_t Size() const override { return FSize; }
    std::int64_t Position() const override { return FPosition; }

protected:
    void MoveTo(std::int64_t position) override { FPosition = position; }

private:
    Bytes FBytes;
    std::int64_t FSize;
    std::int64_t FPosition = 0;
};

// End of bitmap ends the reading: the rest of a 2 GiB file is never read.
TEST(BmpBadInput, RleStopsReadingAtEndOfBitmap)
{
    const Bytes file = BuildBmp(Rle(BI_RLE8, {4, 1, 0, 1}));
    TLongStream stream(file, std::int64_t{2} << 30);
    const TPixelRows picture = DecodeBmp(stream);
    ExpectPixels(picture, 4, Picture({K, K, K, K}, {W, W, W, W}).Pixels);
    EXPECT_LE(stream.Position(), static_cast<std::int64_t>(file.size()) + (64 << 10));

    // The same as a sparse file on disk.
    ScratchDir dir;
    const std::string path = dir / "long.bmp";
    WriteFile(path, file);
    SetFileLength(path, std::uintmax_t{2} << 30);
    TBitmap bitmap;
    bitmap.LoadFromFile(path);
    EXPECT_EQ(bitmap.Width(), 4);
    EXPECT_EQ(bitmap.Height(), 2);
}

// Files a fuzzer found that once made the reader reserve gigabytes: a few
// hundred bytes that claim pictures of hundreds of millions of pixels.
TEST(BmpBadInput, FuzzFindingsAreRefused)
{
    for (const char* name : {"bmp-oom-16bit-bitfields-width-167772167.bmp",
                             "bmp-oom-32bit-bitfields-height-134218757.bmp",
                             "bmp-oom-8bit-uncompressed-height-minus-83951611.bmp"}) {
        SCOPED_TRACE(name);
        const std::string path = std::string(BLOK_TEST_DATA_DIR) + "/fuzz-findings/" + name;
        ASSERT_FALSE(ReadFile(path).empty());
        ExpectBmpError([&] { TBitmap().LoadFromFile(path); }, TBmpOutcome::InvalidGraphic);
    }
}

}  // namespace
