#include "platform/PixelBuffer.h"

#include <sys/mman.h>

#include "platform/SysUtils.h"

void* AllocateLargeBlock(std::size_t bytes)
{
    constexpr std::size_t HugePage = 2 << 20;
    // No buffer of the program comes near this (the largest picture takes
    // under 4 GiB); refusing larger requests outright also keeps the rounding
    // below from overflowing.
    constexpr std::size_t MaxBlockBytes = std::size_t{1} << 40;
    if (bytes > MaxBlockBytes) throw std::bad_alloc();
    if (bytes < HugePage) {
        if (void* block = std::malloc(bytes == 0 ? 1 : bytes)) return block;
        throw std::bad_alloc();
    }
    const std::size_t rounded = (bytes + HugePage - 1) / HugePage * HugePage;
    void* block = std::aligned_alloc(HugePage, rounded);
    if (block == nullptr) throw std::bad_alloc();
    ::madvise(block, rounded, MADV_HUGEPAGE);
    return block;
}

void RaiseOutOfResources() { throw EOutOfResources(); }
