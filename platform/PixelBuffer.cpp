#include "platform/PixelBuffer.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <vector>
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

#ifndef _WIN32
namespace {

constexpr std::size_t HugePage = 2 << 20;

std::size_t RoundedToHugePages(std::size_t bytes) { return (bytes + HugePage - 1) / HugePage * HugePage; }

// Blocks given back lately, kept for the next picture of the same size: a
// batch of large files of one size maps its buffers once instead of faulting
// fresh pages in for every file. At most 64 MiB are kept, the blocks given
// back last.
class TReleasedBlocks {
public:
    void* Take(std::size_t rounded)
    {
        const std::lock_guard lock(FMutex);
        for (auto block = FBlocks.rbegin(); block != FBlocks.rend(); ++block) {
            if (block->Bytes != rounded) continue;
            void* taken = block->Start;
            FKept -= rounded;
            FBlocks.erase(std::next(block).base());
            return taken;
        }
        return nullptr;
    }

    // False when the block is not kept: the caller gives it back to the system.
    bool Keep(void* start, std::size_t rounded)
    {
        constexpr std::size_t MaxKept = 64 << 20;
        std::vector<TBlock> dropped;
        {
            const std::lock_guard lock(FMutex);
            if (rounded > MaxKept) return false;
            while (FKept + rounded > MaxKept) {
                dropped.push_back(FBlocks.front());
                FKept -= FBlocks.front().Bytes;
                FBlocks.erase(FBlocks.begin());
            }
            FBlocks.push_back({start, rounded});
            FKept += rounded;
        }
        for (const TBlock& block : dropped) ::munmap(block.Start, block.Bytes);
        return true;
    }

private:
    struct TBlock {
        void* Start;
        std::size_t Bytes;
    };
    std::mutex FMutex;
    std::vector<TBlock> FBlocks;  // oldest first
    std::size_t FKept = 0;
};

TReleasedBlocks& ReleasedBlocks()
{
    static TReleasedBlocks blocks;
    return blocks;
}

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
    if (bytes < HugePage) {
        if (void* block = std::malloc(bytes == 0 ? 1 : bytes)) return block;
        throw std::bad_alloc();
    }
    // A block of whole huge pages is mapped from the system and given back to
    // it when released, not kept in the heap: what a batch holds then is what
    // its files in flight hold (their memory budget), not the most each of
    // its threads' heaps ever held. Mapped with a huge page to spare, and the
    // spare cut off at both ends, so that the block starts on a huge page.
    const std::size_t rounded = RoundedToHugePages(bytes);
    if (void* kept = ReleasedBlocks().Take(rounded)) return kept;
    void* mapped = ::mmap(nullptr, rounded + HugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + HugePage - 1) / HugePage * HugePage;
    if (aligned > start) ::munmap(mapped, aligned - start);
    if (const std::size_t tail = start + rounded + HugePage - (aligned + rounded); tail > 0) {
        ::munmap(reinterpret_cast<void*>(aligned + rounded), tail);
    }
    void* block = reinterpret_cast<void*>(aligned);
    ::madvise(block, rounded, MADV_HUGEPAGE);
    return block;
#endif
}

void ReleaseLargeBlock(void* block, std::size_t bytes) noexcept
{
#ifdef _WIN32
    (void)bytes;
    ::_aligned_free(block);
#else
    if (bytes < HugePage) {
        std::free(block);
    } else if (!ReleasedBlocks().Keep(block, RoundedToHugePages(bytes))) {
        ::munmap(block, RoundedToHugePages(bytes));
    }
#endif
}

void RaiseOutOfResources() { throw EOutOfResources(); }

// The fuzz build takes a smaller allowance (BLOK_PICTURE_ALLOWANCE_MIB, set in
// CMakeLists.txt), so that its inputs do not each fill 64 MiB and its seconds
// go to exploring: the rules are the same, only the threshold moves.
#ifndef BLOK_PICTURE_ALLOWANCE_MIB
#define BLOK_PICTURE_ALLOWANCE_MIB 64
#endif

std::int64_t PixelDataNeededFor(std::int64_t pictureBytes, std::int64_t picturePerByte)
{
    constexpr std::int64_t AlwaysAllowedPictureBytes = std::int64_t{BLOK_PICTURE_ALLOWANCE_MIB} << 20;
    if (pictureBytes <= AlwaysAllowedPictureBytes) return 0;
    return (pictureBytes + picturePerByte - 1) / picturePerByte;
}
