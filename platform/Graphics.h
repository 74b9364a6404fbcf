// Pictures: the 24-bit bitmap with row access, loaded from and saved to BMP files.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <stdexcept>
#include <array>
#include <string>
#include <vector>

class TStream;

// Bytes from the start of one stored row to the next: bitsPerPixel × width
// rounded up to whole 32-bit words. The BMP reader and writer both use it.
constexpr std::int64_t BytesPerScanLine(std::int64_t width, std::int64_t bitsPerPixel)
{
    return (bitsPerPixel * width + 31) / 32 * 4;
}

// The largest picture the system ever handles, in pixels: the most that a
// texture can hold (2 bytes a pixel within 2147483647 bytes). Readers refuse
// anything larger before allocating, so that no file can make the program
// reserve more memory than a picture that could actually be packed.
inline constexpr std::int64_t MaxPicturePixels = 2147483647 / 2;

// Memory for a pixel buffer, released with ReleaseLargeBlock. On Linux large
// blocks are aligned to 2 MiB and asked to be backed by huge pages, so that
// touching hundreds of megabytes costs a few hundred page faults instead of
// tens of thousands. Raises std::bad_alloc when the memory cannot be had.
void* AllocateLargeBlock(std::size_t bytes);
void ReleaseLargeBlock(void* block) noexcept;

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
    void deallocate(T* block, std::size_t) noexcept { ReleaseLargeBlock(block); }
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

// The 54 bytes before the pixel rows of the BMP file that SaveToFile writes:
// file header and 40-byte info header of an uncompressed 24-bit picture of
// width × height pixels stored bottom row first, imageSize bytes of rows.
inline constexpr std::size_t BmpHeadersSize = 54;
std::array<std::uint8_t, BmpHeadersSize> EncodeBmpHeaders(std::int32_t width, std::int32_t height,
                                                          std::uint32_t imageSize);

class TGraphic {
public:
    virtual ~TGraphic() = default;
    virtual void LoadFromFile(const std::string& path) = 0;
    virtual void SaveToFile(const std::string& path) const = 0;
};

// pfDevice is the state of a new picture; every picture stores 24-bit pixels.
enum TPixelFormat { pfDevice, pf24bit };

// A picture of Width × Height pixels, 3 bytes each (blue, green, red), rows
// numbered from 0 at the top. The rows are stored bottom row first, as a BMP
// file holds them, so that saving writes the storage as it is. A new or
// resized picture is white; padding bytes at the end of each row are 0.
// Pictures loaded from files of any depth or compression are converted to
// this form.
class TBitmap : public TGraphic {
public:
    TBitmap() = default;
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    std::int32_t Width() const { return FWidth; }
    std::int32_t Height() const { return FHeight; }
    TPixelFormat PixelFormat() const { return FPixelFormat; }
    // Raise EInvalidGraphicOperation for a negative size and EOutOfResources
    // when the storage cannot be had.
    void SetWidth(std::int32_t width);
    void SetHeight(std::int32_t height);
    void SetPixelFormat(TPixelFormat format);

    // First byte of row `row` (0 = top). Raises EInvalidGraphicOperation
    // "Scan line index out of range" outside 0 to Height - 1.
    // Inline, so that a pixel loop calling it sees what it changes and keeps
    // the picture's fields in registers.
    std::uint8_t* ScanLine(std::int32_t row)
    {
        if (row < 0 || row >= FHeight) RaiseScanLineOutOfRange();
        ++FScanLineFetches;
        return FPixels.data() + (FHeight - 1 - static_cast<std::int64_t>(row)) * RowStride();
    }
    std::int64_t RowStride() const { return BytesPerScanLine(FWidth, 24); }
    // How many rows ScanLine has handed out over the picture's life.
    std::uint64_t ScanLineFetches() const { return FScanLineFetches; }

    // A failed load leaves the picture as it was.
    void LoadFromFile(const std::string& path) override;
    void LoadFromStream(TStream& stream);
    // An uncompressed 24-bit BMP, bottom row first; 0 bytes for an empty picture.
    void SaveToFile(const std::string& path) const override;
    void SaveToStream(TStream& stream) const;

protected:
    // Called whenever the pixel storage is replaced, so that a subclass can
    // forget pointers into the old storage.
    virtual void StorageReplaced() {}

private:
    [[noreturn]] static void RaiseScanLineOutOfRange();
    void Allocate(std::int32_t width, std::int32_t height);

    std::int32_t FWidth = 0;
    std::int32_t FHeight = 0;
    TPixelFormat FPixelFormat = pfDevice;
    TPixelBytes FPixels;
    std::uint64_t FScanLineFetches = 0;
};
