// Pixel storage: buffers whose contents start out undefined, the row stride,
// the largest picture handled, the rows of a 24-bit picture and a preview's
// sample of them.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

// Bytes from the start of one stored row to the next: bitsPerPixel × width
// rounded up to whole 32-bit words. The BMP reader and writer both use it.
constexpr std::int64_t BytesPerScanLine(std::int64_t width, std::int64_t bitsPerPixel)
{
    return (bitsPerPixel * width + 31) / 32 * 4;
}

// A colour channel of `bits` bits (1 to 32) as the 8 bits a picture stores:
// value v becomes round(v × 255 / (2^bits − 1)), so that 8-bit channels stay
// as they are and every 5-bit level comes back unchanged through the
// texture's 8-to-5-bit conversion. The readers widen narrow channels so.
constexpr std::uint8_t WidenChannel(std::uint32_t value, int bits)
{
    const std::uint64_t max = (std::uint64_t{1} << bits) - 1;
    return static_cast<std::uint8_t>((value * std::uint64_t{510} + max) / (max * 2));
}

// The other way, for channels of 1 to 8 bits: the value of that depth
// nearest to the 8-bit channel c, round(c × (2^bits − 1) / 255). It gives
// back every value that WidenChannel widened.
constexpr std::uint32_t NarrowChannel(std::uint8_t c, int bits)
{
    const std::uint32_t max = (std::uint32_t{1} << bits) - 1;
    return (c * max * 2 + 255) / 510;
}

// The largest picture the system ever handles, in pixels: the most that a
// texture can hold (2 bytes a pixel within 2147483647 bytes; texture/Blok.h
// asserts that the two agree). Readers refuse anything larger before
// allocating, so that no file can make the program reserve more memory than
// a picture that could actually be packed.
inline constexpr std::int64_t MaxPicturePixels = 2147483647 / 2;

// A picture file may leave out pixel data (its missing rows load black), so
// that a file cut short still loads; but it may not claim far more picture
// than its bytes could fill, or a file of a few kilobytes could make the
// program reserve and write gigabytes. Every picture may take 64 MiB of
// 24-bit rows (4096 x 4096 takes 48 MiB) whatever its file holds; a larger
// one needs one byte of pixel data in its file for every `picturePerByte`
// bytes of rows, a ratio each reader sets from what its format can hold (a
// BMP's stored rows: 32; a PNG's compressed data: 1024). The fewest bytes of
// pixel data that justify a picture of pictureBytes, 0 within the allowance.
std::int64_t PixelDataNeededFor(std::int64_t pictureBytes, std::int64_t picturePerByte);

// Memory for a pixel buffer, released with ReleaseLargeBlock and the same
// size. On Linux blocks of 2 MiB and more are mapped from the system aligned
// to 2 MiB and asked to be backed by huge pages, so that touching hundreds of
// megabytes costs a few hundred page faults instead of tens of thousands, and
// go back to the system when released. Raises std::bad_alloc when the memory
// cannot be had.
void* AllocateLargeBlock(std::size_t bytes);
void ReleaseLargeBlock(void* block, std::size_t bytes) noexcept;

// An allocator whose elements start out undefined instead of zeroed: pixel
// buffers are always filled whole before they are read, and clearing
// hundreds of megabytes first would only cost time.
template <typename T>
struct TUninitializedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = TUninitializedAllocator<U>;
    };
    TUninitializedAllocator() = default;
    template <typename U>
    TUninitializedAllocator(const TUninitializedAllocator<U>&) noexcept
    {
    }
    T* allocate(std::size_t count) { return static_cast<T*>(AllocateLargeBlock(count * sizeof(T))); }
    void deallocate(T* block, std::size_t count) noexcept { ReleaseLargeBlock(block, count * sizeof(T)); }
    // Default-initialises instead of value-initialising; construction with
    // arguments falls back to the standard one.
    template <typename U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
};

template <typename T>
using TUninitializedBuffer = std::vector<T, TUninitializedAllocator<T>>;

// Bytes of pixel rows.
using TPixelBytes = TUninitializedBuffer<std::uint8_t>;

// Raises EOutOfResources "Out of system resources".
[[noreturn]] void RaiseOutOfResources();

// A buffer of that many elements, their contents undefined until written.
// Raises EOutOfResources "Out of system resources" when the memory cannot be
// had.
template <typename T>
TUninitializedBuffer<T> AllocateUninitialized(std::int64_t count)
{
    try {
        return TUninitializedBuffer<T>(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        RaiseOutOfResources();
    } catch (const std::length_error&) {
        RaiseOutOfResources();
    }
}

inline TPixelBytes AllocatePixelBytes(std::int64_t count) { return AllocateUninitialized<std::uint8_t>(count); }

// The pixels of a 24-bit picture as a BMP file stores them: Height rows of
// BytesPerScanLine(Width, 24) bytes, bottom row first, each pixel blue, green,
// red. The picture classes keep their pixels in this form and the BMP reader
// and writer take and give it, so that loading and saving copy rows whole.
// A picture may also have an alpha plane: one byte a pixel, rows of Width
// bytes in the same order as the colour rows, 255 for opaque. Only the PNG
// reader and writer use it; without one every pixel is opaque.
struct TPixelRows {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    TPixelBytes Pixels;
    TPixelBytes Alpha;  // empty, or Width × Height bytes
    // Rows that the file they were read from did not supply in full, and that
    // are therefore black wholly or in part; 0 for a picture not read from a file.
    std::int32_t MissingRows = 0;
    // The bits of the red, green and blue channels in the file the rows were
    // read from, 1 to 8, each widened to 8 bits by WidenChannel: 5, 6 and 5
    // for a 5-6-5 BMP. 8 for channels of 8 bits, for deeper ones narrowed to
    // 8 and for a picture not read from a file. Packing judges which colours
    // it rounds in this depth.
    std::array<std::uint8_t, 3> ChannelBits{8, 8, 8};

    std::int64_t Stride() const { return BytesPerScanLine(Width, 24); }
    // First byte of row y, counted from the top (0 to Height - 1, unchecked).
    std::uint8_t* Row(std::int64_t y) { return Pixels.data() + (Height - 1 - y) * Stride(); }
    const std::uint8_t* Row(std::int64_t y) const { return Pixels.data() + (Height - 1 - y) * Stride(); }
    bool HasAlpha() const { return !Alpha.empty(); }
    // First alpha byte of row y, counted from the top (unchecked).
    std::uint8_t* AlphaRow(std::int64_t y) { return Alpha.data() + (Height - 1 - y) * std::int64_t{Width}; }
    const std::uint8_t* AlphaRow(std::int64_t y) const
    {
        return Alpha.data() + (Height - 1 - y) * std::int64_t{Width};
    }
};

// A picture's size and a sample of its pixels for a preview.
struct TPicturePreview {
    std::int32_t Width = 0;  // the picture's own size
    std::int32_t Height = 0;
    // Every n-th column of every n-th row, from the top left pixel, n the
    // least step that keeps both sides within the preview's.
    TPixelRows Sample;
};
