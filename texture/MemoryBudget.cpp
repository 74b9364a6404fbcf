#include "texture/MemoryBudget.h"

#include "platform/FileSystem.h"

#include <algorithm>

std::int64_t ConversionMemory(const TBatchPlan& plan)
{
    // Bytes a pixel: the texture's word (2) and the picture's row bytes (3),
    // both held while one is made from the other. A PNG picture may have an
    // alpha plane (1), and writing one compresses its rows whole in memory of
    // about twice their size (8).
    const bool writesPng = plan.Operation == TBatchOperation::Unpack && plan.PictureFormat == TPictureFormat::Png;
    const bool readsPng = plan.Operation == TBatchOperation::Pack;  // by content: BMP or PNG, the larger
    const std::int64_t perPixel = writesPng ? 12 : readsPng ? 6 : 5;
    // A header may claim up to 2^62 pixels. A share past any machine's
    // memory only has to be larger than every budget, and shares of 2^48
    // bytes still add up without overflow however many files hold one.
    constexpr std::int64_t mostBytes = std::int64_t{1} << 48;
    return std::min(plan.Pixels, mostBytes / perPixel) * perPixel;
}

std::int64_t DefaultMemoryBudget()
{
    const std::int64_t machine = PhysicalMemoryBytes();
    return machine > 0 ? machine / 4 : std::int64_t{1} << 30;
}

bool TMemoryBudget::TryTake(std::int64_t share)
{
    const std::lock_guard lock(FMutex);
    if (!FitsLocked(share)) return false;
    FHeld += share;
    return true;
}

void TMemoryBudget::Take(std::int64_t share)
{
    const std::lock_guard lock(FMutex);
    FHeld += share;
}

void TMemoryBudget::Give(std::int64_t share)
{
    {
        const std::lock_guard lock(FMutex);
        FHeld -= share;
    }
    if (FGiven) FGiven();
}

bool TMemoryBudget::Fits(std::int64_t share) const
{
    const std::lock_guard lock(FMutex);
    return FitsLocked(share);
}

std::int64_t TMemoryBudget::Held() const
{
    const std::lock_guard lock(FMutex);
    return FHeld;
}
