#include "texture/MemoryBudget.h"

#include <gtest/gtest.h>

namespace {

// The budget's rule, step by step: a share is taken when it fits beside what
// is held or when nothing is held; the next file to finish takes its share
// whatever is held; every share given back is heard of.
TEST(MemoryBudget, TakesWhatFitsAndOneFileAlways)
{
    TMemoryBudget budget(100);
    int given = 0;
    budget.OnGiven([&] { ++given; });
    const struct {
        const char* step;
        char action;  // t: TryTake, T: Take, g: Give
        std::int64_t share;
        bool taken;
        std::int64_t held;
    } steps[] = {
        {"a file larger than the budget, with nothing held", 't', 250, true, 250},
        {"then nothing fits", 't', 1, false, 250},
        {"a share of nothing always fits", 't', 0, true, 250},
        {"the next file to finish goes anyway", 'T', 30, true, 280},
        {"the large file is written", 'g', 250, true, 30},
        {"the last share that fits beside it", 't', 70, true, 100},
        {"one byte more does not", 't', 1, false, 100},
        {"both written", 'g', 30, true, 70},
        {"", 'g', 70, true, 0},
    };
    const auto apply = [&](char action, std::int64_t share) {
        switch (action) {
        case 't': return budget.TryTake(share);
        case 'T': budget.Take(share); return true;
        default: budget.Give(share); return true;
        }
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        EXPECT_EQ(apply(s.action, s.share), s.taken);
        EXPECT_EQ(budget.Held(), s.held);
    }
    EXPECT_EQ(given, 3);
}

// A conversion's share follows the pixels its plan read and what it makes.
TEST(MemoryBudget, AConversionHoldsItsPictureAndItsTexture)
{
    TBatchPlan plan;
    plan.Pixels = 4096 * 4096;
    const struct {
        TBatchOperation operation;
        TPictureFormat format;
        std::int64_t perPixel;
    } rows[] = {
        {TBatchOperation::Unpack, TPictureFormat::Bmp, 5},
        {TBatchOperation::Unpack, TPictureFormat::Png, 12},
        {TBatchOperation::Pack, TPictureFormat::Bmp, 6},
    };
    for (const auto& row : rows) {
        plan.Operation = row.operation;
        plan.PictureFormat = row.format;
        EXPECT_EQ(ConversionMemory(plan), plan.Pixels * row.perPixel);
    }
    // A header's largest claim asks for more than any budget without
    // overflowing, alone or beside others.
    plan.Operation = TBatchOperation::Unpack;
    plan.PictureFormat = TPictureFormat::Png;
    plan.Pixels = std::int64_t{0x7fffffff} * 0x7fffffff;
    const std::int64_t huge = ConversionMemory(plan);
    EXPECT_GT(huge, std::int64_t{1} << 40);
    TMemoryBudget budget(std::int64_t{1} << 30);
    EXPECT_TRUE(budget.TryTake(huge));
    budget.Take(huge);
    EXPECT_FALSE(budget.Fits(huge));
    EXPECT_GT(budget.Held(), huge);
    EXPECT_GT(DefaultMemoryBudget(), 0);
}

}  // namespace
