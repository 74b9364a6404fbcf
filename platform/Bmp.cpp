#include "platform/Bmp.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstring>
#include <new>
#include <span>
#include <stdexcept>
#include <type_traits>

#include "platform/Classes.h"
#include "platform/LittleEndian.h"
#include "platform/SysUtils.h"

namespace {

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

// A cursor over bytes already in memory. Every read checks what is left and
// raises EReadError "Stream read error" when the bytes are not there.
class TByteReader {
public:
    explicit TByteReader(std::span<const std::uint8_t> bytes) : FBytes(bytes) {}

    std::size_t Remaining() const { return FBytes.size() - FPosition; }

    std::uint8_t U8()
    {
        Need(1);
        return FBytes[FPosition++];
    }

    std::uint16_t U16()
    {
        Need(2);
        const std::uint16_t value = GetLE16(FBytes.data() + FPosition);
        FPosition += 2;
        return value;
    }

    std::uint32_t U32()
    {
        Need(4);
        const std::uint32_t value = GetLE32(FBytes.data() + FPosition);
        FPosition += 4;
        return value;
    }

    std::int32_t S32() { return static_cast<std::int32_t>(U32()); }

    std::span<const std::uint8_t> Take(std::size_t count)
    {
        Need(count);
        const auto part = FBytes.subspan(FPosition, count);
        FPosition += count;
        return part;
    }

private:
    void Need(std::size_t count) const
    {
        if (count > Remaining()) throw EReadError();
    }

    std::span<const std::uint8_t> FBytes;
    std::size_t FPosition = 0;
};

constexpr std::size_t FileHeaderSize = 14;
constexpr std::uint32_t CoreHeaderSize = 12;      // OS/2 1.x
constexpr std::uint32_t InfoHeaderSize = 40;      // Windows 3
constexpr std::uint32_t Os2InfoHeaderSize = 64;   // OS/2 2.x: compression 3 and 4 mean other things there
constexpr std::uint32_t RgbMasksInHeader = 52;    // the red, green and blue masks lie at 40 to 51
constexpr std::uint32_t AlphaMaskInHeader = 56;   // the alpha mask lies at 52 to 55
constexpr std::uint32_t V4HeaderSize = 108;       // Windows 95: colour space fields
constexpr std::uint32_t V5HeaderSize = 124;       // Windows 98: colour profile fields
constexpr std::size_t KnownHeaderBytes = V5HeaderSize;  // the longest header in use; fields beyond are skipped
static_assert(FileHeaderSize + InfoHeaderSize == BmpHeadersSize);

enum : std::uint32_t { BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3, BI_ALPHABITFIELDS = 6 };

// The file header, bytes 0 to 13 of the file.
struct TBmpFileHeader {
    std::uint16_t bfType = 0;       // 0: "BM"
    std::uint32_t bfSize = 0;       // 2: file size, not used
    std::uint16_t bfReserved1 = 0;  // 6
    std::uint16_t bfReserved2 = 0;  // 8
    std::uint32_t bfOffBits = 0;    // 10: offset of the pixel rows from the start of the file
};

// The OS/2 1.x info header, 12 bytes.
struct TBmpCoreHeader {
    std::uint32_t bcSize = 0;      // 0: 12
    std::uint16_t bcWidth = 0;     // 4: unsigned
    std::uint16_t bcHeight = 0;    // 6: unsigned, rows always bottom row first
    std::uint16_t bcPlanes = 0;    // 8: 1
    std::uint16_t bcBitCount = 0;  // 10: bits per pixel
};

// The Windows info header, 40 bytes, with the colour masks of its longer
// forms (52 bytes and up). Fields that a shorter header lacks stay 0.
struct TBmpInfoHeader {
    std::uint32_t biSize = 0;           // 0: 40, 52, 56, 64, 108, 124
    std::int32_t biWidth = 0;           // 4
    std::int32_t biHeight = 0;          // 8: negative for rows top row first
    std::uint16_t biPlanes = 0;         // 12: 1
    std::uint16_t biBitCount = 0;       // 14: bits per pixel
    std::uint32_t biCompression = 0;    // 16: BI_RGB, BI_RLE8, BI_RLE4, BI_BITFIELDS, BI_ALPHABITFIELDS
    std::uint32_t biSizeImage = 0;      // 20: not used
    std::int32_t biXPelsPerMeter = 0;   // 24: not used
    std::int32_t biYPelsPerMeter = 0;   // 28: not used
    std::uint32_t biClrUsed = 0;        // 32: colour table entries, 0 for the depth's full table
    std::uint32_t biClrImportant = 0;   // 36: not used
    std::uint32_t bV4RedMask = 0;       // 40: from 52 bytes on
    std::uint32_t bV4GreenMask = 0;     // 44
    std::uint32_t bV4BlueMask = 0;      // 48
    std::uint32_t bV4AlphaMask = 0;     // 52: from 56 bytes on; not used
};

// What the decoder needs from either header form.
struct TBmpLayout {
    std::uint32_t HeaderSize = 0;  // of the info header: 12, 40, 52, ...
    std::int64_t Width = 0;
    std::int64_t Height = 0;  // without its sign
    bool TopDown = false;
    std::uint32_t BitCount = 0;
    std::uint32_t Compression = BI_RGB;
    std::uint32_t ColorsUsed = 0;
    std::size_t PaletteEntrySize = 4;
    std::array<std::uint32_t, 3> Masks{};  // red, green, blue
};

TBmpFileHeader ReadFileHeader(TStream& stream)
{
    std::array<std::uint8_t, FileHeaderSize> bytes{};
    stream.ReadBuffer(bytes.data(), bytes.size());
    TByteReader in(bytes);
    TBmpFileHeader header;
    header.bfType = in.U16();
    header.bfSize = in.U32();
    header.bfReserved1 = in.U16();
    header.bfReserved2 = in.U16();
    header.bfOffBits = in.U32();
    return header;
}

TBmpCoreHeader ParseCoreHeader(TByteReader in)
{
    TBmpCoreHeader header;
    header.bcSize = in.U32();
    header.bcWidth = in.U16();
    header.bcHeight = in.U16();
    header.bcPlanes = in.U16();
    header.bcBitCount = in.U16();
    return header;
}

TBmpInfoHeader ParseInfoHeader(TByteReader in)
{
    TBmpInfoHeader header;
    header.biSize = in.U32();
    header.biWidth = in.S32();
    header.biHeight = in.S32();
    header.biPlanes = in.U16();
    header.biBitCount = in.U16();
    header.biCompression = in.U32();
    header.biSizeImage = in.U32();
    header.biXPelsPerMeter = in.S32();
    header.biYPelsPerMeter = in.S32();
    header.biClrUsed = in.U32();
    header.biClrImportant = in.U32();
    if (header.biSize >= RgbMasksInHeader) {
        header.bV4RedMask = in.U32();
        header.bV4GreenMask = in.U32();
        header.bV4BlueMask = in.U32();
    }
    if (header.biSize >= AlphaMaskInHeader) header.bV4AlphaMask = in.U32();
    return header;
}

bool IsValidBitCount(std::uint32_t bits)
{
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

bool UsesMasks(std::uint32_t compression) { return compression == BI_BITFIELDS || compression == BI_ALPHABITFIELDS; }

// Checks the fields that every form shares; raises EInvalidGraphic for a
// picture that cannot be decoded or that is larger than any picture the
// system handles.
void Validate(const TBmpLayout& layout)
{
    if (!IsValidBitCount(layout.BitCount)) throw EInvalidGraphic();
    switch (layout.Compression) {
    case BI_RGB:
        break;
    case BI_RLE8:
        if (layout.BitCount != 8 || layout.TopDown) throw EInvalidGraphic();
        break;
    case BI_RLE4:
        if (layout.BitCount != 4 || layout.TopDown) throw EInvalidGraphic();
        break;
    case BI_BITFIELDS:
    case BI_ALPHABITFIELDS:
        if (layout.BitCount != 16 && layout.BitCount != 32) throw EInvalidGraphic();
        break;
    default:
        throw EInvalidGraphic();
    }
    if (layout.Width < 0 || layout.Height < 0) throw EInvalidGraphic();
    if (layout.Width * layout.Height > MaxPicturePixels) throw EInvalidGraphic();
}

// The channels of uncompressed 16- and 32-bit pixels: 5-5-5 and 8-8-8.
std::array<std::uint32_t, 3> DefaultMasks(std::uint32_t bitCount)
{
    if (bitCount == 16) return {0x7C00, 0x03E0, 0x001F};
    if (bitCount == 32) return {0x00FF0000, 0x0000FF00, 0x000000FF};
    return {};
}

// Moves the stream forward by count bytes, which the caller has checked are there.
void Skip(TStream& stream, std::uint64_t count)
{
    std::array<std::uint8_t, 4096> scratch{};
    while (count > 0) {
        const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(count, scratch.size()));
        stream.ReadBuffer(scratch.data(), chunk);
        count -= chunk;
    }
}

// Reads the info header and the colour masks that follow a short one.
// Raises EReadError when the file ends inside either: no field is ever taken
// from bytes that the file did not supply.
TBmpLayout ReadInfoHeader(TStream& stream)
{
    std::array<std::uint8_t, KnownHeaderBytes> bytes{};
    stream.ReadBuffer(bytes.data(), 4);
    const std::uint32_t size = GetLE32(bytes.data());
    if (size < CoreHeaderSize || (size > CoreHeaderSize && size < InfoHeaderSize)) throw EInvalidGraphic();
    if (size - 4 > stream.Remaining()) throw EReadError();
    const std::size_t known = std::min<std::size_t>(size, KnownHeaderBytes);
    stream.ReadBuffer(bytes.data() + 4, known - 4);

    TBmpLayout layout;
    layout.HeaderSize = size;
    if (size == CoreHeaderSize) {
        const TBmpCoreHeader core = ParseCoreHeader(TByteReader(std::span(bytes.data(), known)));
        if (core.bcPlanes != 1) throw EInvalidGraphic();
        layout.Width = core.bcWidth;
        layout.Height = core.bcHeight;
        layout.BitCount = core.bcBitCount;
        layout.PaletteEntrySize = 3;
        Validate(layout);
        layout.Masks = DefaultMasks(layout.BitCount);
        return layout;
    }

    Skip(stream, size - known);

    const TBmpInfoHeader info = ParseInfoHeader(TByteReader(std::span(bytes.data(), known)));
    if (info.biPlanes != 1) throw EInvalidGraphic();
    // In the OS/2 2.x header compression 3 means Huffman coding, not masks.
    if (size == Os2InfoHeaderSize && UsesMasks(info.biCompression)) throw EInvalidGraphic();
    layout.Width = info.biWidth;
    // INT_MIN has no positive counterpart in 32 bits; it is refused rather
    // than read as 2^31 rows.
    if (info.biHeight == INT_MIN) throw EInvalidGraphic();
    layout.TopDown = info.biHeight < 0;
    layout.Height = layout.TopDown ? -static_cast<std::int64_t>(info.biHeight) : info.biHeight;
    layout.BitCount = info.biBitCount;
    layout.Compression = info.biCompression;
    layout.ColorsUsed = info.biClrUsed;
    Validate(layout);

    if (layout.Compression == BI_RGB) {
        layout.Masks = DefaultMasks(layout.BitCount);
    } else if (UsesMasks(layout.Compression)) {
        if (size >= RgbMasksInHeader) {
            layout.Masks = {info.bV4RedMask, info.bV4GreenMask, info.bV4BlueMask};
        } else {
            // A short header is followed by the masks: red, green, blue and,
            // for BI_ALPHABITFIELDS, alpha.
            std::array<std::uint8_t, 16> maskBytes{};
            const std::size_t count = layout.Compression == BI_ALPHABITFIELDS ? 16 : 12;
            stream.ReadBuffer(maskBytes.data(), count);
            TByteReader in(std::span(maskBytes.data(), count));
            layout.Masks = {in.U32(), in.U32(), in.U32()};
        }
    }
    if (layout.BitCount == 16) {
        for (auto& mask : layout.Masks) mask &= 0xFFFF;
    }
    return layout;
}

// Colour table entries blue, green, red; entries that the file does not
// supply stay black, so an index beyond the table gives black.
using TPalette = std::array<std::array<std::uint8_t, 3>, 256>;

// Reads the colour table and moves the stream to the first pixel row.
//
// The pixel row offset of the file header is honoured where it can be: some
// writers leave a gap before the rows, and some OS/2 files carry a shorter
// table than the depth allows and say so only through the offset. The table
// then holds at most the entries that fit before the offset. Only an offset
// inside the headers or past the end of the file lets the rows follow the
// table; an offset at the very end is a file whose rows are all missing.
TPalette ReadColorTable(TStream& stream, const TBmpLayout& layout, std::uint64_t rowOffset, std::uint64_t fileSize,
                        std::uint64_t consumed)
{
    TPalette palette{};
    std::uint64_t entries = layout.ColorsUsed;
    if (layout.BitCount <= 8) {
        const std::uint64_t full = std::uint64_t{1} << layout.BitCount;
        entries = entries == 0 ? full : std::min(entries, full);
    }
    const bool offsetUsable = rowOffset >= consumed && rowOffset <= fileSize;
    if (offsetUsable) entries = std::min<std::uint64_t>(entries, (rowOffset - consumed) / layout.PaletteEntrySize);

    const std::uint64_t tableBytes = entries * layout.PaletteEntrySize;
    if (tableBytes > static_cast<std::uint64_t>(stream.Remaining())) throw EReadError();
    if (layout.BitCount <= 8) {
        std::array<std::uint8_t, 256 * 4> bytes{};
        stream.ReadBuffer(bytes.data(), static_cast<std::size_t>(tableBytes));
        for (std::size_t i = 0; i < entries; ++i) {
            const std::uint8_t* entry = bytes.data() + i * layout.PaletteEntrySize;
            palette[i] = {entry[0], entry[1], entry[2]};
        }
    } else {
        Skip(stream, tableBytes);
    }
    if (offsetUsable) Skip(stream, rowOffset - consumed - tableBytes);
    return palette;
}

// The bits of a channel's mask, from its lowest to its highest set bit: a
// mask with gaps counts as that span. 0 for a zero mask.
int MaskSpan(std::uint32_t mask) { return mask == 0 ? 0 : 32 - std::countl_zero(mask) - std::countr_zero(mask); }

// One colour channel of a 16- or 32-bit pixel, widened to 8 bits by
// WidenChannel; a zero mask gives 0.
class TChannel {
public:
    explicit TChannel(std::uint32_t mask)
    {
        if (mask == 0) return;
        FShift = std::countr_zero(mask);
        FBits = MaskSpan(mask);
        FMax = static_cast<std::uint32_t>((std::uint64_t{1} << FBits) - 1);
        if (FMax <= 0xFFFF) {
            FTable.resize(FMax + std::size_t{1});
            for (std::uint32_t v = 0; v <= FMax; ++v) FTable[v] = WidenChannel(v, FBits);
        }
    }

    std::uint8_t operator()(std::uint32_t pixel) const
    {
        if (FMax == 0) return 0;
        const std::uint32_t v = (pixel >> FShift) & FMax;
        return FTable.empty() ? WidenChannel(v, FBits) : FTable[v];
    }

private:
    int FShift = 0;
    int FBits = 0;
    std::uint32_t FMax = 0;
    std::vector<std::uint8_t> FTable;
};

// The depth of each colour channel as TPixelRows::ChannelBits gives it. In
// 16- and 32-bit pixels, the span of its mask, at most 8: a deeper channel is
// narrowed to 8 bits; a zero mask, which gives 0 in every depth, counts as 8.
// Table entries and 24-bit pixels have 8 bits a channel.
std::array<std::uint8_t, 3> ChannelDepths(const TBmpLayout& layout)
{
    std::array<std::uint8_t, 3> depths{8, 8, 8};
    if (layout.BitCount != 16 && layout.BitCount != 32) return depths;
    for (std::size_t i = 0; i < depths.size(); ++i) {
        const int span = MaskSpan(layout.Masks[i]);
        if (span != 0) depths[i] = static_cast<std::uint8_t>(std::min(span, 8));
    }
    return depths;
}

// Converts the pixels of one stored row to blue, green, red.
class TRowConverter {
public:
    TRowConverter(const TBmpLayout& layout, const TPalette& palette)
        : FBitCount(layout.BitCount), FPalette(palette), FRed(layout.Masks[0]), FGreen(layout.Masks[1]),
          FBlue(layout.Masks[2])
    {
    }

    // Converts pixels 0, step, 2 × step... below count to target pixels 0,
    // 1, 2...; returns how many it wrote.
    std::int64_t Convert(const std::uint8_t* source, std::int64_t count, std::uint8_t* target, std::int64_t step) const
    {
        // Every pixel, the loading's case, with a step the compiler knows.
        if (step == 1) return ConvertEvery(source, count, target, std::integral_constant<std::int64_t, 1>{});
        return ConvertEvery(source, count, target, step);
    }

private:
    template <typename TStep>
    std::int64_t ConvertEvery(const std::uint8_t* source, std::int64_t count, std::uint8_t* target, TStep step) const
    {
        std::int64_t t = 0;
        switch (FBitCount) {
        case 1:
            for (std::int64_t x = 0; x < count; x += step, ++t) Put(target, t, FPalette[(source[x >> 3] >> (7 - (x & 7))) & 1]);
            break;
        case 4:
            for (std::int64_t x = 0; x < count; x += step, ++t) Put(target, t, FPalette[(source[x >> 1] >> ((x & 1) ? 0 : 4)) & 15]);
            break;
        case 8:
            for (std::int64_t x = 0; x < count; x += step, ++t) Put(target, t, FPalette[source[x]]);
            break;
        case 16:
            for (std::int64_t x = 0; x < count; x += step, ++t) PutMasked(target, t, source[2 * x] | (source[2 * x + 1] << 8));
            break;
        case 24:
            for (std::int64_t x = 0; x < count; x += step, ++t) std::memcpy(target + 3 * t, source + 3 * x, 3);
            break;
        case 32:
            for (std::int64_t x = 0; x < count; x += step, ++t) {
                const std::uint8_t* p = source + 4 * x;
                PutMasked(target, t, p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24));
            }
            break;
        default:
            break;
        }
        return t;
    }

    static void Put(std::uint8_t* target, std::int64_t x, const std::array<std::uint8_t, 3>& color)
    {
        std::memcpy(target + 3 * x, color.data(), 3);
    }

    void PutMasked(std::uint8_t* target, std::int64_t x, std::uint32_t pixel) const
    {
        std::uint8_t* p = target + 3 * x;
        p[0] = FBlue(pixel);
        p[1] = FGreen(pixel);
        p[2] = FRed(pixel);
    }

    std::uint32_t FBitCount;
    const TPalette& FPalette;
    TChannel FRed, FGreen, FBlue;
};

// How the decoders fill the result: every step-th column of every step-th
// row, counted from the top left pixel, so that a preview need not hold the
// whole picture. Step 1 keeps every pixel.
struct TSampling {
    std::int64_t Step = 1;

    std::int64_t Kept(std::int64_t count) const { return (count + Step - 1) / Step; }
    // Row `top` of the picture (0 at the top) in the result, or null when it
    // is left out.
    std::uint8_t* Row(TPixelRows& result, std::int64_t top) const
    {
        if (Step == 1) return result.Row(top);
        return top % Step == 0 ? result.Row(top / Step) : nullptr;
    }
};

// Uncompressed rows, never more bytes than the rows need or the file holds.
// A 24-bit file stored bottom row first has the picture's own layout and is
// read in one piece when every pixel is kept; other files row by row. Rows or
// pixels that the file lacks are black, and padding is 0.
void DecodeRows(TStream& stream, const TBmpLayout& layout, const TPalette& palette, const TSampling& sampling,
                TPixelRows& result)
{
    const std::int64_t width = layout.Width;
    const std::int64_t height = layout.Height;
    const std::int64_t sourceStride = BytesPerScanLine(width, layout.BitCount);
    const std::int64_t targetStride = result.Stride();
    const std::int64_t pixelBytes = std::int64_t{result.Width} * 3;
    // Row i of the file, which holds the top row first when it is top-down.
    const auto storedRow = [&](std::int64_t i) {
        return sampling.Row(result, layout.TopDown ? i : height - 1 - i);
    };
    // The first `filled` bytes of the row hold pixels; the rest become 0.
    const auto finishRow = [&](std::uint8_t* row, std::int64_t filled) {
        std::memset(row + filled, 0, static_cast<std::size_t>(targetStride - filled));
    };

    std::int64_t i = 0;
    std::int64_t complete = 0;
    if (layout.BitCount == 24 && !layout.TopDown && sampling.Step == 1) {
        const auto wanted = static_cast<std::size_t>(std::min(targetStride * height, stream.Remaining()));
        const auto got = static_cast<std::int64_t>(stream.Read(result.Pixels.data(), wanted));
        for (; i < height && (i + 1) * targetStride <= got; ++i) finishRow(storedRow(i), pixelBytes);
        complete = i;
        if (i < height && got - i * targetStride >= pixelBytes) ++complete;
        if (i < height) {
            finishRow(storedRow(i), std::min((got - i * targetStride) / 3 * 3, pixelBytes));
            ++i;
        }
    } else {
        const bool direct = layout.BitCount == 24 && sampling.Step == 1;
        TPixelBytes source;
        if (!direct) source = AllocatePixelBytes(std::min(sourceStride, stream.Remaining()));
        const TRowConverter converter(layout, palette);
        for (; i < height && stream.Remaining() > 0; ++i) {
            std::uint8_t* target = storedRow(i);
            const auto wanted = static_cast<std::size_t>(std::min(sourceStride, stream.Remaining()));
            if (direct) {
                const auto got = static_cast<std::int64_t>(stream.Read(target, wanted));
                finishRow(target, std::min(got / 3 * 3, pixelBytes));
                if (got >= pixelBytes) ++complete;
                continue;
            }
            const auto got = static_cast<std::int64_t>(stream.Read(source.data(), wanted));
            const std::int64_t count = std::min(got * 8 / layout.BitCount, width);
            if (count == width) ++complete;
            if (target == nullptr) continue;
            finishRow(target, 3 * converter.Convert(source.data(), count, target, sampling.Step));
        }
    }
    for (; i < height; ++i) {
        if (std::uint8_t* row = storedRow(i)) std::memset(row, 0, static_cast<std::size_t>(targetStride));
    }
    result.MissingRows = static_cast<std::int32_t>(height - complete);
}

// The codes of a run-length picture, read from the stream a block at a time
// as the decoder takes them, so that a long file costs no more than the codes
// actually decoded. While keeping, the blocks read stay in memory so that
// Rewind can hand the same codes out again from the first; otherwise a block
// is dropped once it is used.
class TCodeReader {
public:
    explicit TCodeReader(TStream& stream) : FStream(stream), FStreamLeft(std::max<std::int64_t>(stream.Remaining(), 0)) {}

    std::int64_t Remaining() const { return static_cast<std::int64_t>(FBytes.size() - FPosition) + FStreamLeft; }
    // Bytes handed out since the start or the last Rewind.
    std::int64_t Taken() const { return FTaken; }

    // The caller checks Remaining first; a file that shrinks meanwhile gives
    // EReadError.
    std::uint8_t U8()
    {
        if (FPosition == FBytes.size()) Refill();
        ++FTaken;
        return FBytes[FPosition++];
    }

    void Skip(std::int64_t count)
    {
        while (count > 0) {
            if (FPosition == FBytes.size()) Refill();
            const auto step = std::min<std::size_t>(static_cast<std::size_t>(count), FBytes.size() - FPosition);
            FPosition += step;
            FTaken += static_cast<std::int64_t>(step);
            count -= static_cast<std::int64_t>(step);
        }
    }

    void Keep() { FKeeping = true; }
    void Rewind()
    {
        FKeeping = false;
        FPosition = 0;
        FTaken = 0;
    }

private:
    static constexpr std::int64_t BlockSize = 64 << 10;

    void Refill()
    {
        if (!FKeeping) {
            // What was kept is used up: let it go rather than hold it to the end.
            if (FBytes.capacity() > static_cast<std::size_t>(BlockSize)) FBytes = {};
            FBytes.clear();
            FPosition = 0;
        }
        const auto wanted = static_cast<std::size_t>(std::min(BlockSize, FStreamLeft));
        const std::size_t start = FBytes.size();
        FBytes.resize(start + wanted);
        const std::size_t got = FStream.Read(FBytes.data() + start, wanted);
        FBytes.resize(start + got);
        FStreamLeft = got < wanted ? 0 : FStreamLeft - static_cast<std::int64_t>(got);
        if (got == 0) throw EReadError();
    }

    TStream& FStream;
    std::int64_t FStreamLeft;
    std::vector<std::uint8_t> FBytes;
    std::size_t FPosition = 0;
    std::int64_t FTaken = 0;
    bool FKeeping = false;
};

// RLE8 and RLE4: pairs of a count and a value, or of 0 and an escape code
// (0 end of line, 1 end of bitmap, 2 a move right and up, 3 and more an
// absolute run of that many pixels padded to a 16-bit boundary). Rows run
// bottom row first. Pixels beyond the right edge are dropped; a move or an
// end of line past the last row, or the end of the data, ends the decoding.
// Whatever the data does not cover stays black.
//
// Without a picture the decoder only walks the codes, painting nothing: that
// tells how many bytes of codes the picture is made from before the picture
// is allocated.
class TRleDecoder {
public:
    TRleDecoder(const TBmpLayout& layout, const TPalette& palette, const TSampling& sampling, TPixelRows* picture)
        : FRle4(layout.Compression == BI_RLE4), FWidth(layout.Width), FHeight(layout.Height), FPalette(palette),
          FSampling(sampling), FPicture(picture)
    {
    }

    // Takes codes until the picture ends, the codes end, or `enough` bytes
    // have been taken.
    void Run(TCodeReader& in, std::int64_t enough = INT64_MAX)
    {
        MoveToRow(0);
        while (FY < FHeight && in.Remaining() >= 2 && in.Taken() < enough) {
            const std::uint8_t count = in.U8();
            const std::uint8_t code = in.U8();
            if (count > 0) {
                const std::int64_t shown = std::clamp<std::int64_t>(FWidth - FX, 0, count);
                if (FRow == nullptr) {
                    FX += shown;
                } else {
                    for (std::int64_t i = 0; i < shown; ++i) {
                        Put(FRle4 ? static_cast<std::uint8_t>((i & 1) ? code & 15 : code >> 4) : code);
                    }
                }
            } else if (code == 0) {
                FX = 0;
                MoveToRow(FY + 1);
            } else if (code == 1) {
                break;
            } else if (code == 2) {
                if (in.Remaining() < 2) break;
                FX += in.U8();
                MoveToRow(FY + in.U8());
            } else if (!AbsoluteRun(in, code)) {
                break;
            }
        }
    }

private:
    // Rows are looked up when the runs move to one, not for every pixel.
    void MoveToRow(std::int64_t y)
    {
        FY = y;
        FRow = FPicture != nullptr && FY < FHeight ? FSampling.Row(*FPicture, FHeight - 1 - FY) : nullptr;
    }

    void Put(std::uint8_t index)
    {
        if (FX < FWidth) {
            if (FSampling.Step == 1) {
                std::memcpy(FRow + 3 * FX, FPalette[index].data(), 3);
            } else if (FX % FSampling.Step == 0) {
                std::memcpy(FRow + 3 * (FX / FSampling.Step), FPalette[index].data(), 3);
            }
        }
        ++FX;
    }

    // `code` indexes follow, (code + 1) / 2 bytes of them for RLE4. False when
    // the data ends inside the run.
    bool AbsoluteRun(TCodeReader& in, std::uint8_t code)
    {
        const std::int64_t bytes = FRle4 ? (code + 1) / 2 : code;
        const std::int64_t available = std::min(bytes, in.Remaining());
        const std::int64_t pixels = FRle4 ? std::min<std::int64_t>(code, 2 * available) : available;
        if (FRow == nullptr) {
            in.Skip(available);
            FX += pixels;
        } else if (FRle4) {
            for (std::int64_t i = 0; i < available; ++i) {
                const std::uint8_t pair = in.U8();
                Put(pair >> 4);
                if (2 * i + 1 < pixels) Put(pair & 15);
            }
        } else {
            for (std::int64_t i = 0; i < available; ++i) Put(in.U8());
        }
        if (available < bytes) return false;
        if ((bytes & 1) != 0 && in.Remaining() > 0) in.U8();
        return true;
    }

    bool FRle4;
    std::int64_t FWidth;
    std::int64_t FHeight;
    const TPalette& FPalette;
    const TSampling& FSampling;
    TPixelRows* FPicture;
    std::int64_t FX = 0;
    std::int64_t FY = 0;  // counted from the bottom row, as the runs come
    std::uint8_t* FRow = nullptr;
};

// What a BMP file's pixel data must supply for its picture (the allowance
// rule in platform/PixelBuffer.h): one byte for every 32 bytes of 24-bit rows
// beyond the allowance, of its stored rows, or for RLE of the codes up to
// where the decoding stops. A complete uncompressed file needs at most 24 (1
// bit per pixel); an RLE file needs more only where long runs of one colour
// fill most of a picture of over 22 million pixels.
std::int64_t BytesNeededFor(std::int64_t pictureBytes)
{
    constexpr std::int64_t PictureBytesPerSuppliedByte = 32;
    return PixelDataNeededFor(pictureBytes, PictureBytesPerSuppliedByte);
}

// The headers and the colour table, the stream left at the first pixel row.
struct TBmpStart {
    TBmpLayout Layout;
    TPalette Palette{};
};

TBmpStart ReadHeaders(TStream& stream)
{
    const auto fileSize = static_cast<std::uint64_t>(stream.Remaining());
    const TBmpFileHeader fileHeader = ReadFileHeader(stream);
    if (fileHeader.bfType != ('B' | ('M' << 8))) throw EInvalidGraphic();
    const std::uint64_t remainingBefore = static_cast<std::uint64_t>(stream.Remaining());
    TBmpStart start;
    start.Layout = ReadInfoHeader(stream);
    const std::uint64_t consumed = FileHeaderSize + remainingBefore - static_cast<std::uint64_t>(stream.Remaining());
    start.Palette = ReadColorTable(stream, start.Layout, fileHeader.bfOffBits, fileSize, consumed);
    return start;
}

bool IsRle(const TBmpLayout& layout) { return layout.Compression == BI_RLE8 || layout.Compression == BI_RLE4; }

TPixelRows NewPicture(std::int64_t width, std::int64_t height)
{
    TPixelRows result;
    result.Width = static_cast<std::int32_t>(width);
    result.Height = static_cast<std::int32_t>(height);
    result.Pixels = AllocatePixelBytes(result.Stride() * height);
    return result;
}

// Decodes the pixels after the headers into a picture of the sampled size.
// The bounds on what the file may claim hold for the picture's full size,
// sampled or not, so that a preview refuses what loading refuses.
TPixelRows DecodePixels(TStream& stream, const TBmpStart& start, const TSampling& sampling)
{
    const TBmpLayout& layout = start.Layout;
    const std::int64_t pictureBytes = BytesPerScanLine(layout.Width, 24) * layout.Height;
    const std::int64_t keptWidth = sampling.Kept(layout.Width);
    const std::int64_t keptHeight = sampling.Kept(layout.Height);
    if (!IsRle(layout)) {
        const std::int64_t stored = std::min(BytesPerScanLine(layout.Width, layout.BitCount) * layout.Height,
                                             stream.Remaining());
        if (stored < BytesNeededFor(pictureBytes)) throw EInvalidGraphic();
        TPixelRows result = NewPicture(keptWidth, keptHeight);
        DecodeRows(stream, layout, start.Palette, sampling, result);
        result.ChannelBits = ChannelDepths(layout);
        return result;
    }

    TCodeReader codes(stream);
    const std::int64_t needed = BytesNeededFor(pictureBytes);
    const bool sampled = sampling.Step > 1;
    // The whole picture is allocated only once the codes have shown that they
    // justify it: they are read and kept until they are enough or end. A
    // sampled picture is small and is checked when the codes have been read.
    if (needed > 0 && !sampled) {
        codes.Keep();
        TRleDecoder(layout, start.Palette, sampling, nullptr).Run(codes, needed);
        if (codes.Taken() < needed) throw EInvalidGraphic();
        codes.Rewind();
    }
    TPixelRows result = NewPicture(keptWidth, keptHeight);
    // Whatever the runs do not paint is black.
    std::memset(result.Pixels.data(), 0, result.Pixels.size());
    TRleDecoder(layout, start.Palette, sampling, &result).Run(codes);
    if (sampled && codes.Taken() < needed) throw EInvalidGraphic();
    return result;
}

}  // namespace

TPixelRows DecodeBmp(TStream& stream)
{
    if (stream.Remaining() == 0) return {};
    const TBmpStart start = ReadHeaders(stream);
    if (start.Layout.Width == 0 || start.Layout.Height == 0) return {};
    return DecodePixels(stream, start, TSampling{});
}

TPicturePreview DecodeBmpPreview(TStream& stream, std::int32_t maxSide)
{
    TPicturePreview preview;
    if (stream.Remaining() == 0) return preview;
    const TBmpStart start = ReadHeaders(stream);
    const TBmpLayout& layout = start.Layout;
    preview.Width = static_cast<std::int32_t>(layout.Width);
    preview.Height = static_cast<std::int32_t>(layout.Height);
    if (layout.Width == 0 || layout.Height == 0) return preview;
    const std::int64_t longer = std::max(layout.Width, layout.Height);
    const TSampling sampling{.Step = std::max<std::int64_t>(1, (longer + maxSide - 1) / std::max(maxSide, 1))};
    preview.Sample = DecodePixels(stream, start, sampling);
    return preview;
}

std::optional<TBmpDescription> DescribeBmp(TStream& stream)
{
    if (stream.Remaining() < static_cast<std::int64_t>(FileHeaderSize)) return std::nullopt;
    const TBmpFileHeader fileHeader = ReadFileHeader(stream);
    if (fileHeader.bfType != ('B' | ('M' << 8))) return std::nullopt;
    const TBmpLayout layout = ReadInfoHeader(stream);
    TBmpDescription description;
    description.Width = layout.Width;
    description.Height = layout.Height;
    description.BitsPerPixel = layout.BitCount;
    description.TopDown = layout.TopDown;
    switch (layout.Compression) {
    case BI_RLE8: description.Compression = "RLE8"; break;
    case BI_RLE4: description.Compression = "RLE4"; break;
    case BI_BITFIELDS: description.Compression = "bit fields"; break;
    case BI_ALPHABITFIELDS: description.Compression = "bit fields with alpha"; break;
    default: description.Compression = "none"; break;
    }
    switch (layout.HeaderSize) {
    case CoreHeaderSize: description.HeaderKind = "OS/2 1.x (12 bytes)"; break;
    case InfoHeaderSize: description.HeaderKind = "BITMAPINFOHEADER (40 bytes)"; break;
    case Os2InfoHeaderSize: description.HeaderKind = "OS/2 2.x (64 bytes)"; break;
    case V4HeaderSize: description.HeaderKind = "BITMAPV4HEADER (108 bytes)"; break;
    case V5HeaderSize: description.HeaderKind = "BITMAPV5HEADER (124 bytes)"; break;
    default: description.HeaderKind = std::to_string(layout.HeaderSize) + "-byte info header"; break;
    }
    return description;
}

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------

bool BmpCanHold(std::int64_t width, std::int64_t height)
{
    return BytesPerScanLine(width, 24) * height <= 0xFFFFFFFFLL - static_cast<std::int64_t>(BmpHeadersSize);
}

void CheckBmpSavable(const TPixelRows& picture)
{
    if (!BmpCanHold(picture.Width, picture.Height)) {
        throw EInvalidGraphicOperation("Bitmap image is too large to save as a BMP file");
    }
}

std::array<std::uint8_t, BmpHeadersSize> EncodeBmpHeaders(std::int32_t width, std::int32_t height,
                                                          std::uint32_t imageSize)
{
    std::array<std::uint8_t, BmpHeadersSize> h{};
    h[0] = 'B';                                                  // file type "BM"
    h[1] = 'M';
    PutLE32(&h[2], static_cast<std::uint32_t>(BmpHeadersSize) + imageSize);  // file size
    PutLE16(&h[6], 0);                                           // reserved
    PutLE16(&h[8], 0);                                           // reserved
    PutLE32(&h[10], BmpHeadersSize);                             // offset of the pixel rows
    PutLE32(&h[14], InfoHeaderSize);                             // info header size
    PutLE32(&h[18], static_cast<std::uint32_t>(width));          // width
    PutLE32(&h[22], static_cast<std::uint32_t>(height));         // height, positive: bottom row first
    PutLE16(&h[26], 1);                                          // planes
    PutLE16(&h[28], 24);                                         // bits per pixel
    PutLE32(&h[30], BI_RGB);                                     // compression: none
    PutLE32(&h[34], imageSize);                                  // image size
    PutLE32(&h[38], 0);                                          // horizontal resolution
    PutLE32(&h[42], 0);                                          // vertical resolution
    PutLE32(&h[46], 0);                                          // colours used
    PutLE32(&h[50], 0);                                          // important colours
    return h;
}

void EncodeBmp(const TPixelRows& picture, TStream& stream)
{
    if (picture.Width == 0 || picture.Height == 0) return;
    CheckBmpSavable(picture);
    const std::int64_t imageSize = picture.Stride() * picture.Height;
    const auto headers = EncodeBmpHeaders(picture.Width, picture.Height, static_cast<std::uint32_t>(imageSize));
    stream.WriteBuffer(headers.data(), headers.size());
    stream.WriteBuffer(picture.Pixels.data(), picture.Pixels.size());
}
