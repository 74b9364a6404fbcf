// Hostile input files, one row per defect: each gives a stated outcome, never
// a crash, a hang or an allocation the file's own bytes do not justify.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "platform/BmpDecoder.h"
#include "platform/Classes.h"
#include "platform/Graphics.h"
#include "platform/SysUtils.h"
#include "BmpBuilder.h"
#include "TestSupport.h"
#include "texture/Blok.h"

using namespace test_support;

namespace {

// ---------------------------------------------------------------------------
// Texture files
// ---------------------------------------------------------------------------

enum class TTextureOutcome {
    NotATexture,  // ReadBlokHeader is empty; Unpack appends "<path> is not a BLOK file."
    ReadError,    // EReadError "Stream read error"
    InvalidSize,  // EInvalidGraphic naming the file, raised before any allocation
    Picture,      // the payload is read; Unpack writes the picture
};

struct TTextureCase {
    std::string Defect;
    Bytes File;
    TTextureOutcome Outcome;
    std::string Message;  // InvalidSize: the message, "%s" standing for the file's path
    std::size_t PayloadBytes = 0;  // Picture: how many bytes of words ReadBlokPayload returns
};

Bytes Header(std::int32_t width, std::int32_t height) { return MakeTexture(width, height, 0, 0, {}); }

Bytes Concat(Bytes head, const Bytes& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

std::vector<TTextureCase> TextureCases()
{
    using enum TTextureOutcome;
    std::vector<TTextureCase> rows;
    const auto add = [&rows](std::string defect, Bytes file, TTextureOutcome outcome, std::string message = {},
                             std::size_t payloadBytes = 0) {
        rows.push_back({std::move(defect), std::move(file), outcome, std::move(message), payloadBytes});
    };

    // Files shorter than the header. Fewer than 4 bytes cannot hold the magic,
    // however they begin; with the magic but under 24 bytes the header is cut.
    const Bytes full = MakeTexture(1, 1, 7, -2, {0x1234});
    for (std::size_t size = 0; size < BlokHeaderSize; ++size) {
        const Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(size));
        add("header cut at " + std::to_string(size) + " bytes", cut, size < 4 ? NotATexture : ReadError);
        Bytes wrong = cut;
        if (!wrong.empty()) wrong[0] = 'B';
        add("wrong magic cut at " + std::to_string(size) + " bytes", wrong, NotATexture);
    }
    // The magic's letters in upper case are no magic, whatever follows.
    add("upper-case magic", Concat({'B', 'L', 'O', 'K'}, Bytes(full.begin() + 4, full.end())), NotATexture);

    // Payload shorter than Width × Height words.
    add("payload one word short", MakeTexture(2, 2, 0, 0, {1, 2, 3}), ReadError);
    add("payload one byte short", Concat(Header(2, 2), Bytes(7, 0x11)), ReadError);
    add("no payload at all", Header(3, 2), ReadError);
    // A size the file cannot back is refused from the file's length, before
    // 512 MiB are reserved for it.
    add("16384 x 16384 header over 8 bytes", Concat(Header(16384, 16384), Bytes(8, 0)), ReadError);
    // The last size the format can hold: 2147483646 bytes, read as missing.
    add("payload of 2^31 - 2 bytes, file tiny", Header(1073741823, 1), ReadError);

    // Sizes no texture can have.
    add("negative width", Header(-1, 2), InvalidSize, "%s has an invalid size of -1 x 2 pixels");
    add("negative height", Header(2, -1), InvalidSize, "%s has an invalid size of 2 x -1 pixels");
    // The product of two negative sizes is positive: still refused.
    add("both sizes negative", Header(-2, -3), InvalidSize, "%s has an invalid size of -2 x -3 pixels");
    add("INT_MIN width", Header(INT_MIN, 1), InvalidSize,
        "%s has an invalid size of -2147483648 x 1 pixels");
    add("INT_MIN height", Header(1, INT_MIN), InvalidSize,
        "%s has an invalid size of 1 x -2147483648 pixels");
    add("INT_MIN x INT_MIN", Header(INT_MIN, INT_MIN), InvalidSize,
        "%s has an invalid size of -2147483648 x -2147483648 pixels");
    // The first payload past the limit: 2147483648 bytes.
    add("payload of 2^31 bytes", Header(1073741824, 1), InvalidSize,
        "%s is too large for a BLOK file: 1073741824 x 1 pixels");
    add("32768 x 32768", Header(32768, 32768), InvalidSize,
        "%s is too large for a BLOK file: 32768 x 32768 pixels");
    add("3000000 x 2000000", Header(3000000, 2000000), InvalidSize,
        "%s is too large for a BLOK file: 3000000 x 2000000 pixels");
    // Width × Height overflows 32 bits, and × 2 nearly 64.
    add("INT_MAX x INT_MAX", Header(INT_MAX, INT_MAX), InvalidSize,
        "%s is too large for a BLOK file: 2147483647 x 2147483647 pixels");

    // Sizes that give an empty picture: nothing to read, nothing to allocate.
    add("zero width", Header(0, 5), Picture);
    add("zero height", Header(5, 0), Picture);
    add("zero width, INT_MAX rows", Header(0, INT_MAX), Picture);
    // Bytes after the payload are ignored.
    add("trailing bytes", Concat(MakeTexture(1, 2, 0, 0, {1, 2}), Bytes(1000, 0xEE)), Picture, "", 4);
    return rows;
}

// Checks the class and the message of the error that `action` raises.
template <typename Action>
void ExpectError(Action action, TTextureOutcome outcome, const std::string& message)
{
    try {
        action();
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        if (outcome == TTextureOutcome::ReadError) {
            EXPECT_NE(dynamic_cast<const EReadError*>(&e), nullptr) << typeid(e).name();
            EXPECT_EQ(e.Message(), SReadError);
        } else {
            EXPECT_NE(dynamic_cast<const EInvalidGraphic*>(&e), nullptr) << typeid(e).name();
            EXPECT_EQ(e.Message(), message);
        }
    }
}

TEST(BadInput, TextureReader)
{
    for (const auto& c : TextureCases()) {
        SCOPED_TRACE(c.Defect);
        TMemoryStream stream(c.File);
        if (c.Outcome == TTextureOutcome::ReadError && c.File.size() < BlokHeaderSize) {
            ExpectError([&] { ReadBlokHeader(stream); }, c.Outcome, SReadError);
            continue;
        }
        const std::optional<TBlokHeader> header = ReadBlokHeader(stream);
        if (c.Outcome == TTextureOutcome::NotATexture) {
            EXPECT_FALSE(header.has_value());
            continue;
        }
        ASSERT_TRUE(header.has_value());
        switch (c.Outcome) {
        case TTextureOutcome::Picture:
            EXPECT_EQ(ReadBlokPayload(stream, *header, "bad.tex").size() * 2, c.PayloadBytes);
            break;
        default:
            ExpectError([&] { ReadBlokPayload(stream, *header, "bad.tex"); }, c.Outcome,
                        WithPath(c.Message, "bad.tex"));
        }
    }
}

TEST(BadInput, TextureUnpack)
{
    for (const auto& c : TextureCases()) {
        SCOPED_TRACE(c.Defect);
        ScratchDir dir;
        const std::string path = dir / "bad.tex";
        WriteFile(path, c.File);
        TStringList msgBox;
        switch (c.Outcome) {
        case TTextureOutcome::NotATexture:
            EXPECT_FALSE(TBlokConverter().Unpack(path, msgBox));
            EXPECT_EQ(msgBox.Lines(), std::vector<std::string>{path + " is not a BLOK file."});
            EXPECT_EQ(dir.Entries(), std::vector<std::string>{"bad.tex"});
            break;
        case TTextureOutcome::ReadError:
        case TTextureOutcome::InvalidSize:
            ExpectError([&] { TBlokConverter().Unpack(path, msgBox); }, c.Outcome, WithPath(c.Message, path));
            EXPECT_EQ(msgBox.Count(), 0);
            EXPECT_EQ(dir.Entries(), std::vector<std::string>{"bad.tex"});
            break;
        case TTextureOutcome::Picture: {
            EXPECT_TRUE(TBlokConverter().Unpack(path, msgBox));
            TMemoryStream stream(c.File);
            const TBlokHeader header = ReadBlokHeader(stream).value();
            const std::string picture = PictureFileName(path, header.Param1, header.Param2);
            EXPECT_EQ(msgBox.Lines(), std::vector<std::string>{ExtractFileName(picture)});
            // An empty picture is saved as an empty file.
            const bool empty = header.Width == 0 || header.Height == 0;
            const std::int64_t expectedSize = empty ? 0 : 54 + BytesPerScanLine(header.Width, 24) * header.Height;
            EXPECT_EQ(static_cast<std::int64_t>(ReadFile(picture).size()), expectedSize);
            break;
        }
        }
    }
}

// ---------------------------------------------------------------------------
// BMP files: one row per defect with the error, class and message, or the
// picture that the reader gives for it.
// ---------------------------------------------------------------------------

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

struct TBmpCase {
    const char* Defect;
    TBmpFields Fields;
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

TBmpFields WithBitCount(std::uint16_t bitCount)
{
    return Plain([bitCount](TBmpFields& f) { f.BitCount = bitCount; });
}

// The plain file, 70 bytes long, with its table size stated and the pixel
// row offset given.
TBmpFields WithRowOffset(std::uint32_t offset)
{
    return Plain([offset](TBmpFields& f) {
        f.ColorsUsed = 2;
        f.PixelOffset = offset;
    });
}

std::vector<TBmpCase> BmpCases()
{
    return {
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

        // Sizes.
        {"3000000 x 2000000", Sized(3000000, 2000000), InvalidGraphic},
        {"negative width", Sized(-4, 2), InvalidGraphic},
        {"height INT_MIN", Sized(4, INT_MIN), InvalidGraphic},
        {"zero width", Sized(0, 2), EmptyPicture},
        {"zero width, INT_MAX rows", Sized(0, INT_MAX), EmptyPicture},
        {"row stride past 32 bits", Sized(INT_MAX, 1, 32), InvalidGraphic},
        {"row stride past 32 bits, 1 bit per pixel", Sized(INT_MAX, 1, 1), InvalidGraphic},

        // Colour tables. An index beyond the table is black; a table size
        // above the depth's is cut to the entries before the pixel rows.
        {"palette index beyond the colour table", Plain([](TBmpFields& f) {
             f.ColorsUsed = 2;
             f.Pixels = {1, 2, 200, 255, 1, 1, 1, 1};
         }), Picture({W, W, W, W}, {W, K, K, K})},
        {"colours used above 2^bpp", Plain([](TBmpFields& f) { f.ColorsUsed = 1000; }), Filled(W)},
        {"colours used 2^31", Plain([](TBmpFields& f) { f.ColorsUsed = 0x80000000u; }), Filled(W)},
        {"colours used 2^32 - 1", Plain([](TBmpFields& f) { f.ColorsUsed = 0xFFFFFFFFu; }), Filled(W)},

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

        // Header fields.
        {"0 bits per pixel", WithBitCount(0), InvalidGraphic},
        {"7 bits per pixel", WithBitCount(7), InvalidGraphic},
        {"30000 bits per pixel", WithBitCount(30000), InvalidGraphic},
        {"planes 0", Plain([](TBmpFields& f) { f.Planes = 0; }), InvalidGraphic},
        {"header size 0", WithHeaderSize(0), InvalidGraphic},
        {"header size 13", WithHeaderSize(13), InvalidGraphic},
        // An unknown size of 56 or more: its fields past 56 bytes are skipped.
        {"header size 66", WithHeaderSize(66), Filled(W)},
        {"header size larger than the file", WithHeaderSize(0x7FFFFFF0u), ReadError},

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
        {"pixel rows at the end of the file", WithRowOffset(70), Filled(K)},
        {"pixel rows one byte past the end of the file", WithRowOffset(71), Filled(W)},
    };
}

// Checks that `action` raises the error of `kind`, with its message.
template <typename Action>
void ExpectBmpError(Action action, TBmpOutcome::TKind kind)
{
    try {
        action();
        ADD_FAILURE() << "no error";
    } catch (const EReadError& e) {
        EXPECT_EQ(kind, TBmpOutcome::ReadError) << "EReadError";
        EXPECT_EQ(e.Message(), SReadError);
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(kind, TBmpOutcome::InvalidGraphic) << "EInvalidGraphic";
        EXPECT_EQ(e.Message(), SInvalidBitmap);
    } catch (const Exception& e) {
        ADD_FAILURE() << typeid(e).name() << ": " << e.Message();
    }
}

// The defects above are made from sound files; these are the sound files.
TEST(BmpBadInput, BuilderMakesReadableFiles)
{
    for (const TBmpFields& f : {Plain(), Rle(BI_RLE8, {4, 1, 0, 0, 4, 2, 0, 1}),
                                Rle(BI_RLE4, {4, 0x12, 0, 0, 4, 0x30, 0, 1}), BitFields(16, {0x7C00, 0x03E0, 0x001F}),
                                WithHeaderSize(12)}) {
        const TDecodedBitmap picture = Decode(BuildBmp(f));
        EXPECT_EQ(picture.Width, f.Width);
        EXPECT_EQ(picture.Height, f.Height);
    }
    // The row offset rows above count on this length.
    EXPECT_EQ(BuildBmp(WithRowOffset(0)).size(), 70u);
}

TEST(BmpBadInput, GivesTheStatedErrorOrPicture)
{
    for (const TBmpCase& c : BmpCases()) {
        SCOPED_TRACE(c.Defect);
        const Bytes file = BuildBmp(c.Fields);
        if (c.Outcome.Kind != TBmpOutcome::Picture) {
            ExpectBmpError([&] { Decode(file); }, c.Outcome.Kind);
            continue;
        }
        try {
            const TDecodedBitmap picture = Decode(file);
            EXPECT_EQ(picture.Width, c.Outcome.Width);
            EXPECT_EQ(picture.Height, c.Outcome.Height);
            ExpectPixels(picture, picture.Width, c.Outcome.Pixels);
        } catch (const Exception& e) {
            ADD_FAILURE() << typeid(e).name() << ": " << e.Message();
        }
    }
}

// A file may leave out rows but may not claim more 24-bit picture than
// 64 MiB or 1024 bytes per byte of file, whichever is more: the last height
// allowed loads, its missing rows black; one row more is refused before
// anything is reserved. Both limits, at a row of 16384 pixels.
TEST(BmpBadInput, ClaimsNoMorePictureThanItsFileCanHold)
{
    constexpr std::int32_t width = 16384;
    const std::int64_t stride = BytesPerScanLine(width, 24);
    for (const std::size_t pixelBytes : {std::size_t{3}, std::size_t{70000}}) {
        TBmpFields f{.Width = width, .Pixels = Bytes(pixelBytes, 0x7F)};
        const auto fileSize = static_cast<std::int64_t>(BuildBmp(f).size());
        const std::int64_t allowed = std::max<std::int64_t>(std::int64_t{64} << 20, 1024 * fileSize);
        SCOPED_TRACE("file of " + std::to_string(fileSize) + " bytes");

        f.Height = static_cast<std::int32_t>(allowed / stride);
        const TDecodedBitmap picture = Decode(BuildBmp(f));
        ASSERT_EQ(picture.Width, width);
        ASSERT_EQ(picture.Height, f.Height);
        EXPECT_EQ(DecodedRow(picture, picture.Height - 1)[0], 0x7F) << "the first byte the file holds";
        EXPECT_EQ(DecodedRow(picture, 0)[0], 0) << "a row the file lacks";

        f.Height += 1;
        ExpectBmpError([&] { Decode(BuildBmp(f)); }, TBmpOutcome::InvalidGraphic);
    }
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
