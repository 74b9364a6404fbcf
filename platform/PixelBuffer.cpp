#include "platform/PixelBuffer.h"

#include <algorithm>
#include <cstdint>
#ifdef _WIN32
#include <malloc.h>
#else
#include <sys/mman.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "platform/SysUtils.h"

#ifdef __GLIBC__
namespace {

// A batch allocates and frees the buffers of one picture after another.
// glibc gives blocks of a few hundred KiB back to the system as soon as they
// are freed (mmap'd, or trimmed from the top of the heap), so that the next
// file's buffers are fresh pages and fault in one by one. Kept in the heap up
// to the sizes below, they are reused instead; what a batch holds is bounded
// by the pictures it has in flight.
[[maybe_unused]] const bool PixelMemoryKept = [] {
    constexpr int MapThreshold = 32 << 20;   // glibc's largest
    constexpr int TrimThreshold = 128 << 20;
    return ::mallopt(M_MMAP_THRESHOLD, MapThreshold) == 1 && ::mallopt(M_TRIM_THRESHOLD, TrimThreshold) == 1;
}();

}  // namespace
#endif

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
