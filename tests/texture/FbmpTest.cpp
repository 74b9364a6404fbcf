/*
 * Checks pixel access on a 24-bit bitmap together with the single row pointer it caches. Reads and
 * writes share that cache, and a fetch counter shows when a row had to be looked up again. The
 * tests cover the empty bitmap, byte order, positions outside the picture, and dropping the cached
 * row on a resize.
 */
#include "texture/Fbmp.h"

#include <gtest/gtest.h>

namespace {

class FbmpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        picture.SetWidth(4);
        picture.SetHeight(3);
        picture.SetPixelFormat(pf24bit);
    }
    TFBitmap picture;
};

TEST(FbmpNew, StartsEmptyWithoutACachedRow)
{
    TFBitmap picture;
    EXPECT_EQ(picture.Width(), 0);
    EXPECT_EQ(picture.Height(), 0);
    EXPECT_EQ(picture.CachedLinePointer(), nullptr);
    // The row number is 0 even with nothing cached, so only the null pointer tells the two states
    // apart.
    EXPECT_EQ(picture.CachedRow(), 0);
    EXPECT_EQ(picture.ReadPixel(0, 0), -1);
}

TEST_F(FbmpTest, NewPixelsAreWhite) { EXPECT_EQ(picture.ReadPixel(2, 1), 0x00FFFFFF); }

TEST_F(FbmpTest, WritesBlueGreenRedAndReadsTheColourBack)
{
    picture.WritePixel(1, 2, 0x12345678);
    // The top byte, 0x12, is dropped, so a stored colour never reads back as the -1 given for
    // positions outside.
    EXPECT_EQ(picture.ReadPixel(1, 2), 0x00345678);
    // Pixel 1 starts at byte 3, at three bytes a pixel.
    const std::uint8_t* p = picture.ScanLine(2) + 3;
    EXPECT_EQ(p[0], 0x34);
    EXPECT_EQ(p[1], 0x56);
    EXPECT_EQ(p[2], 0x78);
    EXPECT_EQ(picture.ReadPixel(0, 2), 0x00FFFFFF) << "neighbours untouched";
    EXPECT_EQ(picture.ReadPixel(2, 2), 0x00FFFFFF);
}

TEST_F(FbmpTest, PositionsOutsideThePictureTouchNothing)
{
    // Caches row 1 first, so a stray fetch would change the state compared below.
    picture.ReadPixel(1, 1);
    const std::uint64_t fetches = picture.ScanLineFetches();
    const std::uint8_t* cached = picture.CachedLinePointer();
    const std::pair<int, int> outside[] = {{4, 0}, {0, 3}, {-1, 0}, {0, -1}, {INT32_MIN, INT32_MAX}};
    for (const auto& [x, y] : outside) {
        EXPECT_EQ(picture.ReadPixel(x, y), -1);
        picture.WritePixel(x, y, 0);
    }
    EXPECT_EQ(picture.ScanLineFetches(), fetches) << "no row fetched";
    EXPECT_EQ(picture.CachedLinePointer(), cached);
    EXPECT_EQ(picture.CachedRow(), 1);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) EXPECT_EQ(picture.ReadPixel(x, y), 0x00FFFFFF);
        for (int i = 12; i < picture.RowStride(); ++i) EXPECT_EQ(picture.ScanLine(y)[i], 0) << "padding";
    }
}

TEST_F(FbmpTest, FetchesARowOncePerSweepAlongIt)
{
    const std::uint64_t before = picture.ScanLineFetches();
    for (int x = 0; x < 4; ++x) picture.WritePixel(x, 0, x);
    for (int x = 0; x < 4; ++x) picture.ReadPixel(x, 0);
    EXPECT_EQ(picture.ScanLineFetches() - before, 1u);

    // Starts on row 1 because row 0 is still cached; starting on row 0 would save a fetch and give
    // 5.
    for (int i = 1; i <= 6; ++i) picture.ReadPixel(0, i % 2);
    EXPECT_EQ(picture.ScanLineFetches() - before, 1u + 6u) << "alternating rows fetch every time";
}

TEST_F(FbmpTest, ResizingForgetsTheCachedRow)
{
    picture.WritePixel(0, 2, 0);
    ASSERT_NE(picture.CachedLinePointer(), nullptr);
    picture.SetHeight(5);
    EXPECT_EQ(picture.CachedLinePointer(), nullptr);
    // Row 4 exists only since the resize, so this write needs a fresh fetch.
    picture.WritePixel(3, 4, 0x000000FF);
    EXPECT_EQ(picture.ReadPixel(3, 4), 0x000000FF);
}

}  // namespace
