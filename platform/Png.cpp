#include "platform/Png.h"

#include <libdeflate.h>
#include <spng.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "platform/Classes.h"
#include "platform/SysUtils.h"

namespace {

// ---------------------------------------------------------------------------
// The chunk layout, read before libspng sees the file
// ---------------------------------------------------------------------------

std::uint32_t GetBE32(const std::uint8_t* p)
{
    return (static_cast<std::uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

void PutBE32(std::uint8_t* p, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

[[noreturn]] void RaiseNotValid(const std::string& reason)
{
    throw EInvalidGraphic("PNG image is not valid: " + reason);
}

constexpr std::size_t ChunkHeadSize = 8;  // length and type
constexpr std::int64_t ChunkCrcSize = 4;
constexpr std::uint32_t MaxChunkLength = 0x7FFFFFFF;
constexpr std::uint32_t IhdrSize = 13;

// The IHDR chunk's data, 13 bytes, fields big-endian.
struct TPngHeader {
    std::uint32_t Width = 0;       // 0: 1 to 2^31 - 1
    std::uint32_t Height = 0;      // 4: 1 to 2^31 - 1
    std::uint8_t BitDepth = 0;     // 8: bits per sample, or per index for a palette
    std::uint8_t ColorType = 0;    // 9: 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGB and alpha
    std::uint8_t Compression = 0;  // 10: 0, deflate
    std::uint8_t Filter = 0;       // 11: 0, the five filter types
    std::uint8_t Interlace = 0;    // 12: 0 none, 1 Adam7
};

TPngHeader ParseHeader(const std::array<std::uint8_t, IhdrSize>& bytes)
{
    TPngHeader header;
    header.Width = GetBE32(&bytes[0]);
    header.Height = GetBE32(&bytes[4]);
    header.BitDepth = bytes[8];
    header.ColorType = bytes[9];
    header.Compression = bytes[10];
    header.Filter = bytes[11];
    header.Interlace = bytes[12];
    return header;
}

std::array<std::uint8_t, IhdrSize> EncodeHeader(const TPngHeader& header)
{
    std::array<std::uint8_t, IhdrSize> bytes{};
    PutBE32(&bytes[0], header.Width);   // width
    PutBE32(&bytes[4], header.Height);  // height
    bytes[8] = header.BitDepth;         // bit depth
    bytes[9] = header.ColorType;        // colour type
    bytes[10] = header.Compression;     // compression method
    bytes[11] = header.Filter;          // filter method
    bytes[12] = header.Interlace;       // interlace method
    return bytes;
}

// Samples per pixel of a colour type whose bit depth is allowed for it; 0
// for a combination that PNG does not define.
int ChannelsOf(const TPngHeader& header)
{
    const int depth = header.BitDepth;
    const bool lowDepth = depth == 1 || depth == 2 || depth == 4;
    switch (header.ColorType) {
    case 0: return lowDepth || depth == 8 || depth == 16 ? 1 : 0;
    case 2: return depth == 8 || depth == 16 ? 3 : 0;
    case 3: return lowDepth || depth == 8 ? 1 : 0;
    case 4: return depth == 8 || depth == 16 ? 2 : 0;
    case 6: return depth == 8 || depth == 16 ? 4 : 0;
    default: return 0;
    }
}

// The seven passes of Adam7: where each starts and how far apart its pixels
// and rows lie. A file without interlacing is one pass over every pixel.
struct TPass {
    int X0, Y0, Dx, Dy;
};
constexpr std::array<TPass, 7> Adam7{{{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4},
                                      {1, 0, 2, 2}, {0, 1, 1, 2}}};
constexpr TPass WholeImage{0, 0, 1, 1};

// The pixels or rows of a pass along a side of that size.
std::int64_t PassSpan(std::int64_t size, int start, int step)
{
    return size > start ? (size - start + step - 1) / step : 0;
}

// The bytes that the deflate data inflates to: every row of every pass with
// its filter type byte.
std::int64_t InflatedSize(const TPngHeader& header)
{
    const std::int64_t bitsPerPixel = std::int64_t{ChannelsOf(header)} * header.BitDepth;
    const auto passBytes = [&](const TPass& pass) {
        const std::int64_t width = PassSpan(header.Width, pass.X0, pass.Dx);
        const std::int64_t height = PassSpan(header.Height, pass.Y0, pass.Dy);
        return width == 0 ? 0 : height * (1 + (width * bitsPerPixel + 7) / 8);
    };
    if (header.Interlace == 0) return passBytes(WholeImage);
    std::int64_t total = 0;
    for (const TPass& pass : Adam7) total += passBytes(pass);
    return total;
}

// What the chunks of a file say before any of its image data is inflated.
struct TPngLayout {
    TPngHeader Header;
    bool Transparency = false;  // a tRNS chunk before the first IDAT
    std::int64_t IdatBytes = 0;
};

bool IsType(const std::uint8_t* head, const char (&type)[5]) { return std::memcmp(head + 4, type, 4) == 0; }

// Walks the chunks from the signature to IEND without reading their data
// (but IHDR's), and checks what allocation depends on: the size against the
// picture cap, and the deflate data against the rows it must fill. CRCs and
// the data itself are libspng's to check.
TPngLayout ScanChunks(TStream& stream)
{
    std::array<std::uint8_t, PngSignature.size()> signature{};
    if (stream.Read(signature.data(), signature.size()) != signature.size() || signature != PngSignature) {
        RaiseNotValid("it does not start with the PNG signature");
    }
    TPngLayout layout;
    bool first = true;
    bool sawIdat = false;
    for (;;) {
        std::array<std::uint8_t, ChunkHeadSize> head{};
        if (stream.Read(head.data(), head.size()) != head.size()) RaiseNotValid("the file ends before its IEND chunk");
        const std::uint32_t length = GetBE32(head.data());
        if (length > MaxChunkLength) RaiseNotValid("a chunk claims an invalid length");
        if (std::int64_t{length} + ChunkCrcSize > stream.Remaining()) {
            RaiseNotValid("the file ends inside a chunk");
        }
        if (first != IsType(head.data(), "IHDR")) {
            RaiseNotValid(first ? "it does not start with an IHDR chunk" : "it has a second IHDR chunk");
        }
        if (first) {
            if (length != IhdrSize) RaiseNotValid("its IHDR chunk has the wrong length");
            std::array<std::uint8_t, IhdrSize> bytes{};
            stream.ReadBuffer(bytes.data(), bytes.size());
            layout.Header = ParseHeader(bytes);
            stream.Seek(stream.Position() + ChunkCrcSize);
            first = false;
            continue;
        }
        if (IsType(head.data(), "IEND")) break;
        if (IsType(head.data(), "IDAT")) {
            sawIdat = true;
            layout.IdatBytes += length;
        } else if (IsType(head.data(), "tRNS") && !sawIdat) {
            layout.Transparency = true;
        }
        stream.Seek(stream.Position() + std::int64_t{length} + ChunkCrcSize);
    }

    const TPngHeader& header = layout.Header;
    if (header.Width == 0 || header.Height == 0 || header.Width > MaxChunkLength || header.Height > MaxChunkLength) {
        RaiseNotValid("its size of " + SizeText(header.Width, header.Height) + " is invalid");
    }
    if (ChannelsOf(header) == 0) RaiseNotValid("its bit depth does not fit its colour type");
    if (header.Compression != 0 || header.Filter != 0 || header.Interlace > 1) {
        RaiseNotValid("its IHDR chunk names an unknown method");
    }
    if (std::int64_t{header.Width} * header.Height > MaxPicturePixels) {
        throw EInvalidGraphic("PNG image is too large: " + SizeText(header.Width, header.Height));
    }
    if (!sawIdat) RaiseNotValid("it holds no image data (IDAT chunk)");
    // Two bounds on what the image data may claim: deflate's own, on the
    // rows as stored; and the pictures' allowance rule on the 24-bit rows they
    // load into, which a file of few bits a pixel would otherwise multiply by
    // up to 24 (platform/PixelBuffer.h).
    const std::int64_t pictureBytes = BytesPerScanLine(header.Width, 24) * header.Height;
    if (InflatedSize(header) > layout.IdatBytes * MaxInflateRatio ||
        layout.IdatBytes < PixelDataNeededFor(pictureBytes, PngPicturePerDataByte)) {
        RaiseNotValid("its " + CountText(layout.IdatBytes, "byte", "bytes") + " of image data cannot hold " +
                      SizeText(header.Width, header.Height));
    }
    return layout;
}

// Reads the layout and goes back to where the file starts.
TPngLayout ReadLayout(TStream& stream)
{
    const std::int64_t start = stream.Position();
    TPngLayout layout = ScanChunks(stream);
    stream.Seek(start);
    return layout;
}

// ---------------------------------------------------------------------------
// libspng
// ---------------------------------------------------------------------------

struct TSpngFree {
    void operator()(spng_ctx* context) const noexcept { spng_ctx_free(context); }
};
using TSpngContext = std::unique_ptr<spng_ctx, TSpngFree>;

TSpngContext NewContext()
{
    TSpngContext context(spng_ctx_new(0));
    if (!context) throw EOutOfResources();
    return context;
}

// What went wrong in libspng, as one of our errors.
[[noreturn]] void RaiseSpngError(int code)
{
    switch (code) {
    case SPNG_EMEM: throw EOutOfResources();
    case SPNG_ECHUNK_CRC: RaiseNotValid("a chunk's CRC does not match its data");
    case SPNG_EFILTER: RaiseNotValid("a row has an unknown filter type");
    case SPNG_EZLIB:
    case SPNG_EIDAT_STREAM: RaiseNotValid("its compressed image data is damaged");
    case SPNG_IO_EOF:
    case SPNG_EOF:
    case SPNG_EIDAT_TOO_SHORT: RaiseNotValid("its image data ends before the picture does");
    default: RaiseNotValid(spng_strerror(code));
    }
}

// Our stream as libspng's source. An error of the stream
// cannot cross libspng's C code: it is kept, libspng is told of an I/O
// error, and Check raises the kept error once libspng has returned.
class TSpngStream {
public:
    explicit TSpngStream(TStream& stream) : FStream(stream) {}

    static int Read(spng_ctx*, void* user, void* bytes, std::size_t length)
    {
        auto& self = *static_cast<TSpngStream*>(user);
        try {
            return self.FStream.Read(bytes, length) == length ? 0 : SPNG_IO_EOF;
        } catch (...) {
            self.FError = std::current_exception();
            return SPNG_IO_ERROR;
        }
    }

    // Raises the stream's error, or libspng's, for a result that is neither
    // 0 nor `success`.
    void Check(int result, int success = SPNG_OK) const
    {
        if (FError) std::rethrow_exception(FError);
        if (result != SPNG_OK && result != success) RaiseSpngError(result);
    }

private:
    TStream& FStream;
    std::exception_ptr FError;
};

// Ancillary chunks that libspng keeps (texts, colour profiles) may take this
// much, one and all together: a file cannot make it hold gigabytes of them.
constexpr std::size_t MaxAncillaryChunk = std::size_t{64} << 20;
constexpr std::size_t MaxAncillaryChunks = std::size_t{128} << 20;

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

// 16-bit sample to the nearest 8-bit level.
constexpr std::uint8_t Narrow16(std::uint32_t v) { return static_cast<std::uint8_t>((v + 128) / 257); }

// Decodes the image data into a picture of every step-th pixel of every
// step-th row, with an alpha plane when keepAlpha is set. libspng gives each
// row of a pass as RGBA, 8 or 16 bits a sample in the host's order; the
// pass's pixels go to their places in the picture.
TPixelRows DecodeImage(TStream& stream, const TPngLayout& layout, std::int64_t step, bool keepAlpha)
{
    const TPngHeader& header = layout.Header;
    const bool wide = header.BitDepth == 16;
    const int format = wide ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8;

    TSpngContext context = NewContext();
    TSpngStream io(stream);
    io.Check(spng_set_png_stream(context.get(), TSpngStream::Read, &io));
    io.Check(spng_set_chunk_limits(context.get(), MaxAncillaryChunk, MaxAncillaryChunks));
    io.Check(spng_decode_image(context.get(), nullptr, 0, format, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE));

    TPixelRows picture;
    picture.Width = static_cast<std::int32_t>(PassSpan(header.Width, 0, static_cast<int>(step)));
    picture.Height = static_cast<std::int32_t>(PassSpan(header.Height, 0, static_cast<int>(step)));
    picture.Pixels = AllocatePixelBytes(picture.Stride() * picture.Height);
    if (keepAlpha) picture.Alpha = AllocatePixelBytes(std::int64_t{picture.Width} * picture.Height);
    // libspng widens greys of 1, 2 and 4 bits to v × 255 / (2^bits − 1),
    // which is WidenChannel's value: packing judges them in their own depth.
    // 16-bit samples are narrowed to 8 bits here, and judged in those.
    if (header.ColorType == 0 && header.BitDepth < 8) picture.ChannelBits.fill(header.BitDepth);
    // Padding is 0, as the BMP reader leaves it.
    const auto rowBytes = static_cast<std::size_t>(picture.Width) * 3;
    for (std::int32_t y = 0; y < picture.Height; ++y) {
        std::memset(picture.Row(y) + rowBytes, 0, static_cast<std::size_t>(picture.Stride()) - rowBytes);
    }

    const std::size_t sampleBytes = wide ? 2 : 1;
    TPixelBytes scanline = AllocatePixelBytes(std::int64_t{header.Width} * 4 * static_cast<std::int64_t>(sampleBytes));
    for (;;) {
        spng_row_info info{};
        const int state = spng_get_row_info(context.get(), &info);
        if (state == SPNG_EOI) break;
        io.Check(state);
        const int result = spng_decode_scanline(context.get(), scanline.data(), scanline.size());
        io.Check(result, SPNG_EOI);

        const TPass pass = header.Interlace == 0 ? WholeImage : Adam7[static_cast<std::size_t>(info.pass)];
        if (info.row_num % step == 0) {
            const std::int64_t y = info.row_num / step;
            std::uint8_t* row = picture.Row(y);
            std::uint8_t* alpha = keepAlpha ? picture.AlphaRow(y) : nullptr;
            const std::int64_t count = PassSpan(header.Width, pass.X0, pass.Dx);
            for (std::int64_t k = 0, x = pass.X0; k < count; ++k, x += pass.Dx) {
                if (x % step != 0) continue;
                const std::int64_t at = x / step;
                std::array<std::uint8_t, 4> rgba;
                if (wide) {
                    std::array<std::uint16_t, 4> samples;
                    std::memcpy(samples.data(), scanline.data() + 8 * k, 8);
                    for (std::size_t c = 0; c < 4; ++c) rgba[c] = Narrow16(samples[c]);
                } else {
                    std::memcpy(rgba.data(), scanline.data() + 4 * k, 4);
                }
                row[3 * at] = rgba[2];
                row[3 * at + 1] = rgba[1];
                row[3 * at + 2] = rgba[0];
                if (alpha != nullptr) alpha[at] = rgba[3];
            }
        }
        if (result == SPNG_EOI) break;
    }
    // The chunks after the image data, up to IEND: their CRCs are checked too.
    io.Check(spng_decode_chunks(context.get()));
    return picture;
}

}  // namespace

bool StartsWithPngSignature(std::span<const std::uint8_t> bytes)
{
    return bytes.size() >= PngSignature.size() && std::equal(PngSignature.begin(), PngSignature.end(), bytes.begin());
}

TPixelRows DecodePng(TStream& stream)
{
    const TPngLayout layout = ReadLayout(stream);
    const bool alpha = (layout.Header.ColorType & 4) != 0 || layout.Transparency;
    return DecodeImage(stream, layout, 1, alpha);
}

TPicturePreview DecodePngPreview(TStream& stream, std::int32_t maxSide)
{
    const TPngLayout layout = ReadLayout(stream);
    TPicturePreview preview;
    preview.Width = static_cast<std::int32_t>(layout.Header.Width);
    preview.Height = static_cast<std::int32_t>(layout.Header.Height);
    const std::int64_t longer = std::max(preview.Width, preview.Height);
    const std::int64_t step = std::max<std::int64_t>(1, (longer + maxSide - 1) / std::max(maxSide, 1));
    preview.Sample = DecodeImage(stream, layout, step, false);
    return preview;
}

std::optional<TPngDescription> DescribePng(TStream& stream)
{
    std::array<std::uint8_t, PngSignature.size()> signature{};
    const std::int64_t start = stream.Position();
    const std::size_t got = stream.Read(signature.data(), signature.size());
    stream.Seek(start);
    if (!StartsWithPngSignature(std::span(signature.data(), got))) return std::nullopt;
    const TPngLayout layout = ReadLayout(stream);
    const TPngHeader& header = layout.Header;
    TPngDescription description;
    description.Width = header.Width;
    description.Height = header.Height;
    description.BitDepth = header.BitDepth;
    switch (header.ColorType) {
    case 0: description.ColorType = "greyscale"; break;
    case 2: description.ColorType = "RGB"; break;
    case 3: description.ColorType = "palette"; break;
    case 4: description.ColorType = "greyscale with alpha"; break;
    default: description.ColorType = "RGB with alpha"; break;
    }
    description.Transparency = layout.Transparency;
    description.Interlaced = header.Interlace != 0;
    return description;
}

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------

namespace {

// The compressed image data goes out in IDAT chunks of at most this many
// bytes: a chunk may not hold 2^31 bytes, which the data of the largest
// picture can pass, and a reader that holds a chunk whole needs no more.
constexpr std::size_t IdatChunkBytes = std::size_t{1} << 20;

// One chunk: its length, type, data, and the CRC of type and data.
void WriteChunk(TStream& stream, const char (&type)[5], std::span<const std::uint8_t> data)
{
    std::array<std::uint8_t, ChunkHeadSize> head{};
    PutBE32(&head[0], static_cast<std::uint32_t>(data.size()));
    std::memcpy(&head[4], type, 4);
    std::uint32_t crc = libdeflate_crc32(0, &head[4], 4);
    // libdeflate, like zlib, starts afresh for a null buffer, which an empty
    // span may give.
    if (!data.empty()) crc = libdeflate_crc32(crc, data.data(), data.size());
    std::array<std::uint8_t, ChunkCrcSize> tail{};
    PutBE32(tail.data(), crc);
    stream.WriteBuffer(head.data(), head.size());
    stream.WriteBuffer(data.data(), data.size());
    stream.WriteBuffer(tail.data(), tail.size());
}

// The rows as the image data holds them before compression: each row after
// its filter type byte, its pixels in red, green, blue (and alpha) order.
// Every row has filter type 0, None: after libdeflate's fastest matching,
// Sub, Up and Paeth all made textures' files larger, not smaller, a texture's
// widened 5-bit levels repeating as bytes more often than their differences
// do (bench/png.sh); and no filter costs no time.
TPixelBytes Scanlines(const TPixelRows& picture, bool alpha)
{
    const std::size_t channels = alpha ? 4 : 3;
    const std::size_t rowBytes = 1 + static_cast<std::size_t>(picture.Width) * channels;
    TPixelBytes scanlines = AllocatePixelBytes(static_cast<std::int64_t>(rowBytes) * picture.Height);
    for (std::int32_t y = 0; y < picture.Height; ++y) {
        const std::uint8_t* source = picture.Row(y);
        const std::uint8_t* opacity = alpha ? picture.AlphaRow(y) : nullptr;
        std::uint8_t* target = scanlines.data() + rowBytes * static_cast<std::size_t>(y);
        *target++ = 0;
        for (std::int32_t x = 0; x < picture.Width; ++x, source += 3, target += channels) {
            target[0] = source[2];
            target[1] = source[1];
            target[2] = source[0];
            if (opacity != nullptr) target[3] = opacity[x];
        }
    }
    return scanlines;
}

struct TDeflateFree {
    void operator()(libdeflate_compressor* compressor) const noexcept { libdeflate_free_compressor(compressor); }
};

// The scanlines as one zlib stream, at libdeflate's fastest level: on
// textures it writes files the size of zlib's level 1 in a third of the time
// (bench/png.sh).
TPixelBytes Compress(const TPixelBytes& scanlines)
{
    const std::unique_ptr<libdeflate_compressor, TDeflateFree> compressor(libdeflate_alloc_compressor(1));
    if (!compressor) throw EOutOfResources();
    const std::size_t bound = libdeflate_zlib_compress_bound(compressor.get(), scanlines.size());
    TPixelBytes packed = AllocatePixelBytes(static_cast<std::int64_t>(bound));
    const std::size_t size =
        libdeflate_zlib_compress(compressor.get(), scanlines.data(), scanlines.size(), packed.data(), packed.size());
    // 0 would say that the bound was too small, which libdeflate rules out.
    if (size == 0) throw EWriteError();
    packed.resize(size);
    return packed;
}

}  // namespace

void EncodePng(const TPixelRows& picture, TStream& stream)
{
    if (picture.Width == 0 || picture.Height == 0) return;
    const bool alpha = picture.HasAlpha();
    TPngHeader header;
    header.Width = static_cast<std::uint32_t>(picture.Width);
    header.Height = static_cast<std::uint32_t>(picture.Height);
    header.BitDepth = 8;
    header.ColorType = alpha ? 6 : 2;
    const TPixelBytes packed = Compress(Scanlines(picture, alpha));

    stream.WriteBuffer(PngSignature.data(), PngSignature.size());
    WriteChunk(stream, "IHDR", EncodeHeader(header));
    for (std::size_t at = 0; at < packed.size(); at += IdatChunkBytes) {
        WriteChunk(stream, "IDAT", std::span(packed).subspan(at, std::min(IdatChunkBytes, packed.size() - at)));
    }
    WriteChunk(stream, "IEND", {});
}
