// Hostile input files, one row per defect: each gives a stated outcome, never
// a crash, a hang or an allocation the file's own bytes do not justify.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string>
#include <typeinfo>

#include "platform/BmpDecoder.h"
#include "platform/Classes.h"
#include "platform/Graphics.h"
#include "platform/SysUtils.h"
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
    std::size_t PayloadBytes = 0;  // Picture: what ReadBlokPayload returns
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

std::string WithPath(std::string message, const std::string& path)
{
    if (const auto at = message.find("%s"); at != std::string::npos) message.replace(at, 2, path);
    return message;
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
            EXPECT_EQ(ReadBlokPayload(stream, *header, "bad.tex").size(), c.PayloadBytes);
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
// BMP files
//
// BMP ROWS WITH EXACT OUTCOMES GO HERE: one row per defect with the error
// class and message, or the picture, that the reader gives for it.
//
// Until they are settled, BmpBadInput below holds every defect to the promise
// that all rows share: one of our errors, or a picture of the size that the
// header states whose storage matches that size.
// ---------------------------------------------------------------------------

// The fields of a BMP file that the defects below play with. The info header
// is written as its 40-byte form cut or zero-padded to HeaderSize (the OS/2
// form for 12); masks, colour table and rows follow it directly.
struct TBmp {
    std::uint32_t HeaderSize = 40;
    std::int32_t Width = 4;
    std::int32_t Height = 2;
    std::uint16_t Planes = 1;
    std::uint16_t BitCount = 8;
    std::uint32_t Compression = 0;
    std::uint32_t ColorsUsed = 0;
    std::vector<std::uint32_t> Masks{};
    std::vector<std::uint32_t> Palette{0x000000, 0xFFFFFF};
    Bytes Pixels = Bytes(8, 1);
    std::optional<std::uint32_t> PixelOffset{};  // by default where the rows start
};

void PutLE(Bytes& bytes, std::uint32_t value, int size)
{
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

Bytes BuildBmp(const TBmp& f)
{
    Bytes info;
    PutLE(info, f.HeaderSize, 4);
    if (f.HeaderSize == 12) {
        PutLE(info, static_cast<std::uint32_t>(f.Width), 2);
        PutLE(info, static_cast<std::uint32_t>(f.Height), 2);
        PutLE(info, f.Planes, 2);
        PutLE(info, f.BitCount, 2);
    } else {
        PutLE(info, static_cast<std::uint32_t>(f.Width), 4);
        PutLE(info, static_cast<std::uint32_t>(f.Height), 4);
        PutLE(info, f.Planes, 2);
        PutLE(info, f.BitCount, 2);
        PutLE(info, f.Compression, 4);
        PutLE(info, static_cast<std::uint32_t>(f.Pixels.size()), 4);
        PutLE(info, 0, 4);
        PutLE(info, 0, 4);
        PutLE(info, f.ColorsUsed, 4);
        PutLE(info, 0, 4);
        info.resize(std::max<std::size_t>(4, std::min<std::size_t>(f.HeaderSize, 1024)), 0);
    }
    for (const std::uint32_t mask : f.Masks) PutLE(info, mask, 4);
    for (const std::uint32_t colour : f.Palette) PutLE(info, colour, f.HeaderSize == 12 ? 3 : 4);

    Bytes file{'B', 'M'};
    PutLE(file, static_cast<std::uint32_t>(14 + info.size() + f.Pixels.size()), 4);
    PutLE(file, 0, 4);
    PutLE(file, f.PixelOffset.value_or(static_cast<std::uint32_t>(14 + info.size())), 4);
    file.insert(file.end(), info.begin(), info.end());
    file.insert(file.end(), f.Pixels.begin(), f.Pixels.end());
    return file;
}

struct TBmpCase {
    const char* Defect;
    TBmp Fields;
};

constexpr std::uint32_t BI_RLE8 = 1;
constexpr std::uint32_t BI_RLE4 = 2;
constexpr std::uint32_t BI_BITFIELDS = 3;

// An RLE picture of 4 x 2 pixels with the given compressed rows.
TBmp Rle(std::uint32_t compression, Bytes rows)
{
    return {.BitCount = static_cast<std::uint16_t>(compression == BI_RLE8 ? 8 : 4),
            .Compression = compression,
            .Palette = {0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00},
            .Pixels = std::move(rows)};
}

TBmp Sized(std::int32_t width, std::int32_t height, std::uint16_t bitCount = 24)
{
    return {.Width = width, .Height = height, .BitCount = bitCount, .Palette = {}, .Pixels = Bytes(64, 0x55)};
}

TBmp BitFields(std::uint16_t bitCount, std::vector<std::uint32_t> masks)
{
    return {.BitCount = bitCount, .Compression = BI_BITFIELDS, .Masks = std::move(masks), .Palette = {},
            .Pixels = Bytes(32, 0xA5)};
}

TBmp WithHeaderSize(std::uint32_t size)
{
    TBmp f;
    f.HeaderSize = size;
    return f;
}

TBmp WithBitCount(std::uint16_t bitCount)
{
    TBmp f;
    f.BitCount = bitCount;
    return f;
}

const TBmpCase BmpCases[] = {
    // Run-length data that does not fit the picture.
    {"RLE8 run longer than the row", Rle(BI_RLE8, {9, 1, 0, 1})},
    {"RLE8 run longer than the picture", Rle(BI_RLE8, {255, 1, 255, 2, 0, 1})},
    {"RLE8 absolute run longer than the row", Rle(BI_RLE8, {0, 6, 1, 2, 3, 1, 2, 3, 0, 1})},
    {"RLE8 absolute run longer than the picture",
     Rle(BI_RLE8, [] {
         Bytes b{0, 255};
         b.resize(2 + 256, 2);
         b.insert(b.end(), {0, 1});
         return b;
     }())},
    {"RLE4 run longer than the row", Rle(BI_RLE4, {9, 0x12, 0, 1})},
    {"RLE4 absolute run longer than the picture", Rle(BI_RLE4, {0, 200, 0x12, 0x31, 0, 1})},
    {"RLE8 delta past the right edge", Rle(BI_RLE8, {0, 2, 10, 0, 1, 1, 0, 1})},
    {"RLE8 delta past the bottom edge", Rle(BI_RLE8, {0, 2, 0, 5, 1, 1, 0, 1})},
    {"RLE8 end of line past the bottom", Rle(BI_RLE8, {0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 0, 1})},
    {"RLE8 delta cut after its escape", Rle(BI_RLE8, {0, 2})},
    {"RLE8 without end of bitmap", Rle(BI_RLE8, {4, 1, 0, 0, 4, 2})},
    {"RLE8 absolute run cut short", Rle(BI_RLE8, {0, 4, 1, 2})},
    // An absolute run of n 4-bit indexes takes (n + 1) / 2 bytes, padded to
    // an even count: the padding is easy to get wrong for odd n.
    {"RLE4 absolute run of 3", Rle(BI_RLE4, {0, 3, 0x12, 0x30, 0, 0, 0, 1})},
    {"RLE4 absolute run of 5", Rle(BI_RLE4, {0, 5, 0x12, 0x31, 0x20, 0, 0, 1})},
    {"RLE4 absolute run of 9", Rle(BI_RLE4, {0, 9, 0x12, 0x31, 0x23, 0x12, 0x30, 0, 0, 1})},
    {"RLE with 24 bits per pixel", [] {
         TBmp f = Rle(BI_RLE8, {4, 1, 0, 1});
         f.BitCount = 24;
         return f;
     }()},
    {"RLE with a negative height", [] {
         TBmp f = Rle(BI_RLE8, {4, 1, 0, 0, 4, 2, 0, 1});
         f.Height = -2;
         return f;
     }()},

    // Sizes.
    {"3000000 x 2000000", Sized(3000000, 2000000)},
    {"negative width", Sized(-4, 2)},
    {"height INT_MIN", Sized(4, INT_MIN)},
    {"zero width", Sized(0, 2)},
    {"zero width, INT_MAX rows", Sized(0, INT_MAX)},
    {"row stride past 32 bits", Sized(INT_MAX, 1, 32)},
    {"row stride past 32 bits, 1 bit per pixel", Sized(INT_MAX, 1, 1)},

    // Colour tables.
    {"palette index beyond the colour table", {.ColorsUsed = 2, .Pixels = Bytes(8, 200)}},
    {"colours used above 2^bpp", {.ColorsUsed = 1000}},
    {"colours used 2^31", {.ColorsUsed = 0x80000000u}},
    {"colours used 2^32 - 1", {.ColorsUsed = 0xFFFFFFFFu}},

    // Bit-field masks.
    {"masks all zero", BitFields(16, {0, 0, 0})},
    {"masks overlapping", BitFields(16, {0x7C00, 0x7FE0, 0x001F})},
    {"masks not contiguous", BitFields(16, {0x5500, 0x00AA, 0x0001})},
    {"masks wider than 16 bits", BitFields(16, {0xFFFF0000u, 0x0000FF00u, 0x000000FFu})},
    {"masks of 32 bits each", BitFields(32, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu})},
    {"bit fields with 8 bits per pixel", BitFields(8, {0xE0, 0x1C, 0x03})},

    // Header fields.
    {"0 bits per pixel", WithBitCount(0)},
    {"7 bits per pixel", WithBitCount(7)},
    {"30000 bits per pixel", WithBitCount(30000)},
    {"planes 0", {.Planes = 0}},
    {"header size 0", WithHeaderSize(0)},
    {"header size 13", WithHeaderSize(13)},
    {"header size 66", WithHeaderSize(66)},
    {"header size larger than the file", WithHeaderSize(0x7FFFFFF0u)},
    {"pixel rows past the end", {.PixelOffset = 0x10000000u}},
    {"pixel rows inside the headers", {.PixelOffset = 20}},
    {"pixel rows at offset 0", {.PixelOffset = 0}},
};

// The defects above are made from sound files; these are the sound files.
TEST(BmpBadInput, BuilderMakesReadableFiles)
{
    for (const TBmp& f : {TBmp{}, Rle(BI_RLE8, {4, 1, 0, 0, 4, 2, 0, 1}), Rle(BI_RLE4, {4, 0x12, 0, 0, 4, 0x30, 0, 1}),
                          BitFields(16, {0x7C00, 0x03E0, 0x001F}), WithHeaderSize(12)}) {
        TMemoryStream stream(BuildBmp(f));
        const TDecodedBitmap picture = DecodeBmp(stream);
        EXPECT_EQ(picture.Width, f.Width);
        EXPECT_EQ(picture.Height, f.Height);
    }
}

TEST(BmpBadInput, GivesOneOfOurErrorsOrAPictureOfTheStatedSize)
{
    for (const auto& c : BmpCases) {
        SCOPED_TRACE(c.Defect);
        TMemoryStream stream(BuildBmp(c.Fields));
        try {
            const TDecodedBitmap picture = DecodeBmp(stream);
            ASSERT_GE(picture.Width, 0);
            ASSERT_GE(picture.Height, 0);
            ASSERT_LE(static_cast<std::int64_t>(picture.Width) * picture.Height, MaxPicturePixels);
            EXPECT_EQ(picture.Pixels.size(),
                      static_cast<std::size_t>(BytesPerScanLine(picture.Width, 24) * picture.Height));
            if (picture.Width != 0 && picture.Height != 0) {
                EXPECT_EQ(picture.Width, c.Fields.Width);
                EXPECT_EQ(picture.Height, std::abs(static_cast<std::int64_t>(c.Fields.Height)));
            }
        } catch (const Exception&) {
        }
    }
}

}  // namespace
