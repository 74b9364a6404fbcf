// BMP files decoded in memory and their pixels compared as colours, with the
// first differing pixel named.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Bmp.h"
#include "platform/Classes.h"
#include "BmpBuilder.h"
#include "TestSupport.h"

namespace test_support {

inline TPixelRows Decode(const Bytes& bytes)
{
    TMemoryStream stream(bytes);
    return DecodeBmp(stream);
}

// The decoded pixels as 0xRRGGBB, top row first; padding must be 0.
inline std::vector<std::uint32_t> Colours(const TPixelRows& picture)
{
    std::vector<std::uint32_t> colors;
    const std::int64_t stride = picture.Stride();
    EXPECT_EQ(picture.Pixels.size(), static_cast<std::size_t>(stride * picture.Height));
    for (std::int64_t y = 0; y < picture.Height; ++y) {
        const std::uint8_t* row = picture.Row(y);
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
inline void ExpectPixels(const TPixelRows& picture, std::int32_t width, const std::vector<std::uint32_t>& expected)
{
    const std::vector<std::uint32_t> actual = Colours(picture);
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        ASSERT_EQ(Hex(actual[i]), Hex(expected[i])) << "pixel (" << i % width << ", " << i / width << ")";
    }
}

}  // namespace test_support
