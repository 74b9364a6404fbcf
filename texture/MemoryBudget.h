// The memory that the files of a batch hold together while they convert: a
// file takes its share before its picture or texture is made and gives it
// back once its output is in its temporary file. A file that does not fit
// waits, except that one file always goes: a file may take its share when
// nothing is held, however large, and the batch's next file to finish takes
// its share whatever is held, so that a batch never waits on itself.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

#include "texture/Batch.h"

// The memory a file's conversion holds at its peak, from what its plan read:
// the texture's words and the picture's rows (with its alpha, and a PNG's
// compressed data while it is written) together.
std::int64_t ConversionMemory(const TBatchPlan& plan);

// The budget a batch takes when none is set: a quarter of the machine's
// memory, or 1 GiB where the system does not tell.
std::int64_t DefaultMemoryBudget();

class TMemoryBudget {
public:
    explicit TMemoryBudget(std::int64_t bytes) : FBytes(bytes) {}

    // Takes the share if it fits beside what is held, or if nothing is held.
    bool TryTake(std::int64_t share);
    // Takes the share whatever is held: for the batch's next file to finish.
    void Take(std::int64_t share);
    void Give(std::int64_t share);
    // Whether a share of that size would be taken now.
    bool Fits(std::int64_t share) const;
    std::int64_t Held() const;
    // Called, outside the budget's lock, each time a share is given back.
    void OnGiven(std::function<void()> given) { FGiven = std::move(given); }

private:
    bool FitsLocked(std::int64_t share) const { return share == 0 || FHeld == 0 || FHeld + share <= FBytes; }

    const std::int64_t FBytes;
    mutable std::mutex FMutex;
    std::int64_t FHeld = 0;
    std::function<void()> FGiven;
};

// A file's share of the budget, given back when it is let go.
class TBudgetShare {
public:
    TBudgetShare() = default;
    TBudgetShare(TMemoryBudget& budget, std::int64_t share) : FBudget(&budget), FShare(share) {}
    TBudgetShare(TBudgetShare&& other) noexcept : FBudget(other.FBudget), FShare(other.FShare) { other.FBudget = nullptr; }
    TBudgetShare& operator=(TBudgetShare&& other) noexcept
    {
        Release();
        FBudget = other.FBudget;
        FShare = other.FShare;
        other.FBudget = nullptr;
        return *this;
    }
    ~TBudgetShare() { Release(); }

    void Release()
    {
        if (FBudget) FBudget->Give(FShare);
        FBudget = nullptr;
    }

private:
    TMemoryBudget* FBudget = nullptr;
    std::int64_t FShare = 0;
};
