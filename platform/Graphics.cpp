#include "platform/Graphics.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#ifdef _WIN32
#include <malloc.h>
#else
#include <sys/mman.h>
#endif

#include "platform/BmpDecoder.h"
#include "platform/Classes.h"
#include "platform/LittleEndian.h"
#include "platform/SysUtils.h"

void* AllocateLargeBlock(std::size_t bytes)
{
    // No buffer of the program comes near this (the largest picture takes
    // under 4 GiB; a 32-bit system cannot address half its space as one
    // block); refusing larger requests outright also keeps the rounding below
    // from overflowing.
    constexpr std::size_t MaxBlockBytes =
        static_cast<std::size_t>(std::min<std::uint64_t>(std::uint64_t{1} << 40, SIZE_MAX / 2));
    if (bytes > MaxBlockBytes) throw std::bad_alloc();
#ifdef _WIN32
    // Windows has no aligned_alloc and its large pages need a privilege:
    // a plain block aligned for vector loads, released with _aligned_free.
    if (void* block = ::_aligned_malloc(bytes == 0 ? 1 : bytes, 64)) return block;
    throw std::bad_alloc();
#else
    constexpr std::size_t HugePage = 2 << 20;
    if (bytes < HugePage) {
        if (void* block = std::malloc(bytes == 0 ? 1 : bytes)) return block;
        throw std::bad_alloc();
    }
    const std::size_t rounded = (bytes + HugePage - 1) / HugePage * HugePage;
    void* block = std::aligned_alloc(HugePage, rounded);
    if (block == nullptr) throw std::bad_alloc();
    ::madvise(block, rounded, MADV_HUGEPAGE);
    return block;
#endif
}

void ReleaseLargeBlock(void* block) noexcept
{
#ifdef _WIN32
    ::_aligned_free(block);
#else
    std::free(block);
#endif
}

void RaiseOutOfResources() { throw EOutOfResources(); }

void TBitmap::SetWidth(std::int32_t width)
{
    if (width != FWidth) Allocate(width, FHeight);
}

void TBitmap::SetHeight(std::int32_t height)
{
    if (height != FHeight) Allocate(FWidth, height);
}

// Every format is stored as 24-bit rows, so the storage stays as it is.
void TBitmap::SetPixelFormat(TPixelFormat format) { FPixelFormat = format; }

void TBitmap::Allocate(std::int32_t width, std::int32_t height)
{
    if (width < 0 || height < 0) throw EInvalidGraphicOperation("Invalid picture size");
    if (static_cast<std::int64_t>(width) * height > MaxPicturePixels) throw EOutOfResources();

    const std::int64_t stride = BytesPerScanLine(width, 24);
    TPixelBytes pixels = AllocatePixelBytes(stride * height);
    // Without columns there is no storage to whiten: skipping the rows also
    // spares a 0-wide picture two billion empty steps.
    if (width > 0) {
        const auto pixelBytes = static_cast<std::size_t>(width) * 3;
        for (std::int64_t row = 0; row < height; ++row) {
            std::uint8_t* line = pixels.data() + row * stride;
            std::memset(line, 0xFF, pixelBytes);
            std::memset(line + pixelBytes, 0, static_cast<std::size_t>(stride) - pixelBytes);
        }
    }
    FPixels = std::move(pixels);
    FWidth = width;
    FHeight = height;
    StorageReplaced();
}

void TBitmap::RaiseScanLineOutOfRange() { throw EInvalidGraphicOperation(SScanLineOutOfRange); }

void TBitmap::LoadFromFile(const std::string& path)
{
    TFileStream stream(path, fmOpenRead);
    LoadFromStream(stream);
}

void TBitmap::LoadFromStream(TStream& stream)
{
    TDecodedBitmap decoded = DecodeBmp(stream);
    FPixels = std::move(decoded.Pixels);
    FWidth = decoded.Width;
    FHeight = decoded.Height;
    FPixelFormat = pf24bit;
    StorageReplaced();
}

namespace {

constexpr std::size_t FileHeaderSize = 14;
constexpr std::size_t InfoHeaderSize = 40;
static_assert(FileHeaderSize + InfoHeaderSize == BmpHeadersSize);

// The BMP file size field has 32 bits.
void CheckSavableSize(std::int64_t imageSize)
{
    if (imageSize > 0xFFFFFFFFLL - static_cast<std::int64_t>(BmpHeadersSize)) {
        throw EInvalidGraphicOperation("Bitmap image is too large to save as a BMP file");
    }
}

}  // namespace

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
    PutLE32(&h[30], 0);                                          // compression: none
    PutLE32(&h[34], imageSize);                                  // image size
    PutLE32(&h[38], 0);                                          // horizontal resolution
    PutLE32(&h[42], 0);                                          // vertical resolution
    PutLE32(&h[46], 0);                                          // colours used
    PutLE32(&h[50], 0);                                          // important colours
    return h;
}

void TBitmap::SaveToStream(TStream& stream) const
{
    if (FWidth == 0 || FHeight == 0) return;
    const std::int64_t imageSize = RowStride() * FHeight;
    CheckSavableSize(imageSize);
    const auto headers = EncodeBmpHeaders(FWidth, FHeight, static_cast<std::uint32_t>(imageSize));
    stream.WriteBuffer(headers.data(), headers.size());
    stream.WriteBuffer(FPixels.data(), FPixels.size());
}

void TBitmap::SaveToFile(const std::string& path) const
{
    CheckSavableSize(RowStride() * FHeight);
    TFileStream stream(path, fmCreate);
    SaveToStream(stream);
    stream.Commit();
}
