/*
 * Checks how a bitmap lays out its rows in memory and how those rows travel to and from a file.
 * The tests size a picture, write bytes straight through its row pointers, then compare the saved
 * bytes or a reloaded picture with what was written. Format tests save to memory to check exact
 * offsets, while those on empty, unwritable, reloaded and damaged files use a scratch folder. The
 * last test covers pixel buffers too large to allocate.
 */
#include "platform/Graphics.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "platform/Classes.h"
#include "platform/PixelBuffer.h"
#include "platform/SysUtils.h"
#include "TestSupport.h"

using namespace test_support;

namespace {

// Hands back the picture it was given, not a copy, so a call can be chained straight into
// ScanLine.
TBitmap& Sized(TBitmap& picture, std::int32_t width, std::int32_t height)
{
    picture.SetWidth(width);
    picture.SetHeight(height);
    picture.SetPixelFormat(pf24bit);
    return picture;
}

Bytes Saved(const TBitmap& picture)
{
    TMemoryStream stream;
    picture.SaveToStream(stream);
    return stream.Bytes();
}

TEST(Bitmap, RowStrideRoundsUpToWholeWords)
{
    // One pixel takes 24 bits, which round up to 32, so 4 bytes; 47 pixels take 1128 bits, or 141
    // bytes, and round up to 144.
    EXPECT_EQ(BytesPerScanLine(1, 24), 4);
    EXPECT_EQ(BytesPerScanLine(2, 24), 8);
    EXPECT_EQ(BytesPerScanLine(4, 24), 12);
    EXPECT_EQ(BytesPerScanLine(47, 24), 144);
    EXPECT_EQ(BytesPerScanLine(9, 1), 4);
    EXPECT_EQ(BytesPerScanLine(3, 4), 4);
    // Both the 48,000,000,000 bits and the resulting byte count exceed 32 bits, so the stride has
    // to be worked out in 64-bit arithmetic.
    EXPECT_EQ(BytesPerScanLine(2000000000, 24), 6000000000);
}

TEST(Bitmap, NewPictureIsWhiteWithZeroPadding)
{
    TBitmap picture;
    Sized(picture, 3, 2);
    EXPECT_EQ(picture.RowStride(), 12);
    for (int row = 0; row < 2; ++row) {
        const std::uint8_t* line = picture.ScanLine(row);
        // Three pixels fill bytes 0 to 8 of the 12-byte row; bytes 9 to 11 are padding and must be
        // zero, not white.
        for (int i = 0; i < 9; ++i) EXPECT_EQ(line[i], 0xFF);
        for (int i = 9; i < 12; ++i) EXPECT_EQ(line[i], 0);
    }
}

TEST(Bitmap, ScanLineOutsideThePictureIsRefused)
{
    TBitmap picture;
    Sized(picture, 2, 2);
    // Valid rows of this picture are 0 and 1, so these are the nearest indexes outside on either
    // side.
    for (const int row : {-1, 2}) {
        SCOPED_TRACE(row);
        ExpectError<EInvalidGraphicOperation>([&] { picture.ScanLine(row); }, "Scan line index out of range");
    }
}

TEST(Bitmap, SavesOnePixelAsTheSmallestFile)
{
    TBitmap picture;
    std::uint8_t* pixel = Sized(picture, 1, 1).ScanLine(0);
    pixel[0] = 0x00;  // blue
    pixel[1] = 0x00;  // green
    pixel[2] = 0xFF;  // red
    // The file is 54 header bytes plus one 4-byte row, hence 58; the image size field counts the
    // padding byte too.
    const Bytes expected = {
        'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  // file header
        40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0,             // size, width, height
        1, 0, 24, 0, 0, 0, 0, 0, 4, 0, 0, 0,              // planes, depth, compression, image size
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // resolutions, colours
        0x00, 0x00, 0xFF, 0x00,                          // the pixel and one padding byte
    };
    EXPECT_EQ(Saved(picture), expected);
}

TEST(Bitmap, SavesRowsBottomFirstWithPadding)
{
    TBitmap picture;
    Sized(picture, 2, 2);
    picture.ScanLine(0)[0] = 0x11;  // column 0 of the top row
    picture.ScanLine(1)[0] = 0x22;  // column 0 of the bottom row
    const Bytes file = Saved(picture);
    ASSERT_EQ(file.size(), 70u);
    // Two pixels take 6 bytes, padded to 8, so the two rows add 16 bytes to the 54 of the headers.
    EXPECT_EQ(GetLE32(file, 2), 70u);
    EXPECT_EQ(GetLE32(file, 34), 16u);
    EXPECT_EQ(file[54], 0x22) << "the bottom row is stored first";
    EXPECT_EQ(file[62], 0x11) << "the top row starts one stride later";
    EXPECT_EQ(Bytes(file.begin() + 60, file.begin() + 62), (Bytes{0, 0})) << "padding";
}

TEST(Bitmap, SavesUnpaddedRowsWhenTheyFillWholeWords)
{
    TBitmap picture;
    Sized(picture, 4, 2);
    for (int row = 0; row < 2; ++row) {
        // The top row holds 0 to 11 and the bottom row 16 to 27, so swapped rows or a stray
        // padding byte would show in the comparison.
        for (int i = 0; i < 12; ++i) picture.ScanLine(row)[i] = static_cast<std::uint8_t>(16 * row + i);
    }
    const Bytes file = Saved(picture);
    ASSERT_EQ(file.size(), 54u + 24u);
    EXPECT_EQ(GetLE32(file, 2), 78u) << "file size";
    EXPECT_EQ(GetLE32(file, 34), 24u) << "image size";
    const Bytes rows(file.begin() + 54, file.end());
    EXPECT_EQ(rows, (Bytes{16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}))
        << "the bottom row, then the top row, each 12 bytes without padding";
}

TEST(Bitmap, EmptyPictureSavesAnEmptyFile)
{
    ScratchDir dir;
    for (const auto& [width, height] : {std::pair{0, 5}, std::pair{5, 0}, std::pair{0, 0}}) {
        TBitmap picture;
        Sized(picture, width, height);
        // The file starts with old content, so finding it empty proves that saving truncated it.
        WriteFile(dir / "empty.bmp", {1, 2, 3});
        picture.SaveToFile(dir / "empty.bmp");
        EXPECT_TRUE(ReadFile(dir / "empty.bmp").empty());
    }
}

TEST(Bitmap, SaveToAMissingFolderNamesTheTarget)
{
    ScratchDir dir;
    TBitmap picture;
    Sized(picture, 1, 1);
    ExpectError<EFCreateError>([&] { picture.SaveToFile(dir / "nowhere/p.bmp"); },
                               "Cannot create file " + (dir / "nowhere/p.bmp"));
}

TEST(Bitmap, SavedPictureLoadsBackUnchanged)
{
    ScratchDir dir;
    TBitmap picture;
    Sized(picture, 47, 33);
    for (int row = 0; row < 33; ++row) {
        // The values wrap at 256 but differ between neighbouring bytes and rows, so a shifted or
        // flipped row is caught. At 47 pixels each row also has 3 padding bytes that loading must
        // skip.
        for (int i = 0; i < 47 * 3; ++i) picture.ScanLine(row)[i] = static_cast<std::uint8_t>(row * 31 + i * 7);
    }
    picture.SaveToFile(dir / "p.bmp");
    TBitmap loaded;
    loaded.LoadFromFile(dir / "p.bmp");
    ASSERT_EQ(loaded.Width(), 47);
    ASSERT_EQ(loaded.Height(), 33);
    EXPECT_EQ(loaded.PixelFormat(), pf24bit);
    for (int row = 0; row < 33; ++row) {
        ASSERT_EQ(0, std::memcmp(loaded.ScanLine(row), picture.ScanLine(row), 47 * 3)) << "row " << row;
    }
}

TEST(Bitmap, FailedLoadLeavesThePictureAsItWas)
{
    ScratchDir dir;
    // Twenty bytes are too few for the 54 bytes of headers, and they do not begin with the BM
    // signature either.
    WriteFile(dir / "bad.bmp", Bytes(20, 'x'));
    TBitmap picture;
    Sized(picture, 3, 3);
    // New pictures are white, so this byte tells the kept pixels from a freshly made 3 by 3
    // picture.
    picture.ScanLine(1)[4] = 0x42;
    EXPECT_THROW(picture.LoadFromFile(dir / "bad.bmp"), EInvalidGraphic);
    EXPECT_THROW(picture.LoadFromFile(dir / "missing.bmp"), EFOpenError);
    EXPECT_EQ(picture.Width(), 3);
    EXPECT_EQ(picture.ScanLine(1)[4], 0x42);
}

// A size that no memory can hold is reported in the system's own terms, not
// as a standard-library exception that would end a batch unexplained.
TEST(Buffers, SizeBeyondAnyMemoryRaisesOutOfResources)
{
    // This value is still positive, so a check for negative sizes alone would not refuse it.
    constexpr std::int64_t beyond = std::numeric_limits<std::int64_t>::max();
    ExpectError<EOutOfResources>([] { AllocatePixelBytes(beyond); }, "Out of system resources");
    ExpectError<EOutOfResources>([] { AllocateUninitialized<std::uint16_t>(beyond); }, "Out of system resources");
}

}  // namespace
