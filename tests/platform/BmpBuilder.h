// Hand-built BMP files for the reader's tests, and the decoded pictures read
// back as colours: sound files of every form and, by changing one field,
// files with one defect.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/BmpDecoder.h"
#include "platform/Classes.h"
#include "platform/Graphics.h"

#include "TestSupport.h"

namespace test_support {

// The fields of a BMP file, written in the layout of the header form that
// HeaderSize names. Colours are 0xRRGGBB.
struct TBmpFields {
    std::uint32_t HeaderSize = 40;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::uint16_t Planes = 1;
    std::uint16_t BitCount = 24;
    std::uint32_t Compression = 0;
    std::uint32_t ColorsUsed = 0;
    // Inside a header of 52 bytes or more, otherwise right after the header.
    std::vector<std::uint32_t> Masks{};
    std::vector<std::uint32_t> Palette{};
    // Bytes between the colour table and the pixel rows.
    Bytes Gap{};
    Bytes Pixels{};
    // The pixel row offset field; by default where the rows start.
    std::optional<std::uint32_t> PixelOffset{};
};

// Appends the low `size` bytes of value, least significant first.
inline void Append(Bytes& bytes, std::uint32_t value, int size)
{
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The longest info header written out. A larger HeaderSize is stated in the
// header but not backed by bytes: a header that claims more than the file has.
inline constexpr std::size_t MaxWrittenHeader = 1024;

// A HeaderSize of 12 gives the OS/2 core header. Any other size gives the
// Windows form, cut or zero-padded to HeaderSize; a size below 4 still keeps
// the size field itself.
inline Bytes BuildBmp(const TBmpFields& f)
{
    Bytes info;
    Append(info, f.HeaderSize, 4);
    if (f.HeaderSize == 12) {
        Append(info, static_cast<std::uint32_t>(f.Width), 2);
        Append(info, static_cast<std::uint32_t>(f.Height), 2);
        Append(info, f.Planes, 2);
        Append(info, f.BitCount, 2);
    } else {
        Append(info, static_cast<std::uint32_t>(f.Width), 4);
        Append(info, static_cast<std::uint32_t>(f.Height), 4);
        Append(info, f.Planes, 2);
        Append(info, f.BitCount, 2);
        Append(info, f.Compression, 4);
        Append(info, static_cast<std::uint32_t>(f.Pixels.size()), 4);  // image size
        Append(info, 2835, 4);                                          // horizontal resolution
        Append(info, 2835, 4);                                          // vertical resolution
        Append(info, f.ColorsUsed, 4);
        Append(info, 0, 4);  // important colours
        if (f.HeaderSize >= 52) {
            for (std::size_t i = 0; i < 4 && info.size() + 4 <= f.HeaderSize; ++i) {
                Append(info, i < f.Masks.size() ? f.Masks[i] : 0, 4);
            }
        }
        info.resize(std::clamp<std::size_t>(f.HeaderSize, 4, MaxWrittenHeader), 0);
    }
    if (f.HeaderSize < 52) {
        for (const std::uint32_t mask : f.Masks) Append(info, mask, 4);
    }
    for (const std::uint32_t color : f.Palette) {
        Append(info, color & 0xFF, 1);
        Append(info, (color >> 8) & 0xFF, 1);
        Append(info, color >> 16, 1);
        if (f.HeaderSize != 12) Append(info, 0, 1);
    }
    const auto rowOffset = static_cast<std::uint32_t>(14 + info.size() + f.Gap.size());

    Bytes file{'B', 'M'};
    Append(file, rowOffset + static_cast<std::uint32_t>(f.Pixels.size()), 4);  // file size
    Append(file, 0, 4);                                                        // reserved
    Append(file, f.PixelOffset.value_or(rowOffset), 4);
    file.insert(file.end(), info.begin(), info.end());
    file.insert(file.end(), f.Gap.begin(), f.Gap.end());
    file.insert(file.end(), f.Pixels.begin(), f.Pixels.end());
    return file;
}

inline TDecodedBitmap Decode(const Bytes& bytes)
{
    TMemoryStream stream(bytes);
    return DecodeBmp(stream);
}

// The decoded pixels as 0xRRGGBB, top row first; padding must be 0.
inline std::vector<std::uint32_t> Colours(const TDecodedBitmap& picture)
{
    std::vector<std::uint32_t> colors;
    const std::int64_t stride = BytesPerScanLine(picture.Width, 24);
    EXPECT_EQ(picture.Pixels.size(), static_cast<std::size_t>(stride * picture.Height));
    for (std::int64_t y = 0; y < picture.Height; ++y) {
        const std::uint8_t* row = DecodedRow(picture, y);
        for (std::int64_t x = 0; x < picture.Width; ++x) {
            const std::uint8_t* p = row + 3 * x;
            colors.push_back(static_cast<std::uint32_t>(p[2] << 16 | p[1] << 8 | p[0]));
        }
        for (std::int64_t i = picture.Width * 3; i < stride; ++i) EXPECT_EQ(row[i], 0) << "padding of row " << y;
    }
    return colors;
}

inline std::string Hex(std::uint32_t color)
{
    char text[9];
    std::snprintf(text, sizeof text, "%06X", color);
    return text;
}

// Names the first differing pixel.
inline void ExpectPixels(const TDecodedBitmap& picture, std::int32_t width, const std::vector<std::uint32_t>& expected)
{
    const std::vector<std::uint32_t> actual = Colours(picture);
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        ASSERT_EQ(Hex(actual[i]), Hex(expected[i])) << "pixel (" << i % width << ", " << i / width << ")";
    }
}

}  // namespace test_support
